/*
 * Follows the account from reading to sign-out and termination, and the detection of the CLI with
 * its model catalog. A read is started by the model and stays open as a gate until the test
 * answers it, and the effects then arrive through queued calls that drain() delivers. Calls that
 * leave the model, such as closing the native session or handing the account to the chat
 * controller, are written to one shared log, which lets the tests compare their order. Catalog
 * queries are answered by the fake agent, at once or when a test releases them.
 */
#include "LifecycleFakes.h"
#include "QtPrinters.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

using State = ManagerModel::AccountState;

const QString alice = QStringLiteral("alice");
const QString bob = QStringLiteral("bob");
const QString storedKey = QStringLiteral("sk_alice-0123456789abcdef");
const QString refreshing = QStringLiteral("正在刷新…");
const QString siteText = QStringLiteral("暂时无法连接 Zorvel Tamsel。请刷新账号后再试。");

ManagerAccount account(const QString& name, const QString& balance = QStringLiteral("¥1.00")) {
    return {name, balance, std::nullopt};
}

// Lets the event loop deliver what a finished read set in motion: each hop from a finished
// read to its waiter is one queued call.
void drain() {
    // Twenty passes leave room for a chain of hops in which each one queues the next. No time is
    // waited for, so work that depends on a timer needs qWaitFor instead.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
}

struct Fixture {
    TempSettings settings;
    LifecycleModel model{settings.open()};

    // One read, answered at once.
    void read(ManagerResult<ManagerAccount> answer) {
        // The read has to be started first, because the answer is given to the gate that it opens.
        model.readAccount();
        model.accounts.answer(std::move(answer));
        drain();
    }

    // The keyring item and both configured-account preferences, as a preparation for `name`
    // leaves them.
    void configureFor(const QString& name) {
        ASSERT_TRUE(model.saveCredential(storedKey).ok());
        model.defaults().setValue(ManagerModel::configuredAccountKey, name);
        model.defaults().setValue(ManagerModel::configuredCLIAccountKey, name);
    }
    // Not the opposite of credentialCleared(): with the keyring item gone and one preference left,
    // both return false. A test that expects a complete clearing therefore has to ask
    // credentialCleared().
    bool credentialKept() const {
        return model.keyringFake->item(CredentialModel::keychainQuery()) &&
               model.defaults().contains(ManagerModel::configuredAccountKey) &&
               model.defaults().contains(ManagerModel::configuredCLIAccountKey);
    }
    bool credentialCleared() const {
        return !model.keyringFake->item(CredentialModel::keychainQuery()) &&
               !model.defaults().contains(ManagerModel::configuredAccountKey) &&
               !model.defaults().contains(ManagerModel::configuredCLIAccountKey);
    }
};

// The window size serves as a mark that tells two entries with the same slug apart.
ModelControls controls(const QString& slug, qint64 window) {
    ModelControls entry;
    entry.slug = slug;
    entry.context_window = window;
    return entry;
}

} // namespace

