// Sending: the checks in their order, each ending the call with its own effect, and the state
// a sent request leaves before its turn has started.

#include "TurnFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Put into the status before send(). A row that still finds it proves the status was left alone,
// which an empty text could not tell from a cleared one.
const QString marker = QStringLiteral("旧状态");
const QString targetMessage = QStringLiteral("请先选择一个正在运行的目标应用。");
const QString attachmentMessage =
    QStringLiteral("窗口任务使用所选应用，请移除文件附件或单独发送文件任务。");
const QString accessibilityMessage =
    QStringLiteral("请在系统设置 → 辅助功能中开启无障碍支持，然后重新发送。");
const QString movedMessage = QStringLiteral("项目文件夹已移动，请重新选择。");

const RunningApplication editor{4242, QStringLiteral("gedit"), QStringLiteral("文本编辑器")};
// Leaves the optional third value empty, so the last test also covers a target without one.
const RunningApplication terminal{4343, QStringLiteral("xterm"), std::nullopt};

// What one call of send() did.
struct Effect {
    // The defaults describe a call that changed nothing: the status is still the marker and the
    // counters are zero. A row states how it differs from that.
    QString status = marker;
    bool started = false;
    int portalAsks = 0;
    int installs = 0;
    int panels = 0;
    int nativeOpens = 0;
    int trustChecks = 0;
    // Compares all fields, so a row also fails on an effect it did not name, such as a panel
    // opened along with a message.
    bool operator==(const Effect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Effect& e) {
    // With this operator a failed comparison prints both effects field by field.
    return out << "{status \"" << e.status.toStdString() << "\", started " << e.started
               << ", portal " << e.portalAsks << ", installs " << e.installs << ", panels "
               << e.panels << ", native " << e.nativeOpens << ", trust " << e.trustChecks << '}';
}

// A world where a project task would be sent: alice signed in, the CLI installed, a project
// chosen, a request typed. Each row changes what it needs.
struct SendWorld : TurnWorld {
    SendWorld() {
        chooseProject();
        window.running = {editor, terminal};
        chat.setDraft(QStringLiteral("请修复登录错误"));
        // Set last, because the steps above may change the status themselves.
        ManagerChatProbe::setStatus(chat, marker);
    }
    QUrl file() {
        const QString path = root + QStringLiteral("/notes.txt");
        write(path, "笔记");
        return QUrl::fromLocalFile(path);
    }
    void windowTask(std::optional<RunningApplication> target = editor) {
        chat.selectTool(AppTool::Kind::computer);
        // Set without looking at the running list, so a row can pass an application that has quit,
        // or none.
        chat.setToolTarget(target);
        // Only the checks of sending count here; choosing the tool has its own test.
        window.trustChecks.clear();
        // Choosing a tool with accessibility off writes its own message, so the marker is put back
        // before send().
        ManagerChatProbe::setStatus(chat, marker);
    }
    void signOut() {
        // The model and the controller hold the account separately, and both have to forget it.
        // The draft is typed again so that an empty composer cannot be what stops send().
        model.setAccountName(std::nullopt);
        chat.setAccount(std::nullopt);
        chat.setDraft(QStringLiteral("请修复登录错误"));
        ManagerChatProbe::setStatus(chat, marker);
    }
    Effect effect() const {
        Effect e;
        e.status = chat.status();
        // Running alone is not enough: a row that called beginTurn() is running too, but has no
        // pending prompt.
        e.started = chat.running() && chat.pendingPrompt().has_value();
        e.portalAsks = model.portalShown;
        e.installs = native.installs;
        // The constructor's chooseProject() has already opened one panel, so two recorded requests
        // give 1 here.
        e.panels = int(panels.requests.size()) - 1; // the project's own choice does not count
        e.nativeOpens = int(native.opened.size());
        e.trustChecks = int(window.trustChecks.size());
        return e;
    }
};

Effect status(const QString& text, int trustChecks = 0) {
    Effect e;
    e.status = text;
    e.trustChecks = trustChecks;
    return e;
}
Effect started() {
    Effect e;
    // A request that goes out clears the status, so the marker must be gone.
    e.status = QString();
    e.started = true;
    return e;
}
Effect nativeOpened() {
    Effect e;
    e.status = QString();
    e.nativeOpens = 1;
    return e;
}
Effect startedWindowTask() {
    Effect e = started();
    // Sending to a window asks about accessibility once, even when it is already on.
    e.trustChecks = 1;
    return e;
}

} // namespace

