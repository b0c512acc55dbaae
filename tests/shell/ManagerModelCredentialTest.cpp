/*
 * Follows a key from the portal to the keyring and checks what a failure on the way leaves behind.
 * prepareCredential asks the portal for the key under the installation's token name, asks the
 * gateway which models that key may use, confirms the account with the portal again, narrows the
 * model list, and stores the key last. Tests stop that path at different stages through queued
 * portal answers, the modelList->during hook or a failing keyring, then look at the models, the
 * selection and the save count. Installation naming, restoring a missing key, account checks and
 * clearing are tested apart.
 */
#include "BuildConfig.h"
#include "CredentialFakes.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>

namespace {

const QString alice = QStringLiteral("alice");
const QString aliceKey = QStringLiteral("sk_alice-0123456789abcdef");

// The list the model has before a key narrows it; failure tests compare against it to show nothing
// was narrowed.
QStringList builtIn() {
    return ManagerModel::zorvelModels();
}

QString description(const ManagerFailure& failure) {
    return failure.description();
}

// A model with alice shown on the portal and in the model.
struct Fixture {
    TempSettings settings;
    CredentialModel model{settings.open()};

    Fixture() { model.setAccountName(alice); }

    // The portal's two answers to a key request: the key, then the confirmation.
    void aliceSignedIn(const QString& key = aliceKey) {
        model.portal.signedIn(alice, key);
        model.portal.signedIn(alice, key);
    }

    const FakeKeyring::Item* stored() const {
        return model.keyringFake->item(CredentialModel::keychainQuery());
    }
};

} // namespace

TEST(ManagerModelCredential, TokenNameIsMadeOnceAndKeptLowerCase) {
    TempSettings settings;
    QString first;
    {
        CredentialModel model(settings.open());
        first = model.mintName();
        EXPECT_EQ(model.mintName(), first);
    }
    ASSERT_TRUE(first.startsWith("Zorvel CLI "));
    // The prefix with its trailing space is 11 characters. The remaining 36 are 32 hex digits and
    // 4 hyphens, so the braces QUuid::toString() adds by default would show up as 38.
    const QString id = first.mid(11);
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toLower());
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    CredentialModel again(settings.open());
    EXPECT_EQ(again.mintName(), first) << "the next run keeps the installation's name";
    EXPECT_EQ(again.defaults().value("installationID").toString(), id);
}

TEST(ManagerModelCredential, StoredInstallationIDIsUsedOnlyInCanonicalForm) {
    struct Case {
        const char* stored;
        const char* name; // nullptr: a fresh identifier replaces it
    };
    // Upper case is accepted but lowered in the name. The braced form and the one without hyphens
    // are replaced, although both hold the same digits as the accepted one.
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "Zorvel CLI 0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", "Zorvel CLI 0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}", nullptr},
        {"0f8fad5bd9cb469fa16570867728950e", nullptr},
        {"not a uuid", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        TempSettings settings;
        CredentialModel model(settings.open());
        // Written after the model is built and before the first mintName(), which is where the
        // stored value is read.
        model.defaults().setValue("installationID", QString::fromUtf8(c.stored));
        const QString name = model.mintName();
        if (c.name) {
            EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.stored;
            continue;
        }
        const QString id = model.defaults().value("installationID").toString();
        // A replaced identifier is also saved, so the preference and the name carry the same new
        // one.
        EXPECT_NE(id, QString::fromUtf8(c.stored)) << c.stored;
        EXPECT_EQ(id.size(), 36) << c.stored;
        EXPECT_EQ(name, "Zorvel CLI " + id) << c.stored;
    }
}

TEST(ManagerModelCredential, FirstPreparationStoresTheKeyAndNarrowsInBuiltInOrder) {
    Fixture f;
    f.aliceSignedIn();
    // The set has no order and one id that is not built in; the result is the built-in list with
    // what is missing from the set taken out.
    f.model.modelList->answer =
        QSet<QString>{"gpt-6-luna", "unknown-model", "gpt-6-sol", "gpt-6.2-astra"};

    const auto result = awaitResult(f.model.prepareCredential("gpt-6-sol"));

    ASSERT_TRUE(result.ok()) << description(result.failure()).toStdString();
    EXPECT_EQ(result.value().name, alice);
    EXPECT_EQ(result.value().token, aliceKey);
    EXPECT_EQ(f.model.models(), (QStringList{"gpt-6.2-astra", "gpt-6-sol", "gpt-6-luna"}));
    EXPECT_EQ(f.model.selectedModel(), "gpt-6-sol");

    // One call to get the key, one to confirm; both name alice as the account the answer is
    // expected to be for.
    ASSERT_EQ(f.model.portal.calls.size(), 2);
    EXPECT_EQ(f.model.portal.calls[0].tokenName, f.model.mintName());
    EXPECT_EQ(f.model.portal.calls[0].expectedName, alice);
    EXPECT_FALSE(f.model.portal.calls[1].tokenName) << "the confirmation asks for no key";
    EXPECT_EQ(f.model.portal.calls[1].expectedName, alice);
    EXPECT_EQ(f.model.modelList->tokens, QStringList{aliceKey});

    EXPECT_EQ(CredentialModel::keychainQuery().service, BuildConfig::keyringService());
    EXPECT_EQ(CredentialModel::keychainQuery().account, "zorvel-cli");
    const FakeKeyring::Item* item = f.stored();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, "Zorvel Tamsel · Codex");
    EXPECT_EQ(item->secret, aliceKey.toUtf8());

    // The key lives in the keyring only, never among the preferences.
    f.model.defaults().sync();
    // sync() has just written pending preferences to disk; without it, the search could miss a key
    // still held in memory.
    QFile file(f.settings.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(aliceKey.toUtf8()));
}

