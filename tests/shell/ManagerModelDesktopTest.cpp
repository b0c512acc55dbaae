/*
 * Drives the desktop import and the opening of the desktop application through a model whose
 * collaborators are all fakes. A test sets up a Fixture, calls importDesktop, and the question
 * lands in the fake sheet; answering it runs the stored callback, after which the fake
 * configuration records the model name and ends through the event loop. Results are therefore
 * checked after waiting for busy() to clear. What a fake is to return or do has to be set before
 * the question is answered, since the answer starts the work.
 */
#include "AgentFakes.h"
#include "BuildConfig.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

#include <QTest>

// The desktop application's import and opening against fakes of the application, the
// confirmation sheet and the browser, with the credential fakes of the preparation tests.
namespace {

const QString alice = QStringLiteral("alice");
const QString aliceKey = QStringLiteral("sk_alice-0123456789abcdef");
const QString sol = QStringLiteral("gpt-6-sol");
const QString luna = QStringLiteral("gpt-6-luna");
const QString importing = QStringLiteral("正在导入 Codex 桌面版配置…");
const QString unfinished = QStringLiteral("操作未完成，请重试。");

class FakeDesktop : public DesktopOperations {
public:
    // The name is recorded before the first suspension, so a call shows up in `configured` even
    // when its result is a failure. The short sleep makes the coroutine suspend on each call,
    // which returns control to the test while the import is still running. The name is taken by
    // value because a reference might not outlive that suspension.
    QCoro::Task<ManagerResult<void>> configure(QString model) const override {
        configured.append(model);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Polls until the test clears `hold`. A test that leaves it set runs into the ten-second
        // limit of settle().
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        // Runs after the hold and before the result is returned, so a change made here falls
        // between the start of the write and whatever the model checks once it is over.
        if (during)
            during();
        co_return configureResult;
    }
    ManagerResult<void> open() const override {
        ++opens;
        return openResult;
    }

    ManagerResult<void> configureResult;
    ManagerResult<void> openResult;
    std::function<void()> during; // runs while the configuration is written
    // Mutable, like the records below, because the overridden methods are const and still have to
    // note their calls.
    mutable bool hold = false;
    mutable QStringList configured;
    mutable int opens = 0;
};

class FakeConfirmation : public ConfirmationSheet {
public:
    bool canPresent() const override { return presentable; }
    // Nothing is answered here; the callback waits until the test calls answer(). A second
    // question before that would replace the first callback.
    void present(Request request, std::function<void(bool)> done) override {
        requests.append(request);
        pending = std::move(done);
    }
    void answer(bool confirmed) {
        // The callback is moved out and the member cleared before the call, so a callback that
        // presents another question does not have its new `pending` wiped. Answering twice fails
        // the assertion instead of running the callback again.
        auto done = std::move(pending);
        pending = nullptr;
        ASSERT_TRUE(done);
        done(confirmed);
    }

    bool presentable = true;
    QList<Request> requests;
    std::function<void(bool)> pending;
};

class FakeBrowser : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// The using-declarations make two members of ManagerModel callable from the tests, and the
// inherited constructors let the fixture build it straight from the opened settings.
class DesktopModel : public AgentModel {
public:
    using AgentModel::AgentModel;
    using ManagerModel::keychainQuery;
    using ManagerModel::setDesktopAvailable;
};

struct Fixture {
    // Declared before the model, because members are initialised in order and the model's
    // initialiser opens these settings.
    TempSettings settings;
    DesktopModel model{settings.open()};
    FakeDesktop* desktop = nullptr;
    FakeConfirmation* sheet = nullptr;
    FakeBrowser browser;

    Fixture() {
        auto fakeDesktop = std::make_unique<FakeDesktop>();
        // The raw pointer is taken before ownership moves to the model. It stays usable as long as
        // the model keeps this fake.
        desktop = fakeDesktop.get();
        model.setDesktopOperations(std::move(fakeDesktop));
        auto fakeSheet = std::make_unique<FakeConfirmation>();
        sheet = fakeSheet.get();
        model.setConfirmationSheet(std::move(fakeSheet));
        model.setUrlOpener(&browser);
        model.setDesktopAvailable(true);
        model.setAccountName(alice);
        // Both models are allowed for the key, so a test that wants a refusal has to narrow this
        // set itself.
        model.modelList->answer = QSet<QString>{sol, luna};
        model.signedInFor(40, alice, aliceKey);
    }

    void settle() {
        // Runs the event loop until the operation ends and returns at once when none is running. A
        // failed assertion leaves this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !model.busy(); }, 10000));
    }

    // Confirms an import of the selected model and waits for its end.
    void importConfirmed() {
        model.importDesktop();
        // Counts all questions since the fixture was built, so this helper works once per fixture
        // and before any other question.
        ASSERT_EQ(sheet->requests.size(), 1);
        sheet->answer(true);
        settle();
    }
};

} // namespace