TEST(ManagerModelLifecycle, EachReadOutcomeHasItsEffects) {
    // A shorter list than the default one, so that a reset to zorvelModels() can be seen.
    const QStringList narrowed{QStringLiteral("gpt-6-sol")};
    struct Case {
        const char* name;
        std::optional<QString> shown; // read in before
        // One name for both preferences. Whether it equals the account just read decides if the
        // credential survives, independently of which account was shown before.
        QString configured;           // "configuredAccount" and "configuredCLIAccount"
        ManagerResult<ManagerAccount> answer;
        // expected
        bool quickKept;
        QStringList outside; // what happened outside the model, in order
        bool credentialKept;
        QStringList models;
        State state;
        std::optional<QString> imported;
        // True for the sign-out alone: a read that brings an account keeps the ID it started with.
        bool readIDRenewed;
    };
    // The rows separate two questions. Whether the shown account changed decides over quick
    // access, the native session and the model list; whether the key belongs to the new account
    // decides over the credential. With alice shown and the key configured for bob, an answer of
    // bob closes the session and resets the list, yet keeps the key and the imported model.
    const QList<Case> cases = {
        {"same account",
         alice,
         alice,
         account(alice, QStringLiteral("¥2.00")),
         true,
         {"setAccount:alice"},
         true,
         narrowed,
         State::signedIn,
         QStringLiteral("gpt-6.2-sol"),
         false},
        {"first account",
         std::nullopt,
         alice,
         account(alice, QStringLiteral("¥2.00")),
         false,
         {"native.close", "setAccount:alice"},
         true,
         ManagerModel::zorvelModels(),
         State::signedIn,
         QStringLiteral("gpt-6.2-sol"),
         false},
        {"first account, key of another",
         std::nullopt,
         bob,
         account(alice, QStringLiteral("¥2.00")),
         false,
         {"native.close", "setAccount:alice"},
         false,
         ManagerModel::zorvelModels(),
         State::signedIn,
         std::nullopt,
         false},
        {"another account",
         alice,
         alice,
         account(bob, QStringLiteral("¥2.00")),
         false,
         {"native.close", "setAccount:bob"},
         false,
         ManagerModel::zorvelModels(),
         State::signedIn,
         std::nullopt,
         false},
        {"another account, key already its own",
         alice,
         bob,
         account(bob, QStringLiteral("¥2.00")),
         false,
         {"native.close", "setAccount:bob"},
         true,
         ManagerModel::zorvelModels(),
         State::signedIn,
         QStringLiteral("gpt-6.2-sol"),
         false},
        {"nobody signed in",
         alice,
         alice,
         ManagerError::signIn,
         false,
         {"native.close", "setAccount:none"},
         false,
         ManagerModel::zorvelModels(),
         State::signedOut,
         std::nullopt,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        LifecycleModel& model = f.model;
        model.agent->profileModel = QStringLiteral("gpt-6.2-sol");
        if (c.shown) {
            // The list is narrowed after this read, because the first account read resets it to
            // the default.
            f.read(account(*c.shown));
            model.setModels(narrowed);
        }
        // Done after the first read: with alice shown and the key configured for bob, that read
        // would already have cleared it.
        f.configureFor(c.configured);
        const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        model.setQuickAccess(
            LifecycleModel::QuickAccess{c.shown.value_or(alice), QStringLiteral("quick-key"),
                                        QSet<QString>(narrowed.begin(), narrowed.end()), later});
        model.openNativeSession();
        // Removes what the set-up logged, such as the setAccount of the first read, so the log
        // holds the effects of the answer under test.
        model.log->clear();

        model.readAccount();
        // Taken after the read has started, so a difference later comes from its outcome and not
        // from its start.
        const QUuid readID = model.readID();
        model.accounts.answer(c.answer);
        drain();

        EXPECT_EQ(model.quickAccess().has_value(), c.quickKept);
        EXPECT_EQ(*model.log, c.outside);
        EXPECT_EQ(model.nativeSession() != nullptr, !c.outside.contains("native.close"));
        EXPECT_EQ(f.credentialKept(), c.credentialKept);
        // Clearing must be complete: keyring item and both preferences, not merely one of the
        // three.
        if (!c.credentialKept) {
            EXPECT_TRUE(f.credentialCleared());
        }
        EXPECT_EQ(model.models(), c.models);
        EXPECT_EQ(model.accountState(), c.state);
        EXPECT_EQ(model.importedModel(), c.imported);
        EXPECT_EQ(model.readID() != readID, c.readIDRenewed);
        EXPECT_FALSE(model.pendingAccountRead());
        if (c.answer.ok()) {
            EXPECT_EQ(model.accountName(), c.answer.value().name);
            EXPECT_EQ(model.balance(), QStringLiteral("¥2.00"));
        } else {
            EXPECT_FALSE(model.accountName());
            EXPECT_FALSE(model.balance());
        }
    }
}

TEST(ManagerModelLifecycle, TheProfileModelIsKnownOnlyForItsOwnAccount) {
    Fixture f;
    f.model.agent->profileModel = QStringLiteral("gpt-6-luna");
    // The agent does report a model here, but the CLI preference names bob while alice is read, so
    // it must not be shown as hers.
    f.model.defaults().setValue(ManagerModel::configuredCLIAccountKey, bob);
    f.read(account(alice));
    EXPECT_FALSE(f.model.importedModel()) << "the profile was written for bob";

    f.model.agent->profileModel.reset(); // the profile names no known model
    f.model.defaults().setValue(ManagerModel::configuredCLIAccountKey, alice);
    f.read(account(alice));
    EXPECT_FALSE(f.model.importedModel());

    f.model.agent->profileModel = QStringLiteral("gpt-6-luna");
    // The same account is read a third time. The imported model is worked out again on each
    // successful read, not just when the account changes.
    f.read(account(alice));
    EXPECT_EQ(f.model.importedModel(), "gpt-6-luna");
}

TEST(ManagerModelLifecycle, OfTwoReadsOnlyTheLastApplies) {
    for (const bool firstFinishesLast : {true, false}) {
        SCOPED_TRACE(firstFinishesLast ? "first finishes last" : "first finishes first");
        Fixture f;
        // The refresh text lets the test see which answer finished the refresh: the stale one must
        // not replace it.
        f.model.setStatus(refreshing);
        f.model.readAccount();
        f.model.readAccount();
        // The stale answer is a sign-in failure because applying it would leave clear traces: a
        // signed-out state and a setAccount:none in the log. The index names the gate, 0 for the
        // first read and 1 for the second.
        const auto first = [&] { f.model.accounts.answer(ManagerError::signIn, 0); };
        const auto last = [&] { f.model.accounts.answer(account(bob, "¥5.00"), 1); };
        if (firstFinishesLast) {
            last();
            drain();
            first();
        } else {
            first();
            drain();
            EXPECT_EQ(f.model.accountState(), State::checking) << "the stale answer is dropped";
            EXPECT_TRUE(f.model.pendingAccountRead()) << "the last read is still awaited";
            last();
        }
        drain();
        EXPECT_EQ(f.model.accountName(), bob);
        EXPECT_EQ(f.model.balance(), "¥5.00");
        EXPECT_EQ(f.model.accountState(), State::signedIn);
        // A single entry, whichever read finished first.
        EXPECT_EQ(*f.model.log, QStringList{"setAccount:bob"});
        EXPECT_EQ(f.model.status(), "账号与余额已更新。");
        EXPECT_FALSE(f.model.pendingAccountRead());
    }
}

TEST(ManagerModelLifecycle, AReadFinishingAfterTheAccountWasClearedChangesNothing) {
    Fixture f;
    f.read(account(alice));
    f.model.readAccount();
    // Clearing makes the open read stale at once, without waiting for its answer.
    f.model.clearAccount(); // a sign-in failure found by agent preparation
    EXPECT_FALSE(f.model.pendingAccountRead());
    f.model.log->clear();

    // A good answer for the very account that was shown. It must still be ignored, or a user who
    // was just signed out would appear signed in again.
    f.model.accounts.answer(account(alice, "¥9.00"));
    drain();
    EXPECT_FALSE(f.model.accountName());
    EXPECT_FALSE(f.model.balance());
    EXPECT_EQ(f.model.accountState(), State::signedOut);
    EXPECT_TRUE(f.model.log->isEmpty());
}

TEST(ManagerModelLifecycle, TheCredentialIsClearedOncePerSignedOutPeriod) {
    Fixture f;
    f.configureFor(alice);
    f.read(ManagerError::signIn); // starting signed out
    EXPECT_EQ(f.model.accountState(), State::signedOut);
    EXPECT_TRUE(f.credentialCleared());

    // Puts the credential back without the model knowing, so that a second clearing could be told
    // from the first.
    f.configureFor(alice); // stored again behind the model's back
    // Still signed out, so neither this read nor the explicit clearing below touches the
    // credential again.
    f.read(ManagerError::signIn);
    f.model.clearAccount();
    EXPECT_TRUE(f.credentialKept()) << "the same signed-out period";

    // A successful read ends the signed-out period; the next sign-in failure then starts a new one
    // and clears again.
    f.read(account(alice));
    EXPECT_TRUE(f.credentialKept()) << "the key is alice's own";
    f.read(ManagerError::signIn);
    EXPECT_TRUE(f.credentialCleared()) << "a new signed-out period";
}

TEST(ManagerModelLifecycle, AFailedReadKeepsAKnownAccountAndMarksAnUnknownOneUnavailable) {
    // One failure of the model's own and one passed on from elsewhere; both count as no
    // information about the account, unlike a sign-in failure, which means nobody is signed in.
    for (const ManagerFailure& failure :
         {ManagerFailure(ManagerError::site), ManagerFailure::passedOn("network down")}) {
        SCOPED_TRACE(failure.description().toStdString());
        Fixture unknown;
        unknown.read(failure);
        EXPECT_EQ(unknown.model.accountState(), State::unavailable);
        EXPECT_FALSE(unknown.model.accountName());

        Fixture known;
        // Stored before the read so that the test can show a failed read does not cost the user
        // the key.
        known.configureFor(alice);
        known.read(account(alice, "¥3.00"));
        known.model.log->clear();
        known.read(failure);
        EXPECT_EQ(known.model.accountState(), State::signedIn);
        EXPECT_EQ(known.model.accountName(), alice);
        EXPECT_EQ(known.model.balance(), "¥3.00");
        EXPECT_TRUE(known.credentialKept());
        EXPECT_TRUE(known.model.log->isEmpty());
        EXPECT_FALSE(known.model.pendingAccountRead());
    }
}

TEST(ManagerModelLifecycle, AReadReplacesOnlyTheRefreshText) {
    struct Case {
        const char* before;
        bool busy;
        ManagerResult<ManagerAccount> answer;
        const char* after;
    };
    // The text is replaced when it is exactly the refresh text and no operation is running. The
    // import message survives a success as well as a sign-in failure, the busy row keeps its text
    // although it matches, and an empty status stays empty.
    const Case cases[] = {
        {"正在刷新…", false, account(alice), "账号与余额已更新。"},
        {"正在刷新…", false, ManagerError::signIn, "请先登录 Zorvel Tamsel。"},
        {"正在刷新…", false, ManagerError::site, "暂时无法连接 Zorvel Tamsel。请刷新账号后再试。"},
        {"正在刷新…", false, ManagerFailure::passedOn("x"),
         "暂时无法连接 Zorvel Tamsel。请刷新账号后再试。"},
        {"已导入 gpt-6-sol，可以启动 Codex。", false, account(alice),
         "已导入 gpt-6-sol，可以启动 Codex。"},
        {"已导入 gpt-6-sol，可以启动 Codex。", false, ManagerError::signIn,
         "已导入 gpt-6-sol，可以启动 Codex。"},
        {"正在刷新…", true, account(alice), "正在刷新…"},
        {"", false, account(alice), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        Fixture f;
        // Set before the read starts and answered without further changes, so this is the text the
        // outcome meets.
        f.model.setStatus(QString::fromUtf8(c.before));
        f.model.setBusy(c.busy);
        f.read(c.answer);
        EXPECT_EQ(f.model.status(), QString::fromUtf8(c.after));
    }
}

TEST(ManagerModelLifecycle, AnAccountCheckJoinsTheReadInFlight) {
    enum Meanwhile { nothing, cleared, notAtAccountPage };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        ManagerResult<ManagerAccount> readAnswer;
        // Counted from the gate of the read in flight: 1 means the check was content with that
        // read's answer, 2 that it opened a gate of its own.
        int portalCalls; // the read's own, and one of the check's
        bool ok;
    };
    const Case cases[] = {
        {"same name", nothing, account(alice), 1, true},
        {"another name", nothing, account(bob), 1, false},
        {"read fails", nothing, ManagerError::site, 1, false},
        // A newer read or a sign-out made the read stale: the check asks the portal itself.
        {"account cleared meanwhile", cleared, account(alice), 2, false},
        {"not on the account page", notAtAccountPage, account(alice), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.read(account(alice));
        // Away from the account page the check does not join the read but asks for itself, even
        // though a read is open.
        f.model.accounts.accountPage = c.meanwhile != notAtAccountPage;
        f.model.readAccount();
        // Two reads have been started by now, so this is index 1. With the check joined there are
        // 2 gates and 2 - 1 = 1 call; with its own question there are 3 and the result is 2.
        const qsizetype readCall = f.model.accounts.gates.size() - 1;

        std::optional<ManagerResult<void>> outcome;
        // The callback writes to a local by reference, so the test must wait for the outcome
        // before leaving this scope.
        f.model.verifyAccount(alice).then([&](ManagerResult<void> r) { outcome = r; });
        // Lets the check reach its waiting point first, so that the clearing below hits a check
        // that has already joined the read.
        drain();
        if (c.meanwhile == cleared)
            f.model.clearAccount();
        // The gate is named by index because the check may have opened a later one by now.
        f.model.accounts.answer(c.readAnswer, readCall);
        drain();
        if (f.model.accounts.gates.size() > readCall + 1) {
            f.model.accounts.answer(account(alice)); // the check's own question
            drain();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 2000));
        EXPECT_EQ(f.model.accounts.gates.size() - readCall, c.portalCalls);
        EXPECT_EQ(outcome->ok(), c.ok);
        // With a readable account the check can fail just because the name no longer fits, which
        // must be reported as a change of account. In the cleared case the portal even answers
        // alice, but the model no longer shows her.
        if (c.readAnswer.ok() && !c.ok) {
            EXPECT_TRUE(outcome->failure().is(ManagerError::accountChanged));
        }
    }
}

TEST(ManagerModelLifecycle, TerminationClosesTheNativeSessionThenShutsTheControllerDown) {
    for (const bool open : {true, false}) {
        Fixture f;
        if (open)
            f.model.openNativeSession();
        f.model.prepareForTermination();
        // The session has to close while the controller is still running, hence the order. Without
        // a session there is no close entry at all.
        const QStringList expected =
            open ? QStringList{"native.close", "shutdown"} : QStringList{"shutdown"};
        EXPECT_EQ(*f.model.log, expected);
        EXPECT_FALSE(f.model.nativeSession());
    }
}

TEST(ManagerModelLifecycle, ACatalogIsReadOncePerCLIAndAgainAfterAFailure) {
    Fixture f;
    FakeAgentTools& agent = *f.model.agent;
    const QString first = QStringLiteral("/opt/first/codex");
    const QString second = QStringLiteral("/opt/second/codex");
    agent.cli = AgentTools::CLI{first, QStringLiteral("本机 Codex CLI")};

    // No catalog is registered for this path yet, so the query fails, and the failure must not be
    // remembered as a result.
    f.model.detectApps(); // the query fails
    drain();
    EXPECT_TRUE(f.model.isInstalled()) << "a CLI without a catalog still counts";
    EXPECT_EQ(f.model.installation(), "本机 Codex CLI");
    EXPECT_TRUE(f.model.modelControls().isEmpty());
    EXPECT_FALSE(f.model.controlsCLI());

    agent.catalogs.insert(first, QList<ModelControls>{controls("gpt-6-sol", 100),
                                                      controls("gpt-6-sol", 200),
                                                      controls("gpt-6-luna", 300)});
    f.model.detectApps(); // tried again
    drain();
    f.model.detectApps(); // read already
    drain();
    // Three detections but two queries: the failed one and its repetition. The third finds the
    // catalog of this path already read.
    EXPECT_EQ(agent.queries, (QStringList{first, first}));
    EXPECT_EQ(f.model.controlsCLI(), first);
    // Three entries with two different slugs give two controls, and gpt-6-sol keeps the window 100
    // of its first entry, not 200.
    ASSERT_EQ(f.model.modelControls().size(), 2);
    EXPECT_EQ(f.model.modelControls().value("gpt-6-sol").context_window, 100)
        << "a repeated slug keeps its first entry";

    // Another path counts as another CLI, so its catalog is read and replaces the former one as a
    // whole; gpt-6-luna is gone afterwards.
    agent.cli = AgentTools::CLI{second, QStringLiteral("官方 Codex CLI 0.175.0")};
    agent.catalogs.insert(second, QList<ModelControls>{controls("gpt-6-astra", 1)});
    f.model.detectApps();
    drain();
    EXPECT_EQ(agent.queries.size(), 3);
    EXPECT_EQ(f.model.controlsCLI(), second);
    EXPECT_EQ(f.model.modelControls().keys(), QStringList{"gpt-6-astra"});

    agent.cli.reset(); // removed
    f.model.detectApps();
    drain();
    EXPECT_FALSE(f.model.isInstalled());
    EXPECT_EQ(f.model.installation(), "未检测到 Codex CLI");
    EXPECT_EQ(f.model.controlsCLI(), second) << "the catalog stays";
    EXPECT_EQ(f.model.modelControls().keys(), QStringList{"gpt-6-astra"});
    // Still 3: with no CLI found there is nothing to query.
    EXPECT_EQ(agent.queries.size(), 3);
}

TEST(ManagerModelLifecycle, OnlyTheLatestCLIsCatalogIsTaken) {
    Fixture f;
    FakeAgentTools& agent = *f.model.agent;
    // Queries now wait for their release flag, so the test decides the order in which they end.
    agent.hold = true;
    agent.cli = AgentTools::CLI{QStringLiteral("/a/codex"), QStringLiteral("A")};
    agent.catalogs.insert("/a/codex", QList<ModelControls>{controls("gpt-6-sol", 1)});
    agent.catalogs.insert("/b/codex", QList<ModelControls>{controls("gpt-6-luna", 2)});
    f.model.detectApps();
    f.model.detectApps(); // an activation while the query runs asks nothing more
    EXPECT_EQ(agent.queries.size(), 1);

    // The first query is still open when the path changes. The model starts a second one instead
    // of waiting, and from then on the first answer is out of date.
    agent.cli = AgentTools::CLI{QStringLiteral("/b/codex"), QStringLiteral("B")};
    f.model.detectApps();
    EXPECT_EQ(agent.queries.size(), 2);
    *agent.releases.at(1) = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.model.controlsCLI().has_value(); }, 2000));
    // The superseded query's late answer, once it has come, changes nothing.
    *agent.releases.at(0) = true;
    // Waits for the count of answers and not for a fixed time, so the checks below run after the
    // late answer has really arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.answered == 2; }, 2000));
    EXPECT_EQ(f.model.controlsCLI(), "/b/codex");
    EXPECT_EQ(f.model.modelControls().keys(), QStringList{"gpt-6-luna"});
}