TEST(ManagerModelCredential, SecondPreparationUpdatesTheOneItem) {
    Fixture f;
    // The gateway's answer stays in place for both rounds, while portal answers are used up and
    // queued anew in each.
    f.model.modelList->answer = QSet<QString>{"gpt-6-sol"};
    for (const QString& key : {aliceKey, QStringLiteral("sk_alice-second-key-99")}) {
        f.aliceSignedIn(key);
        const auto result = awaitResult(f.model.prepareCredential("gpt-6-sol"));
        ASSERT_TRUE(result.ok()) << description(result.failure()).toStdString();
    }
    EXPECT_EQ(f.model.keyringFake->items.size(), 1);
    EXPECT_EQ(f.stored()->secret, "sk_alice-second-key-99");
}

TEST(ManagerModelCredential, KeyAllowedOneOtherModelMovesTheSelectionAndFails) {
    Fixture f;
    f.model.setSelectedModel("gpt-6-sol");
    f.aliceSignedIn();
    // Narrowing comes before the check for the requested model: the list becomes luna alone, the
    // selection moves there from sol, and only then does the request for sol fail, ahead of the
    // save.
    f.model.modelList->answer = QSet<QString>{"gpt-6-luna"};

    const auto result = awaitResult(f.model.prepareCredential("gpt-6-sol"));

    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.failure().is(ManagerError::modelUnavailable));
    EXPECT_EQ(description(result.failure()), "此账号的访问令牌暂时没有该模型的权限。");
    EXPECT_EQ(f.model.models(), QStringList{"gpt-6-luna"});
    EXPECT_EQ(f.model.selectedModel(), "gpt-6-luna");
    EXPECT_FALSE(f.stored()) << "a key that may not use the model is not stored";
}

TEST(ManagerModelCredential, KeyAllowedNoBuiltInModelLeavesTheSelection) {
    Fixture f;
    f.model.setSelectedModel("gpt-6.1-sol");
    f.aliceSignedIn();
    f.model.modelList->answer = QSet<QString>{"someone-elses-model"};

    // No built-in model is left, so there is nothing to move the selection to and it keeps a value
    // outside the list.
    const auto result = awaitResult(f.model.verifiedCredential("gpt-6.1-sol"));

    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.failure().is(ManagerError::modelUnavailable));
    EXPECT_TRUE(f.model.models().isEmpty());
    EXPECT_EQ(f.model.selectedModel(), "gpt-6.1-sol");
}