TEST(ManagerModelDesktopImport, TheQuestionNamesTheSelectedModelAndCancelDoesNothing) {
    Fixture f;
    // An untouched fixture has sol selected, so finding luna in the text shows that it follows the
    // selection.
    f.model.setSelectedModel(luna);
    f.model.setStatus(QStringLiteral("之前的状态"));
    f.model.importDesktop();
    ASSERT_EQ(f.sheet->requests.size(), 1);
    const ConfirmationSheet::Request& request = f.sheet->requests.first();
    EXPECT_EQ(request.message, QStringLiteral("给 Codex 桌面版导入模型？"));
    EXPECT_EQ(request.informativeText,
              QStringLiteral("Codex 桌面版新对话将默认使用 Zorvel Tamsel 和 gpt-6-luna，模型用量"
                             "计入当前账号。桌面版默认请求可能超过网关审核上限，日常使用请先选管理"
                             "器的 CLI 配置。可在 Codex 的「模型提供方」设置中切回。"));
    EXPECT_EQ(request.confirm, QStringLiteral("导入"));
    EXPECT_EQ(request.cancel, QStringLiteral("取消"));
    EXPECT_FALSE(f.model.busy());

    f.sheet->answer(false);
    // Gives an operation started by mistake some time in the event loop to show itself before the
    // checks.
    QTest::qWait(20);
    EXPECT_FALSE(f.model.busy());
    EXPECT_EQ(f.model.status(), QStringLiteral("之前的状态"));
    EXPECT_TRUE(f.desktop->configured.isEmpty());
    EXPECT_EQ(f.model.keyFetches(), 0);
    // Empty although luna was selected above: selecting a model alone writes no preference, and a
    // cancelled question adds none.
    EXPECT_TRUE(f.model.defaults().allKeys().isEmpty());
}

TEST(ManagerModelDesktopImport, SuccessStoresTheChoiceAndLeavesTheCLIProfileAlone) {
    Fixture f;
    // Values that differ from what this import uses, luna against sol and carol against alice, so
    // that overwriting either of them would be noticed below.
    f.model.setImportedModel(luna);
    f.model.defaults().setValue(ManagerModel::configuredCLIAccountKey, QStringLiteral("carol"));
    // Keeps the import inside configure(), so that the busy state and the progress text can be
    // observed and other operations can be tried meanwhile.
    f.desktop->hold = true;
    f.model.importDesktop();
    f.sheet->answer(true);
    EXPECT_TRUE(f.model.busy());
    EXPECT_EQ(f.model.status(), importing);
    // A second operation while the import runs is dropped without a word.
    f.model.importCodex();
    f.model.importDesktop();
    EXPECT_EQ(f.sheet->requests.size(), 1);
    f.desktop->hold = false;
    f.settle();

    // A single entry: the second importDesktop neither asked nor was queued for later. The empty
    // `prepared` list below says the same for importCodex.
    EXPECT_EQ(f.desktop->configured, QStringList{sol});
    EXPECT_TRUE(f.model.profile->prepared.isEmpty());
    EXPECT_EQ(f.model.status(),
              QStringLiteral("已导入 gpt-6-sol。请重启 Codex 桌面版并新建对话。"));
    EXPECT_EQ(f.model.defaults().value(ManagerModel::selectedModelKey).toString(), sol);
    EXPECT_EQ(f.model.defaults().value(ManagerModel::configuredAccountKey).toString(), alice);
    EXPECT_EQ(f.model.defaults().value(ManagerModel::configuredCLIAccountKey).toString(),
              QStringLiteral("carol"));
    EXPECT_EQ(f.model.importedModel(), luna);
    // The key the desktop application will read is in the keyring.
    const FakeKeyring::Item* item = f.model.keyringFake->item(DesktopModel::keychainQuery());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->secret, aliceKey.toUtf8());
}

TEST(ManagerModelDesktopImport, TheModelIsTheOneSelectedWhenTheQuestionWasAsked) {
    Fixture f;
    // The question is asked with luna, then the selection moves to sol before the answer. Both the
    // configuration and the stored preference must hold luna, the model the user read and agreed
    // to.
    f.model.setSelectedModel(luna);
    f.model.importDesktop();
    f.model.setSelectedModel(sol);
    f.sheet->answer(true);
    f.settle();
    EXPECT_EQ(f.desktop->configured, QStringList{luna});
    EXPECT_EQ(f.model.defaults().value(ManagerModel::selectedModelKey).toString(), luna);
}

