/*
 * Checks which operation the composer's main button offers and that pressing it runs that
 * operation. The table cases pass a hand-made Situation to choose() and compare the variant, with
 * no window involved. The screen cases use the real model and chat from the fixture: changing
 * their state must update the button at once, and the fixture's counters and prepared folder
 * choice stand in for installing, sending and picking a folder.
 */
#include "ComposerFixture.h"
#include "PrimaryAction.h"
#include "PrimaryActionButton.h"

using PrimaryAction::Kind;
using PrimaryAction::Situation;
using State = ManagerModel::AccountState;

namespace {

// Signed in, CLI installed, a folder, a draft and a model: everything send needs.
Situation sendable() {
    Situation s;
    s.account = State::signedIn;
    s.installed = true;
    s.folder = true;
    s.draft = QStringLiteral("整理报表");
    s.models = true;
    return s;
}

// Starts from a situation in which send is enabled, so a row states only what differs and its
// result can be traced to those changes.
template <typename Change> Situation with(Change change) {
    Situation s = sendable();
    change(s);
    return s;
}

} // namespace

// The order tested is running, checking, unavailable, signed out, CLI missing, folder missing,
// then send. Rows that break several conditions at once fix this order: the signed-out row also
// lacks the CLI and a folder, yet must give signIn. Moving a condition in choose() changes which
// of them wins.
TEST(PrimaryAction, FirstConditionThatHoldsDecidesTheVariant) {
    struct Case {
        const char* name;
        Situation situation;
        Kind kind;
        QString title;
        QString symbol;
        bool enabled;
    };
    const QList<Case> cases = {
        {"running while signed out still stops", with([](Situation& s) {
             s.running = true;
             s.account = State::signedOut;
             s.busy = true;
         }),
         Kind::stop, "停止", "stop.fill", true},
        {"checking in quick mode", with([](Situation& s) {
             s.account = State::checking;
             s.quickMode = true;
         }),
         Kind::checking, "正在确认账号…", "arrow.clockwise", false},
        {"unreachable account while busy", with([](Situation& s) {
             // Busy disables install and send but not refresh, so an unreachable account can still
             // be retried.
             s.account = State::unavailable;
             s.busy = true;
         }),
         Kind::refresh, "刷新账号", "arrow.clockwise", true},
        {"signed out hides install and folder", with([](Situation& s) {
             s.account = State::signedOut;
             s.installed = false;
             s.folder = false;
         }),
         Kind::signIn, "登录账号", "arrow.right", true},
        {"project mode without the CLI", with([](Situation& s) { s.installed = false; }),
         Kind::install, "安装 Codex CLI", "arrow.down.to.line", true},
        {"install is disabled while busy", with([](Situation& s) {
             s.installed = false;
             s.busy = true;
         }),
         Kind::install, "安装 Codex CLI", "arrow.down.to.line", false},
        {"project mode without a folder, even while busy", with([](Situation& s) {
             // Choosing a folder stays possible during other work, unlike installing.
             s.folder = false;
             s.busy = true;
         }),
         Kind::chooseProject, "选择项目", "folder", true},
        {"quick mode without CLI or folder sends", with([](Situation& s) {
             // Quick mode skips both the CLI and the folder check; the same two values in project
             // mode would give install.
             s.quickMode = true;
             s.installed = false;
             s.folder = false;
         }),
         Kind::send, "发送", "arrow.up", true},
        {"window tool without target", with([](Situation& s) {
             // A tool also skips those two checks, but the missing target disables send even
             // though the draft is filled.
             s.tool = true;
             s.installed = false;
             s.folder = false;
         }),
         Kind::send, "发送", "arrow.up", false},
        {"window tool with its target", with([](Situation& s) {
             s.tool = true;
             s.toolTarget = true;
             s.installed = false;
         }),
         Kind::send, "发送", "arrow.up", true},
        {"blank draft", with([](Situation& s) { s.draft = QStringLiteral("  \n\t "); }), Kind::send,
         "发送", "arrow.up", false},
        {"an attachment alone", with([](Situation& s) {
             // An attachment makes up for an empty draft.
             s.draft.clear();
             s.attachments = true;
         }),
         Kind::send, "发送", "arrow.up", true},
        {"no model allowed", with([](Situation& s) { s.models = false; }), Kind::send, "发送",
         "arrow.up", false},
        {"busy", with([](Situation& s) { s.busy = true; }), Kind::send, "发送", "arrow.up", false},
        {"slash command", with([](Situation& s) { s.nativeComposer = true; }), Kind::send,
         "进入原生输入", "arrow.up", true},
    };
    for (const Case& c : cases) {
        const PrimaryAction::Variant v = PrimaryAction::choose(c.situation);
        EXPECT_EQ(v.kind, c.kind) << c.name;
        EXPECT_EQ(v.title, c.title) << c.name;
        EXPECT_EQ(v.symbol, c.symbol) << c.name;
        EXPECT_EQ(v.enabled, c.enabled) << c.name;
    }
}

using PrimaryActionScreen = ComposerFixture;