// Whatever happens while the gateway answers, a changed account stores and narrows nothing.
TEST(ManagerModelCredential, AccountChangeDuringTheModelRequestStoresAndNarrowsNothing) {
    struct Case {
        const char* what;
        // Runs while the gateway is asked, after the key arrived and before the confirmation.
        std::function<void(CredentialModel&)> during;
        ManagerError expected;
    };
    const Case cases[] = {
        {"signed out here", [](CredentialModel& m) { m.setAccountName(std::nullopt); },
         ManagerError::accountChanged},
        {"another account here",
         [](CredentialModel& m) { m.setAccountName(QStringLiteral("bob")); },
         ManagerError::accountChanged},
        {"signed out on the portal",
         [](CredentialModel& m) {
             // Drops the confirmation that aliceSignedIn() queued; left in place, it would be the
             // next answer and the portal would still vouch for alice.
             m.portal.answers.clear();
             m.portal.fails(ManagerError::signIn);
         },
         ManagerError::signIn},
        {"another user on the portal",
         [](CredentialModel& m) {
             m.portal.answers.clear();
             m.portal.signedIn(QStringLiteral("bob"), QStringLiteral("sk_bob-0123456789"));
         },
         ManagerError::accountChanged},
        {"portal reports a different name",
         [](CredentialModel& m) {
             m.portal.answers.clear();
             // The portal answers successfully here, without regard to the expected name, so the
             // model has to compare the returned name itself.
             m.portal.answers.append([](const FakePortal::Call&) -> ManagerResult<ManagerAccount> {
                 return ManagerAccount{QStringLiteral("bob"), QStringLiteral("¥0.00"), {}};
             });
         },
         ManagerError::accountChanged},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.aliceSignedIn();
        // Allows only luna, so a narrowing that slipped through would show in both the list and
        // the selection, which starts at sol.
        f.model.modelList->answer = QSet<QString>{"gpt-6-luna"};
        f.model.modelList->during = [&] { c.during(f.model); };

        const auto result = awaitResult(f.model.prepareCredential("gpt-6-sol"));

        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_TRUE(result.failure().is(c.expected)) << c.what;
        EXPECT_EQ(f.model.models(), builtIn()) << c.what;
        EXPECT_EQ(f.model.selectedModel(), "gpt-6-sol") << c.what;
        EXPECT_EQ(f.model.keyringFake->saves, 0) << c.what;
    }
}

TEST(ManagerModelCredential, CancelledDuringTheModelRequestNarrowsNothing) {
    Fixture f;
    CancelToken cancel;
    f.aliceSignedIn();
    f.model.modelList->answer = QSet<QString>{"gpt-6-luna"};
    // The cancel comes while the gateway is asked, so its reply must be dropped before the list or
    // the keyring changes.
    f.model.modelList->during = [&] { cancel.cancel(); };

    const auto result = awaitResult(f.model.prepareCredential("gpt-6-sol", cancel));

    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.failure().isCancelled());
    EXPECT_TRUE(result.failure().description().isEmpty());
    EXPECT_EQ(f.model.models(), builtIn());
    EXPECT_EQ(f.model.keyringFake->saves, 0);
}

TEST(ManagerModelCredential, FailuresBeforeTheGatewayIsAsked) {
    struct Case {
        const char* what;
        std::optional<QString> shown;
        const char* model;
        std::function<void(FakePortal&)> portal;
        ManagerError expected;
    };
    // The first two cases queue no portal answer, since the missing account and the unknown model
    // are refused without one. A portal account without a key counts as a credential failure,
    // while the portal's own errors come back unchanged.
    const Case cases[] = {
        {"nobody shown", std::nullopt, "gpt-6-sol", [](FakePortal&) {}, ManagerError::signIn},
        {"model not built in", alice, "gpt-4o", [](FakePortal&) {}, ManagerError::modelUnavailable},
        {"portal gives no key", alice, "gpt-6-sol",
         [](FakePortal& p) {
             p.answers.append([](const FakePortal::Call&) -> ManagerResult<ManagerAccount> {
                 return ManagerAccount{alice, QStringLiteral("¥0.00"), std::nullopt};
             });
         },
         ManagerError::credential},
        {"portal signed out", alice, "gpt-6-sol",
         [](FakePortal& p) { p.fails(ManagerError::signIn); }, ManagerError::signIn},
        {"portal unreachable", alice, "gpt-6-sol",
         [](FakePortal& p) { p.fails(ManagerError::site); }, ManagerError::site},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.model.setAccountName(c.shown);
        c.portal(f.model.portal);
        const auto result = awaitResult(f.model.prepareCredential(QString::fromUtf8(c.model)));
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_TRUE(result.failure().is(c.expected)) << c.what;
        EXPECT_TRUE(f.model.modelList->tokens.isEmpty()) << c.what;
        EXPECT_EQ(f.model.keyringFake->saves, 0) << c.what;
    }
}

TEST(ManagerModelCredential, GatewayFailurePassesOnAndLeavesTheModels) {
    Fixture f;
    f.model.portal.signedIn(alice, aliceKey);
    f.model.modelList->answer = ManagerFailure::passedOn(QStringLiteral("Connection refused"));

    const auto result = awaitResult(f.model.prepareCredential("gpt-6-sol"));

    ASSERT_FALSE(result.ok());
    // Text passed on from outside has no ManagerError behind it, so callers have only the
    // description to go by.
    EXPECT_FALSE(result.failure().error());
    EXPECT_EQ(result.failure().description(), "Connection refused");
    EXPECT_EQ(f.model.models(), builtIn());
    EXPECT_EQ(f.model.portal.calls.size(), 1) << "no confirmation after a failed list";
}

