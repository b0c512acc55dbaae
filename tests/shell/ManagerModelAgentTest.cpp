/*
 * Exercises the model's short-lived quick key and its preparation of the coding agent for a chat,
 * with the portal, gateway, keyring, profile and agent replaced by fakes. Tests build a Fixture
 * with alice signed in, bend a fake or two, await quickToken or prepareChat, and then read the
 * fakes' records to see what was asked and written. The modelList->during hook lets a test change
 * the account or cancel while a request is under way.
 */
#include "AgentFakes.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

namespace {

using namespace std::chrono_literals;

const QString alice = QStringLiteral("alice");
const QString aliceKey = QStringLiteral("sk_alice-0123456789abcdef");
const QString sol = QStringLiteral("gpt-6-sol");
const QString luna = QStringLiteral("gpt-6-luna");
const QString astra = QStringLiteral("gpt-6-astra");

// Alice is shown and signed in, and the gateway allows sol and luna unless a test passes another
// set. settings has to stay above model: members are built in declaration order, and model is
// constructed from settings.open().
struct Fixture {
    TempSettings settings;
    AgentModel model{settings.open()};

    explicit Fixture(QSet<QString> allowed = {sol, luna}) {
        model.setAccountName(alice);
        model.modelList->answer = std::move(allowed);
        model.signedInFor(40, alice, aliceKey);
    }

    // Null while the keyring holds no item for the query, so tests use it as a yes or no before
    // reading the secret.
    const FakeKeyring::Item* stored() const {
        return model.keyringFake->item(CredentialModel::keychainQuery());
    }
};

QString outcome(const ManagerResult<QString>& result) {
    return result.ok() ? result.value() : result.failure().description();
}

} // namespace

// ---- the quick key

TEST(ManagerModelQuickKey, IsFetchedOncePerLifetimeAndModelsItWasVerifiedFor) {
    struct Step {
        std::chrono::seconds at; // after the first request
        QString model;
        QString invalidate; // an account whose key is dropped before the request
        QString expected;   // the key or the failure's sentence
    };
    struct Case {
        const char* name;
        QList<Step> steps;
        int keyFetches;
    };
    const QString unavailable = ManagerError(ManagerError::modelUnavailable).message();
    // The lifetime is 300 seconds with the end excluded: at 299 the key is reused, at 300 it is
    // fetched again. A hit also needs the model to be among those the gateway listed when the key
    // was cached: luna was, so one fetch serves both, while astra is built in but was not listed,
    // so a second fetch asks again and fails. gpt-4o is turned down before a key is requested,
    // hence 0.
    const Case cases[] = {
        {"the same model within the lifetime",
         {{0s, sol, {}, aliceKey}, {299s, sol, {}, aliceKey}},
         1},
        {"the same model at the end of the lifetime",
         {{0s, sol, {}, aliceKey}, {300s, sol, {}, aliceKey}},
         2},
        {"another model the key could use when it was cached",
         {{0s, sol, {}, aliceKey}, {10s, luna, {}, aliceKey}},
         1},
        {"a built-in model the key could not use is verified again",
         {{0s, sol, {}, aliceKey}, {10s, astra, {}, unavailable}},
         2},
        {"a slug outside the built-in list asks nobody",
         {{0s, QStringLiteral("gpt-4o"), {}, unavailable}},
         0},
        {"dropping another account's key keeps this one",
         {{0s, sol, {}, aliceKey}, {10s, sol, QStringLiteral("bob"), aliceKey}},
         1},
        {"dropping this account's key fetches it again",
         {{0s, sol, {}, aliceKey}, {10s, sol, alice, aliceKey}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const auto start = f.model.now;
        for (const Step& step : c.steps) {
            // The model's clock is set, not waited for; each offset is added to the same start, so
            // steps do not add up.
            f.model.now = start + step.at;
            if (!step.invalidate.isEmpty())
                f.model.invalidateQuickToken(step.invalidate);
            EXPECT_EQ(outcome(awaitResult(f.model.quickToken(alice, step.model))), step.expected)
                << step.model.toStdString();
        }
        EXPECT_EQ(f.model.keyFetches(), c.keyFetches);
        EXPECT_FALSE(f.stored()) << "the quick key is never written to the keyring";
    }
}

TEST(ManagerModelQuickKey, ACachedKeyIsStillConfirmedWithThePortal) {
    Fixture f;
    ASSERT_TRUE(awaitResult(f.model.quickToken(alice, sol)).ok());
    f.model.portal.calls.clear();
    f.model.portal.answers.clear();
    // The key is unchanged and only the name differs, so the refusal has to come from comparing
    // names.
    f.model.portal.signedIn(QStringLiteral("bob"), aliceKey);

    const auto result = awaitResult(f.model.quickToken(alice, sol));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.failure().is(ManagerError::accountChanged));
    ASSERT_EQ(f.model.portal.calls.size(), 1);
    EXPECT_FALSE(f.model.portal.calls[0].tokenName) << "a confirmation, not a key request";
    EXPECT_TRUE(f.model.modelList->tokens.size() == 1) << "the gateway is not asked again";
}

TEST(ManagerModelQuickKey, AnotherAccountShownGetsNoKey) {
    Fixture f;
    const auto result = awaitResult(f.model.quickToken(QStringLiteral("bob"), sol));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().description(), "Zorvel Tamsel 账号已切换，请重新导入模型。");
    EXPECT_TRUE(f.model.portal.calls.isEmpty());

    // The account changes while the gateway is asked: nothing is cached for anyone.
    f.model.modelList->during = [&] { f.model.setAccountName(QStringLiteral("bob")); };
    // Alice is shown when this call starts, so the check at the start passes and a later one,
    // after the gateway's reply, has to notice bob.
    const auto switched = awaitResult(f.model.quickToken(alice, sol));
    ASSERT_FALSE(switched.ok());
    EXPECT_TRUE(switched.failure().is(ManagerError::accountChanged));
    EXPECT_FALSE(f.model.quickAccess());
}