TEST(ManagerModelLifecycle, ActivationDetectsAgainAndFollowsTheDesktopApplication) {
    Fixture f;
    // The flag is changed before each activation, since the model looks for the desktop
    // application at that moment and keeps the result until the next one.
    f.model.desktop->present = true;
    f.model.applicationActivated();
    EXPECT_EQ(f.model.agent->detections, 1);
    EXPECT_TRUE(f.model.desktopAvailable());
    f.model.desktop->present = false;
    f.model.applicationActivated();
    EXPECT_EQ(f.model.agent->detections, 2);
    EXPECT_FALSE(f.model.desktopAvailable());
    EXPECT_TRUE(f.model.accounts.gates.isEmpty()) << "without a loaded page nothing is read";
}

TEST(ManagerModelLifecycle, TheControllerRereadsTheAccountAfterATurn) {
    Fixture f;
    f.read(account(alice, "¥3.00"));
    f.model.rereadAccount();
    // One gate from the first read and one from the reread, which shows that the controller's call
    // starts an ordinary read.
    ASSERT_EQ(f.model.accounts.gates.size(), 2);
    ASSERT_TRUE(f.model.pendingAccountRead());
    f.model.accounts.answer(account(alice, "¥2.40"));
    drain();
    EXPECT_EQ(f.model.balance(), "¥2.40");
}

TEST(ManagerModelLifecycle, AControllerAttachedLateIsHandedTheAccountShown) {
    Fixture f;
    f.read(account(alice));
    auto log = std::make_shared<QStringList>();
    // Has a log of its own, so the entry below comes from attaching it and not from the read
    // before.
    FakeChat late(log);
    f.model.setChatLifecycle(&late);
    EXPECT_EQ(*log, QStringList{"setAccount:alice"});
    // Detached before the end of the scope: `late` was declared after the fixture and is destroyed
    // first, while the model would still hold its address.
    f.model.setChatLifecycle(nullptr);
}