TEST(ManagerModelCredential, KeyringRefusalIsACredentialFailure) {
    Fixture f;
    f.model.keyringFake->failing = true;
    f.aliceSignedIn();
    f.model.modelList->answer = QSet<QString>{"gpt-6-sol"};

    // The save is the last step, so the list has already been narrowed to sol when the keyring
    // refuses.
    const auto result = awaitResult(f.model.prepareCredential("gpt-6-sol"));

    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.failure().is(ManagerError::credential));
    EXPECT_EQ(description(result.failure()), "无法准备此账号的 Codex 访问令牌。");
    EXPECT_EQ(f.model.models(), QStringList{"gpt-6-sol"}) << "a narrowed list is not rolled back";
}

TEST(ManagerModelCredential, RestoreWithTheItemPresentAsksNobody) {
    Fixture f;
    ASSERT_TRUE(f.model.saveCredential(aliceKey).ok());

    const auto result =
        awaitResult(f.model.restoreCredentialIfMissing(alice, QStringLiteral("gpt-6-sol")));

    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(f.model.portal.calls.isEmpty());
    EXPECT_TRUE(f.model.quickKey.calls.isEmpty());
    EXPECT_EQ(f.model.keyringFake->saves, 1);
}

TEST(ManagerModelCredential, RestoreWithTheItemMissingStoresTheQuickKey) {
    Fixture f;
    const auto result =
        awaitResult(f.model.restoreCredentialIfMissing(alice, QStringLiteral("gpt-6-sol")));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(f.model.quickKey.calls, QStringList{"alice/gpt-6-sol"});
    ASSERT_TRUE(f.stored());
    // The secret is the quick key fake's value, not aliceKey, which shows where the restored key
    // came from.
    EXPECT_EQ(f.stored()->secret, "quick-key-0123456789");
}

TEST(ManagerModelCredential, RestoreFailures) {
    {
        Fixture f;
        // A keyring that cannot be read is not taken for an empty one: the restore fails and no
        // key is fetched to write over an item that may be there.
        f.model.keyringFake->failing = true;
        const auto result =
            awaitResult(f.model.restoreCredentialIfMissing(alice, QStringLiteral("gpt-6-sol")));
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.failure().is(ManagerError::credential)) << "an unreadable keyring";
        EXPECT_TRUE(f.model.quickKey.calls.isEmpty());
    }
    {
        Fixture f;
        f.model.setAccountName(QStringLiteral("bob")); // switched before the key arrives
        f.model.setAccountName(alice);
        // QCoro tasks start at once and run until they first suspend, so the call begins with
        // alice shown. The switch to bob lands before the rest runs, and the check ahead of the
        // save has to see it.
        auto task = f.model.restoreCredentialIfMissing(alice, QStringLiteral("gpt-6-sol"));
        f.model.setAccountName(QStringLiteral("bob"));
        const auto result = awaitResult(std::move(task));
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.failure().is(ManagerError::accountChanged));
        EXPECT_FALSE(f.stored()) << "a key fetched for alice is not stored while bob is shown";
    }
}

TEST(ManagerModelCredential, VerifyAccountAsksThePortalForTheName) {
    Fixture f;
    f.model.portal.signedIn(alice, aliceKey);
    EXPECT_TRUE(awaitResult(f.model.verifyAccount(alice)).ok());
    ASSERT_EQ(f.model.portal.calls.size(), 1);
    EXPECT_FALSE(f.model.portal.calls[0].tokenName);
    EXPECT_EQ(f.model.portal.calls[0].expectedName, alice);

    f.model.portal.signedIn(alice, aliceKey);
    // The portal still answers alice, the name asked for, so the failure comes from the account
    // shown in the model having changed during the wait.
    auto task = f.model.verifyAccount(alice);
    f.model.setAccountName(QStringLiteral("bob"));
    const auto changed = awaitResult(std::move(task));
    ASSERT_FALSE(changed.ok());
    EXPECT_TRUE(changed.failure().is(ManagerError::accountChanged));
}

TEST(ManagerModelCredential, ClearCredentialRemovesTheItemAndTheConfiguredAccounts) {
    Fixture f;
    ASSERT_TRUE(f.model.saveCredential(aliceKey).ok());
    // The literal names pin the stored preferences: if the model used others, these entries would
    // survive the clearing and fail the test.
    f.model.defaults().setValue("configuredAccount", alice);
    f.model.defaults().setValue("configuredCLIAccount", alice);
    f.model.setImportedModel(QStringLiteral("gpt-6-sol"));

    f.model.clearCredential();
    EXPECT_FALSE(f.stored());
    EXPECT_FALSE(f.model.defaults().contains("configuredAccount"));
    EXPECT_FALSE(f.model.defaults().contains("configuredCLIAccount"));
    EXPECT_FALSE(f.model.importedModel());
    f.model.clearCredential(); // nothing left to delete is fine
}
