/*
 * Drives the window tools against a real target application in another process and checks both the
 * text the tools return and what the target itself prints. The fixture's start() must come first,
 * because it launches the target and builds the tools on it. A test then usually reads a listing,
 * picks an element's identifier out of it with idOf(), and passes that identifier to an action. An
 * action that can be done puts a question to the scripted confirmation, whose answer arrives later
 * from the event loop while call() waits. The last test needs no target and points the tools at
 * the test process instead.
 */
#include "WindowTargetApp.h"
#include "WindowTools.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTimer>

#include <unistd.h>

namespace {

// Answers every question from the event loop, as a dialog would, after `decide` has looked at it.
class ScriptedConfirmation : public ActionConfirmation {
public:
    // The question is recorded at once, but `decide` runs only on a later turn of the event loop,
    // so a test can use it to change the target or cancel while the tool is waiting. The question
    // is captured by copy because the reference need not outlive this call; `this` is captured
    // too, so the object must outlive a pending answer.
    void ask(const ActionQuestion& question, std::function<void(bool)> answer) override {
        asked.append(question);
        QTimer::singleShot(0, [this, question, answer] { answer(decide(question)); });
    }

    QList<ActionQuestion> asked;
    // Approves by default. A test that wants something else replaces it before the call that asks.
    std::function<bool(const ActionQuestion&)> decide = [](const ActionQuestion&) { return true; };
};

// Flattens a result into one string so tests can compare it with EXPECT_EQ. The prefixes keep the
// three endings apart: a plain answer has none, a stop gives "(cancelled)", and another error
// gives "(failure) " and its description.
QString outcome(const WindowTools::Result& result) {
    if (const QString* text = std::get_if<QString>(&result))
        return *text;
    const QuickError& error = std::get<QuickError>(result);
    return error.isCancelled() ? QStringLiteral("(cancelled)")
                               : QStringLiteral("(failure) ") + error.description();
}

class WindowToolsPeer : public ::testing::Test {
protected:
    // Call through ASSERT_NO_FATAL_FAILURE.
    void start(QStringList arguments = {}) {
        target = std::make_unique<WindowTargetApp>(std::move(arguments));
        QString problem;
        // A failed ASSERT leaves only this function, with `tools` still null. That is why callers
        // need ASSERT_NO_FATAL_FAILURE: without it the test would go on and call through the null
        // pointer.
        ASSERT_TRUE(target->start(&problem)) << problem.toStdString();
        tools = std::make_unique<WindowTools>(target->application(), QStringLiteral("目标应用"),
                                              confirmation);
    }

    QString call(const QString& name, const QMap<QString, QString>& args = {},
                 CancelToken cancel = {}) {
        std::optional<WindowTools::Result> result;
        auto task = tools->call(name, args, cancel);
        auto done = task.then([&result](WindowTools::Result value) { result = value; });
        // EXPECT rather than ASSERT, since ASSERT's bare return does not compile in a function
        // that returns a value. After a timeout the caller gets an empty string.
        EXPECT_TRUE(waitUntil([&result] { return result.has_value(); }, 30000))
            << "the tool call never ended";
        return result ? outcome(*result) : QString();
    }

    // The identifier the listing gave the element with this role and label.
    static QString idOf(const QString& listing, const QString& role, const QString& label) {
        // Matches one whole listing line: for role "AXButton" and label "发送报告", the line "1.3
        // AXButton 发送报告" yields "1.3". The label is escaped so its punctuation is taken literally,
        // and the multiline option lets ^ and $ match at line breaks. With no match the result is
        // empty, which the tests check before using it; with duplicates the first one wins.
        const QRegularExpression line(QStringLiteral("^(\\d+\\.\\d+) ") +
                                          QRegularExpression::escape(role + u' ' + label) +
                                          QStringLiteral("$"),
                                      QRegularExpression::MultilineOption);
        return line.match(listing).captured(1);
    }

    // Whether the target printed `line` within a short while.
    bool targetSays(const QString& line, int ms = 3000) { return target->waitForLine(line, ms); }