// Each row changes a world that is ready to send. Some rows break two things at once, and the
// expected message shows which check comes first.
TEST(ManagerChatSend, ChecksRunInTheirOrderAndTheFirstThatAppliesEndsTheCall) {
    struct Row {
        const char* name;
        std::function<void(SendWorld&)> arrange;
        Effect expected;
    };
    const auto running = [](SendWorld& w) { ManagerChatProbe::beginTurn(w.chat, alice); };
    // Builds the expected effect with a single counter at 1. For example, one(&Effect::portalAsks)
    // means one portal request, with the marker still in the status.
    const auto one = [](int Effect::*field) {
        Effect e;
        e.*field = 1;
        return e;
    };
    const Row rows[] = {
        {"a window task without a target is reported even while a turn runs",
         [&](SendWorld& w) {
             // Two obstacles at once, a running turn and a missing target. The target message
             // wins, so that check comes before the silent refusal of a running turn.
             running(w);
             w.windowTask(std::nullopt);
         },
         status(targetMessage)},
        {"a target that has quit is no longer a candidate",
         [](SendWorld& w) {
             // The editor is still set as the target but is no longer in the running list, which
             // counts the same as no target.
             w.window.running = {terminal};
             w.windowTask(editor);
         },
         status(targetMessage)},
        {"attachments are reported before the accessibility check",
         [](SendWorld& w) {
             // Attached before the tool is chosen. Accessibility is off as well, yet zero trust
             // checks are expected, so the attachment check has to end the call first.
             ASSERT_TRUE(w.chat.attach({w.file()}));
             w.window.trust = false;
             w.windowTask();
         },
         status(attachmentMessage)},
        {"without accessibility the system is asked to prompt",
         [](SendWorld& w) {
             w.window.trust = false;
             w.windowTask();
         },
         status(accessibilityMessage, 1)},
        {"a running turn refuses silently", running, Effect()},
        {"a busy model refuses silently", [](SendWorld& w) { w.model.setBusy(true); }, Effect()},
        {"blanks and line breaks are no request",
         [](SendWorld& w) { w.chat.setDraft(QStringLiteral(" \n\t\n ")); }, Effect()},
        {"signed out, the portal opens and nothing else changes", [](SendWorld& w) { w.signOut(); },
         one(&Effect::portalAsks)},
        {"another account on the portal opens it too",
         [](SendWorld& w) { w.model.setAccountName(QStringLiteral("bob")); },
         one(&Effect::portalAsks)},
        {"a slash command in project mode opens the native session",
         [](SendWorld& w) { w.chat.setDraft(QStringLiteral("  /model")); }, nativeOpened()},
        {"without a CLI a project task starts the installation",
         [](SendWorld& w) { w.model.setIsInstalled(false); }, one(&Effect::installs)},
        {"without a folder a project task asks for one",
         [](SendWorld& w) {
             // Signing out forgets the folder; signing in again keeps that.
             w.chat.setAccount(std::nullopt);
             // The same account returns, but the chosen folder does not, so the folder is the one
             // thing a project task still lacks.
             w.chat.setAccount(alice);
             w.chat.setDraft(QStringLiteral("请修复登录错误"));
             ManagerChatProbe::setStatus(w.chat, marker);
         },
         one(&Effect::panels)},
        {"a folder that has gone is reported",
         [](SendWorld& w) { ASSERT_TRUE(QDir(w.project()).removeRecursively()); },
         status(movedMessage)},
        {"a project task is sent", [](SendWorld&) {}, started()},
        {"an empty request with an attachment is sent",
         [](SendWorld& w) {
             // Differs from the row with blanks by the attachment alone, which is enough to make a
             // request.
             w.chat.setDraft(QString());
             ASSERT_TRUE(w.chat.attach({w.file()}));
         },
         started()},
        {"a slash command in quick mode is a request",
         [](SendWorld& w) {
             w.chat.setQuickMode(true);
             // The same text opens the native session in the project mode row above.
             w.chat.setDraft(QStringLiteral("  /model"));
         },
         started()},
        {"a window task needs no CLI and never looks at the folder",
         [](SendWorld& w) {
             // The missing CLI and the deleted folder would each end a project task. Starting with
             // one trust check shows that a window task reaches neither of those checks.
             w.model.setIsInstalled(false);
             ASSERT_TRUE(QDir(w.project()).removeRecursively());
             w.windowTask();
         },
         startedWindowTask()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so counters, files and a running turn do not carry over.
        SendWorld world;
        row.arrange(world);
        // A failed ASSERT inside a row's lambda leaves just that lambda, so the test has to stop
        // here itself.
        if (::testing::Test::HasFatalFailure())
            return;
        // Read after arrange, because rows may replace the draft. It is compared again below when
        // the request was refused.
        const QString draft = world.chat.draft();
        world.chat.send();
        const Effect effect = world.effect();
        EXPECT_EQ(effect, row.expected);
        if (!effect.started) {
            EXPECT_EQ(world.chat.draft(), draft) << "a refused request stays in the composer";
        }
    }
}

TEST(ManagerChatSend, ChoosingAWindowToolWithAccessibilityOffSwitchesItOn) {
    struct Row {
        const char* name;
        bool trusted;
        bool promptSwitchesOn;
        std::optional<AppTool> tool;
        QString status;
        // The recorded arguments in order. {false, true} is a plain check followed by one that may
        // prompt; {false} stops after the first because accessibility is already on.
        QList<bool> checks;
    };
    const QString restart = QStringLiteral("已开启无障碍支持。请重新打开目标应用，再选择它。");
    const Row rows[] = {
        {"off: switched on, and earlier applications must be opened again",
         false,
         true,
         AppTool::Kind::computer,
         restart,
         {false, true}},
        {"off and it cannot be switched on",
         false,
         false,
         AppTool::Kind::browser,
         accessibilityMessage,
         {false, true}},
        {"already on: nothing to say", true, true, AppTool::Kind::computer, marker, {false}},
        {"no tool chosen: nothing is asked", false, true, std::nullopt, marker, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld world;
        // Both switches are set before the tool is chosen, since choosing it is what runs the
        // checks.
        world.window.trust = row.trusted;
        world.window.promptSwitchesOn = row.promptSwitchesOn;
        world.chat.selectTool(row.tool);
        EXPECT_EQ(world.chat.status(), row.status);
        EXPECT_EQ(world.window.trustChecks, row.checks);
        // The tool stays chosen even in the row where accessibility could not be switched on.
        EXPECT_EQ(world.chat.tool(), row.tool);
    }
}

TEST_F(TurnFixture, ASentRequestShowsAtOnceAndEmptiesTheComposer) {
    chooseProject();
    window.running = {editor};
    chat.setQuickMode(true);
    chat.selectTool(AppTool::Kind::computer);
    // The terminal is not in the running list yet. It is there by the time of send(), which goes
    // by the list as it stands then.
    chat.setToolTarget(terminal);
    window.running = {terminal};
    chat.setAllowToolActions(true);
    chat.setDraft(QStringLiteral("  点击“确定”\n"));
    // Holds the turn's account check, so the turn stays at its first step while the state left by
    // send() is examined.
    model.accounts.hold = true;

    chat.send();
    ASSERT_TRUE(chat.running());
    ASSERT_TRUE(chat.pendingPrompt());
    // The prompt is already shown as the last message although no thread exists yet, as the empty
    // list further down confirms.
    EXPECT_EQ(chat.messages().last(), *chat.pendingPrompt());
    EXPECT_EQ(chat.pendingPrompt()->role, ChatEntry::Role::user);
    // The outer blanks and the line break are trimmed, and the tool's mention is put in front.
    EXPECT_EQ(chat.pendingPrompt()->text, QStringLiteral("@电脑（所选应用） 点击“确定”"));
    EXPECT_EQ(chat.draft(), QString());
    // Permission to act covers one request and is taken back, while the tool and its target stay
    // for the next one.
    EXPECT_FALSE(chat.allowToolActions());
    EXPECT_EQ(chat.tool(), AppTool(AppTool::Kind::computer));
    EXPECT_EQ(chat.toolTarget(), terminal);
    EXPECT_EQ(chat.progress(), ChatProgress(ChatProgress::Kind::account));
    EXPECT_TRUE(chat.startedAt());
    EXPECT_EQ(chat.status(), QString());
    EXPECT_TRUE(model.accounts.calls.isEmpty()) << "the turn starts after send() has returned";

    chat.send();
    EXPECT_EQ(window.tasks.size(), 0);
    EXPECT_TRUE(chat.threads().isEmpty()) << "a second send while one runs does nothing";
    // Stopped before the held account check is released, so the turn is already cancelled when it
    // moves on. Without the release it would stay held and finished() would have nothing to wait
    // for.
    chat.stop();
    model.accounts.releaseAll();
    ASSERT_TRUE(finished());
}