TEST_F(PrimaryActionScreen, SlashCommandDraftEntersTheNativeSessionAndAPathDoesNot) {
    ready();
    struct Case {
        QString draft;
        bool quick;
        QString title;
    };
    // A command may follow leading blanks and ends at a line break, as in "  /review\n细节". The
    // second slash in "/usr/bin" marks a path, which is sent as ordinary text, and quick mode
    // sends even a command that way.
    const QList<Case> cases = {
        {QStringLiteral("/model x"), false, QStringLiteral("进入原生输入")},
        {QStringLiteral("  /review\n细节"), false, QStringLiteral("进入原生输入")},
        {QStringLiteral("/usr/bin x"), false, QStringLiteral("发送")},
        {QStringLiteral("/model x"), true, QStringLiteral("发送")},
    };
    for (const Case& c : cases) {
        // Set for each row, so that the mode of one row can't carry over to the next.
        chat.setQuickMode(c.quick);
        chat.setDraft(c.draft);
        const PrimaryAction::Variant v =
            PrimaryAction::choose(PrimaryAction::situation(model, chat));
        // Native input is not a kind of its own: only the title tells it from a normal send.
        EXPECT_EQ(v.kind, Kind::send) << c.draft.toStdString();
        EXPECT_EQ(v.title, c.title) << c.draft.toStdString();
        EXPECT_TRUE(v.enabled) << c.draft.toStdString();
    }
}

TEST_F(PrimaryActionScreen, ButtonFollowsTheModelsAndCallsTheVariantsOperation) {
    // ready() is not called here, because the test passes through the earlier variants one by one.
    ChatView& v = show();
    PrimaryActionButton* button = controls().primaryAction();
    EXPECT_EQ(button->variant().kind, Kind::checking);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->toolTip().isEmpty());

    model.setAccountState(ManagerModel::AccountState::signedIn);
    EXPECT_EQ(button->variant().kind, Kind::install);
    // The model's one install, with its progress; a second press meanwhile starts nothing.
    holdInstall = true;
    button->click();
    // The counting installer increments before it first suspends, so the count is already there
    // when click() returns.
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.status(), QStringLiteral("正在下载并核验官方 Codex CLI…"));
    EXPECT_FALSE(button->isEnabled());
    button->click();
    // click() on a disabled button does nothing, so calling the model directly is what tests its
    // own guard against a second install.
    model.installCodex();
    EXPECT_EQ(installs, 1);
    holdInstall = false;
    // The held install resumes on a timer and needs the event loop, which qWaitFor runs.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !model.busy(); }));

    // The counting installer ends with a cancelled result, so the installed state has to be set by
    // hand.
    model.setIsInstalled(true);
    EXPECT_EQ(button->variant().kind, Kind::chooseProject);
    panels.answer = {QUrl::fromLocalFile(dir.path())};
    // The panel answers inside open(), so the folder is set by the time click() returns.
    button->click();
    ASSERT_EQ(panels.requests.size(), 1);
    EXPECT_EQ(panels.requests.first().confirm, "选择项目");
    EXPECT_EQ(chat.folder(), QUrl::fromLocalFile(dir.path()));

    // A draft of only spaces and a newline: send, disabled, at half opacity.
    chat.setDraft(QStringLiteral("  \n"));
    EXPECT_EQ(button->variant().kind, Kind::send);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "发送任务（Ctrl+↩）");
    chat.setDraft(QStringLiteral("整理报表"));
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(sent, 1);

    // The counted hook starts no turn, so the running state is set through the probe.
    ManagerChatProbe::setRunning(chat, true);
    EXPECT_EQ(button->variant().kind, Kind::stop);
    EXPECT_EQ(button->accessibleName(), "停止");
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_EQ(sent, 1);
    (void)v;
}

TEST_F(PrimaryActionScreen, DisabledSendIsDrawnAtHalfOpacity) {
    ready();
    ChatView& v = show();
    PrimaryActionButton* button = controls().primaryAction();
    // The point has to hit the pill's fill, not its symbol or title, since it is compared with the
    // exact accent colour.
    const QPoint middleOfPill(6, button->height() / 2);
    // Drawn alone on a transparent image, so the pixel is the button's own paint.
    auto pill = [&] {
        QImage image(button->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Passing only DrawChildren leaves out the window background, which would otherwise make
        // the pixel opaque and hide the button's opacity.
        button->render(&image, {}, {}, QWidget::DrawChildren);
        return image.pixelColor(middleOfPill);
    };
    chat.setDraft(QStringLiteral("x"));
    const QColor full = pill();
    chat.setDraft(QString());
    const QColor half = pill();
    // rgb() ignores alpha, so this compares the colour alone.
    EXPECT_EQ(full.rgb(), ChatColors::accent().rgb());
    // Eight-bit alpha can't hold exactly 0.5; 127 gives 0.498 and 128 gives 0.502.
    EXPECT_NEAR(half.alphaF(), 0.5, 0.02);
    EXPECT_EQ(button->height(), PrimaryActionButton::pillHeight);
    (void)v;
}