    // Declared first, so destroyed last: the tools go before the target, and both before the
    // object that answers their questions.
    ScriptedConfirmation confirmation;
    std::unique_ptr<WindowTargetApp> target;
    std::unique_ptr<WindowTools> tools;
};

TEST_F(WindowToolsPeer, ListingStartsWithTheWindowAndNeverReadsThePassword) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString listing = call(QStringLiteral("inspect_window"));
    const QStringList lines = listing.split(u'\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("1.1 AXWindow 目标窗口")) << listing.toStdString();
    EXPECT_FALSE(idOf(listing, "AXButton", QStringLiteral("发送报告")).isEmpty())
        << listing.toStdString();
    EXPECT_FALSE(idOf(listing, "AXTextField", QStringLiteral("初始文字")).isEmpty());
    EXPECT_FALSE(idOf(listing, "AXCheckBox", QStringLiteral("记住我")).isEmpty());
    EXPECT_FALSE(idOf(listing, "label", QStringLiteral("状态：空闲")).isEmpty());
    // The value keeps its line break, so this single element takes up two lines of the listing.
    EXPECT_TRUE(listing.contains(QStringLiteral(" AXTextArea 第一行\n第二行")))
        << listing.toStdString();
    EXPECT_FALSE(listing.contains(QStringLiteral("secret-pass-123")));
    EXPECT_FALSE(listing.contains(QStringLiteral("password")));
    EXPECT_FALSE(listing.contains(QStringLiteral("（仅显示部分窗口元素）")));
    // Reading needs no approval; only actions are put to the user.
    EXPECT_TRUE(confirmation.asked.isEmpty());

    // Every listing is a new generation of identifiers.
    const QString again = call(QStringLiteral("inspect_window"));
    // The part before the dot is the generation and the part after it the element, so the window
    // goes from 1.1 to 2.1.
    EXPECT_TRUE(again.startsWith(QStringLiteral("2.1 AXWindow 目标窗口"))) << again.toStdString();
    EXPECT_EQ(tools->generation(), 2);
}

TEST_F(WindowToolsPeer, ApprovedClickIsDoneOnceAndItsIdentifierIsThenStale) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString listing = call(QStringLiteral("inspect_window"));
    const QString button = idOf(listing, "AXButton", QStringLiteral("发送报告"));
    ASSERT_FALSE(button.isEmpty()) << listing.toStdString();

    EXPECT_EQ(call(QStringLiteral("click_control"), {{"id", button}}),
              QStringLiteral("已操作，请重新读取窗口验证结果。"));
    ASSERT_EQ(confirmation.asked.size(), 1);
    // A click has no text to show, so the question's last part is empty; replacing text fills it
    // with the new text.
    EXPECT_EQ(confirmation.asked.first(),
              (ActionQuestion{QStringLiteral("允许点击这个控件？"),
                              QStringLiteral("目标应用 · AXButton 发送报告"), std::nullopt}));
    // The target's own output shows that the click arrived, which the tool's reply alone would
    // not.
    EXPECT_TRUE(targetSays(QStringLiteral("clicked 发送报告")));

    // No new listing was read in between, so it is the completed click itself that made the
    // identifier stale.
    EXPECT_EQ(call(QStringLiteral("click_control"), {{"id", button}}),
              QStringLiteral("目标已变化，请重新读取窗口。"));
    EXPECT_EQ(confirmation.asked.size(), 1) << "a stale identifier is never put to the user";
    EXPECT_EQ(target->lines().count(QStringLiteral("clicked 发送报告")), 1);

    // The next listing reads what the click changed.
    EXPECT_FALSE(
        idOf(call(QStringLiteral("inspect_window")), "label", QStringLiteral("状态：已点击"))
            .isEmpty());
}

TEST_F(WindowToolsPeer, ApprovedTextReplacesTheFieldsWholeText) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString listing = call(QStringLiteral("inspect_window"));
    const QString field = idOf(listing, "AXTextField", QStringLiteral("初始文字"));
    ASSERT_FALSE(field.isEmpty()) << listing.toStdString();

    EXPECT_EQ(
        call(QStringLiteral("set_text"), {{"id", field}, {"text", QStringLiteral("新的文字")}}),
        QStringLiteral("已操作，请重新读取窗口验证结果。"));
    ASSERT_EQ(confirmation.asked.size(), 1);
    // The user sees the field under its old text together with the full replacement.
    EXPECT_EQ(confirmation.asked.first(),
              (ActionQuestion{QStringLiteral("允许替换这个输入框的内容？"),
                              QStringLiteral("目标应用 · AXTextField 初始文字"),
                              QStringLiteral("新的文字")}));
    EXPECT_TRUE(targetSays(QStringLiteral("field 新的文字")));
}

TEST_F(WindowToolsPeer, RequestsThatCannotBeDoneAreAnsweredWithoutAsking) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString listing = call(QStringLiteral("inspect_window"));
    const QString button = idOf(listing, "AXButton", QStringLiteral("发送报告"));
    const QString field = idOf(listing, "AXTextField", QStringLiteral("初始文字"));
    ASSERT_FALSE(button.isEmpty());
    ASSERT_FALSE(field.isEmpty());

    const QString stale = QStringLiteral("目标已变化，请重新读取窗口。");
    const QString notEditable = QStringLiteral("这个控件不能输入文字。");
    // In order: a control that takes no text, a missing text argument, an unknown identifier, a
    // missing identifier, and an unknown tool name with a valid identifier. The expected strings
    // have no "(failure) " prefix, so these come back as ordinary answers and not as errors.
    const QList<std::tuple<QString, QMap<QString, QString>, QString>> cases = {
        {"set_text", {{"id", button}, {"text", "x"}}, notEditable},
        {"set_text", {{"id", field}}, notEditable},
        {"click_control", {{"id", "9.9"}}, stale},
        {"click_control", {}, stale},
        {"press_control", {{"id", button}}, stale},
    };
    for (const auto& [name, args, expected] : cases)
        EXPECT_EQ(call(name, args), expected) << name.toStdString();
    EXPECT_TRUE(confirmation.asked.isEmpty());
    // Checking that something did not happen means giving it time to happen, so the wait is kept
    // shorter than the default.
    EXPECT_FALSE(targetSays(QStringLiteral("clicked 发送报告"), 300));
}