TEST(ManagerModelQuickKey, SignInFailureSignsOutAndShowsThePortalOnlyWhileTheAccountIsShown) {
    {
        Fixture f;
        f.model.portal.answers.clear();
        f.model.portal.fails(ManagerError::signIn);
        const auto result = awaitResult(f.model.quickToken(alice, sol));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure().description(), "请先登录 Zorvel Tamsel 账号。");
        EXPECT_FALSE(f.model.accountName());
        EXPECT_EQ(*f.model.log, QStringList{"setAccount:none"});
        EXPECT_EQ(f.model.portalShown, 1);
    }
    {
        Fixture f;
        f.model.portal.answers.clear();
        f.model.portal.answers.append(
            [&](const FakePortal::Call&) -> ManagerResult<ManagerAccount> {
                // The switch happens inside the portal's answer, so the sign-in failure arrives
                // with bob already shown. The caller still gets the error, but bob must not be
                // signed out for a request made for alice.
                f.model.setAccountName(QStringLiteral("bob"));
                return ManagerError::signIn;
            });
        const auto result = awaitResult(f.model.quickToken(alice, sol));
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.failure().is(ManagerError::signIn));
        EXPECT_EQ(f.model.accountName(), QStringLiteral("bob"));
        EXPECT_TRUE(f.model.log->isEmpty());
        EXPECT_EQ(f.model.portalShown, 0);
    }
}

TEST(ManagerModelQuickKey, AChangeOfAccountDropsTheCache) {
    Fixture f;
    ASSERT_TRUE(awaitResult(f.model.quickToken(alice, sol)).ok());
    ASSERT_TRUE(f.model.quickAccess());
    f.model.clearAccount();
    EXPECT_FALSE(f.model.quickAccess());
}

// ---- agent preparation

TEST(ManagerModelPrepare, WithoutACLIItFailsAsAnAccountChange) {
    Fixture f;
    // installed() now finds nothing. The failure has the sentence of an account switch although
    // alice is still shown, and the portal is not asked.
    f.model.agent->cli.reset();
    const auto result = awaitResult(f.model.prepareChat(alice, sol));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().description(), "Zorvel Tamsel 账号已切换，请重新导入模型。");
    EXPECT_TRUE(f.model.portal.calls.isEmpty());
}

// The short path is taken when the imported model and the profile's model equal the requested one
// and the profile is current. With the key already in the keyring, it makes one portal call and
// refreshes the instructions, but neither rewrites the profile nor saves the key again.
TEST(ManagerModelPrepare, TheImportedModelWithACurrentProfileOnlyConfirmsTheAccount) {
    Fixture f;
    f.model.setImportedModel(sol);
    f.model.agent->profileModel = sol;
    ASSERT_TRUE(f.model.saveCredential(aliceKey).ok());
    // Taken after the setup's own save, so only saves made by prepareChat would change the count.
    const int saves = f.model.keyringFake->saves;

    const auto result = awaitResult(f.model.prepareChat(alice, sol));
    ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
    EXPECT_EQ(result.value(), (PreparedAgent{QStringLiteral("/bin/codex"), f.model.profile->path}));
    EXPECT_EQ(f.model.portal.calls.size(), 1);
    EXPECT_EQ(f.model.keyFetches(), 0);
    EXPECT_TRUE(f.model.profile->prepared.isEmpty());
    EXPECT_EQ(f.model.profile->instructionUpdates, 1);
    EXPECT_EQ(f.model.keyringFake->saves, saves);
    EXPECT_FALSE(f.model.defaults().contains(ManagerModel::configuredCLIAccountKey));
}