TEST(ManagerModelDesktopImport, FailuresEndAsTheirSentenceAndStoreNothing) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> arrange;
        QString status;
        // Tells where the import stopped: false when it failed before configure() was called, true
        // when configure() itself failed or a later check did.
        bool configured;
        bool portal;
    };
    const Case cases[] = {
        {"the importer's sentence",
         [](Fixture& f) {
             f.desktop->configureResult =
                 ManagerFailure::passedOn(QStringLiteral("无法验证官方 Codex 桌面应用的签名。"));
         },
         QStringLiteral("无法验证官方 Codex 桌面应用的签名。"), true, false},
        {"no description",
         [](Fixture& f) { f.desktop->configureResult = ManagerFailure::passedOn(QString()); },
         unfinished, true, false},
        {"the key may not use the model",
         [](Fixture& f) { f.model.modelList->answer = QSet<QString>{luna}; },
         ManagerError(ManagerError::modelUnavailable).message(), false, false},
        {"signed out at the portal",
         [](Fixture& f) {
             // Drops the answers the fixture queued for a signed-in account, so that the sign-in
             // failure is the next one given.
             f.model.CredentialModel::portal.answers.clear();
             f.model.CredentialModel::portal.fails(ManagerError::signIn);
         },
         ManagerError(ManagerError::signIn).message(), false, true},
        {"another account while the configuration was written",
         [](Fixture& f) {
             // The account is switched inside configure(), which then succeeds. The import still
             // fails, so the account must be compared again after the write and before anything is
             // stored.
             f.desktop->during = [&f] { f.model.setAccountName(QStringLiteral("bob")); };
         },
         ManagerError(ManagerError::accountChanged).message(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.arrange(f);
        // Compared with a starting count, so portal displays from the set-up do not matter.
        const int shown = f.model.portalShown;
        f.importConfirmed();
        EXPECT_EQ(f.model.status(), c.status);
        EXPECT_EQ(!f.desktop->configured.isEmpty(), c.configured);
        EXPECT_EQ(f.model.portalShown > shown, c.portal);
        EXPECT_FALSE(f.model.busy());
        // Holds for the account switch too, where the configuration was already written: the
        // preferences are stored last or not at all.
        for (const QString& key :
             {ManagerModel::configuredAccountKey, ManagerModel::configuredCLIAccountKey,
              ManagerModel::selectedModelKey})
            EXPECT_FALSE(f.model.defaults().contains(key)) << key.toStdString();
    }
}

TEST(ManagerModelDesktopImport, NoQuestionWhileBusyWithoutAnAccountOrWhileASheetIsShown) {
    {
        Fixture f;
        f.model.setBusy(true);
        f.model.importDesktop();
        EXPECT_TRUE(f.sheet->requests.isEmpty());
    }
    {
        Fixture f;
        f.model.clearAccount();
        // Counted after the account was cleared, so that just the effect of importDesktop is
        // measured.
        const int shown = f.model.portalShown;
        f.model.importDesktop();
        EXPECT_TRUE(f.sheet->requests.isEmpty());
        EXPECT_GT(f.model.portalShown, shown);
    }
    {
        Fixture f;
        // A sheet that cannot be presented ends the import before the model becomes busy;
        // otherwise it would stay busy with no answer to come.
        f.sheet->presentable = false;
        f.model.importDesktop();
        EXPECT_TRUE(f.sheet->requests.isEmpty());
        EXPECT_FALSE(f.model.busy());
    }
}

TEST(ManagerModelDesktop, WithoutTheApplicationBothOpenThePublicPageAndChangeNothing) {
    Fixture f;
    f.model.setDesktopAvailable(false);
    f.model.setStatus(QStringLiteral("之前的状态"));
    f.model.importDesktop();
    f.model.openDesktop();
    // Two equal entries, one from each call. The import does not even ask its question when the
    // application is absent.
    EXPECT_EQ(f.browser.opened, (QList<QUrl>{BuildConfig::agentPage(), BuildConfig::agentPage()}));
    EXPECT_TRUE(f.sheet->requests.isEmpty());
    EXPECT_EQ(f.desktop->opens, 0);
    EXPECT_FALSE(f.model.busy());
    EXPECT_EQ(f.model.status(), QStringLiteral("之前的状态"));
    EXPECT_TRUE(f.model.defaults().allKeys().isEmpty());
}

TEST(ManagerModelDesktop, OpeningShowsOnlyAFailure) {
    struct Case {
        const char* name;
        ManagerResult<void> result;
        QString status;
    };
    const Case cases[] = {
        {"opened", ManagerResult<void>(), QStringLiteral("之前的状态")},
        {"its sentence", ManagerFailure::passedOn(QStringLiteral("无法打开 Codex 桌面应用。")),
         QStringLiteral("无法打开 Codex 桌面应用。")},
        {"no description", ManagerFailure::passedOn(QString()),
         QStringLiteral("未能打开 Codex 桌面版。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.desktop->openResult = c.result;
        // An earlier text makes a successful opening visible as no change at all, while both
        // failures must replace it.
        f.model.setStatus(QStringLiteral("之前的状态"));
        // Opening is no operation of its own: it goes ahead while another one runs.
        f.model.setBusy(true);
        f.model.openDesktop();
        EXPECT_EQ(f.desktop->opens, 1);
        EXPECT_EQ(f.model.status(), c.status);
        EXPECT_TRUE(f.browser.opened.isEmpty());
    }
}