TEST_F(WindowToolsPeer, DeclinedActionEndsTheTaskAndLeavesTheTargetAlone) {
    ASSERT_NO_FATAL_FAILURE(start());
    confirmation.decide = [](const ActionQuestion&) { return false; };
    const QString button =
        idOf(call(QStringLiteral("inspect_window")), "AXButton", QStringLiteral("发送报告"));
    ASSERT_FALSE(button.isEmpty());
    // Declining is a failure with its own message, unlike a stop, which comes out as
    // "(cancelled)".
    EXPECT_EQ(call(QStringLiteral("click_control"), {{"id", button}}),
              QStringLiteral("(failure) 你已取消这次操作。"));
    EXPECT_FALSE(targetSays(QStringLiteral("clicked 发送报告"), 500));
}

TEST_F(WindowToolsPeer, ControlThatChangesWhileTheUserDecidesIsNotActedOn) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString field =
        idOf(call(QStringLiteral("inspect_window")), "AXTextField", QStringLiteral("初始文字"));
    ASSERT_FALSE(field.isEmpty());
    // Edits the field while the question is open, and waits for the target to report the edit so
    // that it has surely happened before the approval is given.
    confirmation.decide = [this](const ActionQuestion&) {
        target->send(QStringLiteral("field 别人改过"));
        EXPECT_TRUE(target->waitForLine(QStringLiteral("field 别人改过")));
        return true;
    };
    // The identifier was current when the question was asked, so this answer depends on the
    // control being checked again after the approval.
    EXPECT_EQ(call(QStringLiteral("set_text"), {{"id", field}, {"text", QStringLiteral("模型的")}}),
              QStringLiteral("窗口已变化，请重新读取。"));
    EXPECT_FALSE(targetSays(QStringLiteral("field 模型的"), 500));
}

TEST_F(WindowToolsPeer, StopWhileAskingIsAStopAndNothingIsDone) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QString button =
        idOf(call(QStringLiteral("inspect_window")), "AXButton", QStringLiteral("发送报告"));
    ASSERT_FALSE(button.isEmpty());
    const CancelToken cancel;
    // Approves after cancelling, so only the stop can hold the click back. The lambda holds a copy
    // of the token, and cancelling that copy must also stop the call that was given the original.
    confirmation.decide = [cancel](const ActionQuestion&) {
        cancel.cancel();
        return true;
    };
    EXPECT_EQ(call(QStringLiteral("click_control"), {{"id", button}}, cancel),
              QStringLiteral("(cancelled)"));
    EXPECT_FALSE(targetSays(QStringLiteral("clicked 发送报告"), 500));
}

TEST_F(WindowToolsPeer, LongListingsAreCutAndSaySo) {
    ASSERT_NO_FATAL_FAILURE(
        start({QStringLiteral("--long-label"), QStringLiteral("--labels"), QStringLiteral("150")}));
    const QString listing = call(QStringLiteral("inspect_window"));
    const QStringList lines = listing.split(u'\n');
    // The lines of 100 elements, one more for the multi-line text's second line, and the note.
    EXPECT_EQ(lines.last(), QStringLiteral("（仅显示部分窗口元素）"));
    EXPECT_EQ(lines.size(), WindowTools::mostLines + 1 + 1) << listing.toStdString();
    // idOf() matches up to the end of the line, so a label even one character longer than the
    // limit would not be found.
    EXPECT_FALSE(idOf(listing, "label", QString(WindowTools::labelLength, u'长')).isEmpty())
        << "a long label is cut to its first 250 characters";
}

TEST_F(WindowToolsPeer, TargetThatQuitEndsTheTask) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The tools still hold the application they were given in start(), which now names a process
    // that is gone.
    target->kill();
    EXPECT_EQ(call(QStringLiteral("inspect_window")),
              QStringLiteral("(failure) 请确认目标应用仍在运行，并已开启无障碍支持。"));
}

TEST(WindowToolsAlone, OurOwnProcessIsNeverATarget) {
    QString problem;
    ASSERT_TRUE(Accessibility::enable());
    // Two separate guards are checked: the list of applications leaves out this process, and the
    // tools refuse it even when its description is built by hand, as below.
    for (const DesktopApplication& app : Accessibility::applications())
        EXPECT_NE(app.pid, qint64(getpid()));
    ScriptedConfirmation confirmation;
    WindowTools tools({qint64(getpid()), QStringLiteral("window_tools_peer_tests"), std::nullopt},
                      QStringLiteral("应用"), confirmation);
    std::optional<WindowTools::Result> result;
    auto task = tools.call(QStringLiteral("inspect_window"), {}, {});
    auto done = task.then([&result](WindowTools::Result value) { result = value; });
    // ASSERT here, because the result is dereferenced next and must hold a value.
    ASSERT_TRUE(waitUntil([&result] { return result.has_value(); }, 5000));
    EXPECT_EQ(outcome(*result),
              QStringLiteral("(failure) 请确认目标应用仍在运行，并已开启无障碍支持。"));
}

} // namespace