// Nothing was saved beforehand, so the keyring is empty although model and profile match. Only the
// key is fetched and stored; the profile is not rewritten.
TEST(ManagerModelPrepare, AKeyDeletedFromTheKeyringIsPutBackOnTheFastPath) {
    Fixture f;
    f.model.setImportedModel(sol);
    f.model.agent->profileModel = sol;

    const auto result = awaitResult(f.model.prepareChat(alice, sol));
    ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
    ASSERT_TRUE(f.stored());
    EXPECT_EQ(f.stored()->secret, aliceKey.toUtf8());
    EXPECT_EQ(f.model.keyFetches(), 1);
    EXPECT_TRUE(f.model.profile->prepared.isEmpty());
}

TEST(ManagerModelPrepare, AnythingNotCurrentWritesTheProfileAndStoresTheChoice) {
    struct Case {
        const char* name;
        std::optional<QString> imported;
        std::optional<QString> profileModel;
        bool current;
    };
    // Each case breaks one condition of the short path while sol is requested, and one is enough
    // to force the full write.
    const Case cases[] = {
        {"another model imported", luna, sol, true},
        {"nothing imported", std::nullopt, sol, true},
        {"the profile written for another model", sol, luna, true},
        {"a profile of an older kind", sol, sol, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.model.setImportedModel(c.imported);
        f.model.agent->profileModel = c.profileModel;
        f.model.profile->current = c.current;

        const auto result = awaitResult(f.model.prepareChat(alice, sol));
        ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
        // Requested model, a bar, then the models the key may use. allowed is an unordered QSet,
        // so sol before luna has to come from the model's own order.
        EXPECT_EQ(f.model.profile->prepared, QStringList{"gpt-6-sol|gpt-6-sol,gpt-6-luna"});
        EXPECT_EQ(f.model.importedModel(), sol);
        EXPECT_EQ(f.model.defaults().value(ManagerModel::configuredAccountKey), alice);
        EXPECT_EQ(f.model.defaults().value(ManagerModel::configuredCLIAccountKey), alice);
        EXPECT_EQ(f.model.defaults().value(ManagerModel::selectedModelKey), sol);
        ASSERT_TRUE(f.stored());
        EXPECT_EQ(f.stored()->secret, aliceKey.toUtf8());
    }
}

// The account is checked again after the gateway's reply and before the profile or the preferences
// are written, so neither is left half changed for alice.
TEST(ManagerModelPrepare, AnAccountChangeWhileWaitingWritesAndStoresNothing) {
    Fixture f;
    f.model.modelList->during = [&] { f.model.setAccountName(QStringLiteral("bob")); };
    const auto result = awaitResult(f.model.prepareChat(alice, sol));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.failure().is(ManagerError::accountChanged));
    EXPECT_TRUE(f.model.profile->prepared.isEmpty());
    EXPECT_FALSE(f.model.defaults().contains(ManagerModel::configuredCLIAccountKey));
    EXPECT_FALSE(f.model.defaults().contains(ManagerModel::selectedModelKey));
    EXPECT_FALSE(f.model.importedModel());
}

TEST(ManagerModelPrepare, ProfileFailuresPassThroughAndStoreNothing) {
    Fixture f;
    // The choice is stored only after the profile is written: in the reverse order, a failed write
    // would leave sol recorded as imported.
    f.model.profile->failure = ManagerFailure::passedOn(QStringLiteral("无法写入 Codex 配置。"));
    const auto result = awaitResult(f.model.prepareChat(alice, sol));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().description(), "无法写入 Codex 配置。");
    EXPECT_FALSE(f.model.defaults().contains(ManagerModel::configuredCLIAccountKey));
    EXPECT_FALSE(f.model.importedModel());
}

TEST(ManagerModelPrepare, ACancelledPreparationPassesTheCancellationOn) {
    Fixture f;
    CancelToken cancel;
    // Captured by value: cancelling the copy has to reach the token handed to prepareChat, so
    // copies share one state.
    f.model.modelList->during = [cancel] { cancel.cancel(); };
    const auto result = awaitResult(f.model.prepareChat(alice, sol, cancel));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.failure().isCancelled());
    EXPECT_TRUE(f.model.profile->prepared.isEmpty());
    EXPECT_EQ(f.model.accountName(), alice);
}

// Preparation ends a lost sign-in the same way as quickToken does: account cleared, chat told,
// portal shown once.
TEST(ManagerModelPrepare, SignInFailureSignsOutAndShowsThePortal) {
    Fixture f;
    f.model.portal.answers.clear();
    f.model.portal.fails(ManagerError::signIn);
    const auto result = awaitResult(f.model.prepareChat(alice, sol));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.failure().is(ManagerError::signIn));
    EXPECT_FALSE(f.model.accountName());
    EXPECT_EQ(*f.model.log, QStringList{"setAccount:none"});
    EXPECT_EQ(f.model.portalShown, 1);
}
