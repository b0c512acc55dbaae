/*
 * Drives ActionAlert through real Qt widgets: a test shows a window, asks a question, inspects the
 * open message box, then answers it by key, click or closing, or by destroying the window. Answers
 * come back through a callback that appends to a list, or through the task from confirmAction.
 * Since an answer may arrive later from the event loop, the tests mostly spin that loop until one
 * appears before comparing. The current box must be fetched after asking, and it is gone once its
 * window is destroyed.
 */
#include "ActionAlert.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

namespace {

// The target text carries markup on purpose, so a label that interpreted it would be caught by the
// plain-text check.
const ActionQuestion question{QStringLiteral("允许替换这个输入框的内容？"),
                              QStringLiteral("<b>目标</b> · AXTextField 旧文字"),
                              QStringLiteral("新文字")};

// Every answer the alert gave, in order.
struct Answers {
    QList<bool> given;
    // The lambda keeps a pointer to this object, so the object must stay alive and in place until
    // the last answer has been delivered.
    std::function<void(bool)> callback() {
        return [this](bool allowed) { given.append(allowed); };
    }
};

// Matches the whole label exactly and returns null when no button carries it, so callers that use
// the result directly depend on the label being present.
QPushButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == text)
            return qobject_cast<QPushButton*>(candidate);
    }
    return nullptr;
}

TEST(ActionAlert, AsksWithCancelAsTheDefaultAndShowsTheTargetsTextAsItIs) {
    QMainWindow window;
    window.show();
    ActionAlert alert(&window);
    Answers answers;
    alert.ask(question, answers.callback());
    QMessageBox* box = alert.current();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->text(), question.message);
    EXPECT_EQ(box->informativeText(), question.informativeText);
    // This is the object name Qt itself gives the label inside QMessageBox; the lookup yields null
    // if no such child exists.
    const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText)
        << "another application's text is no markup";
    QPushButton* cancel = button(box, QStringLiteral("取消"));
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(button(box, QStringLiteral("允许一次")));
    EXPECT_EQ(box->defaultButton(), cancel);
    EXPECT_EQ(box->escapeButton(), cancel);
    EXPECT_TRUE(answers.given.isEmpty()) << "asking returns before any answer";

    // Return takes the default: no.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.given.isEmpty(); }, 2000));
    // The wait above ends at the first answer. These extra 50 ms let a second one arrive, which
    // would make the list {false, false} and fail the comparison.
    QTest::qWait(50);
    EXPECT_EQ(answers.given, QList<bool>{false});
}

TEST(ActionAlert, AllowOnceIsTheOnlyYes) {
    QMainWindow window;
    window.show();
    ActionAlert alert(&window);
    Answers answers;
    alert.ask(question, answers.callback());
    ASSERT_TRUE(alert.current());
    button(alert.current(), QStringLiteral("允许一次"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.given.isEmpty(); }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(answers.given, QList<bool>{true}) << "answered once, also when the alert goes away";
}

// A model may propose any amount of text: the alert still fits the screen with both answers on
// it, and the text scrolls in an area of its own.
TEST(ActionAlert, ALongProposedTextScrollsAndLeavesBothAnswersOnScreen) {
    QMainWindow window;
    window.show();
    ActionAlert alert(&window);
    Answers answers;
    QStringList lines;
    for (int i = 1; i <= 500; ++i)
        lines << QStringLiteral("第 %1 行：<b>不是标记</b>").arg(i);
    const QString text = lines.join(u'\n');
    alert.ask({QStringLiteral("允许替换这个输入框的内容？"),
               QStringLiteral("目标 · AXTextArea 备注"), text},
              answers.callback());
    QMessageBox* box = alert.current();
    ASSERT_TRUE(box);
    // Geometry is only meaningful once the window system has shown the box, so the measurements
    // below wait for exposure.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_EQ(box->informativeText(), QStringLiteral("目标 · AXTextArea 备注"));

    const QRect screen = box->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(box->frameGeometry()))
        << "alert " << box->frameGeometry().height() << " high on a screen of " << screen.height();
    QPlainTextEdit* proposed = alert.proposedText();
    ASSERT_TRUE(proposed);
    EXPECT_TRUE(proposed->isVisible());
    EXPECT_EQ(proposed->toPlainText(), text) << "the whole text, as it is";
    // The share of the screen height may be fractional while widget heights are whole pixels,
    // hence one pixel of slack.
    EXPECT_LE(proposed->height(), screen.height() * ActionAlert::proposedTextShare + 1);
    EXPECT_TRUE(proposed->verticalScrollBar()->isVisible());
    EXPECT_GE(
        proposed->geometry().top(),
        box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->geometry().bottom());
    for (const QString& name : {QStringLiteral("取消"), QStringLiteral("允许一次")}) {
        QPushButton* answer = button(box, name);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isVisible());
        // The screen rectangle is in global coordinates, so the button's corner is mapped to them
        // before the two are compared.
        const QRect onScreen(answer->mapToGlobal(QPoint(0, 0)), answer->size());
        EXPECT_TRUE(screen.contains(onScreen)) << name.toStdString();
        EXPECT_GE(answer->mapTo(box, QPoint(0, 0)).y(), proposed->geometry().bottom())
            << "the answers stand under the text";
    }

    QTest::mouseClick(button(box, QStringLiteral("允许一次")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.given.isEmpty(); }, 2000));
    EXPECT_EQ(answers.given, QList<bool>{true});
}

TEST(ActionAlert, AClickHasNoProposedText) {
    // Before the window: the alert still open at the end answers as the window takes it down.
    Answers answers;
    QMainWindow window;
    window.show();
    ActionAlert alert(&window);
    alert.ask({QStringLiteral("允许点击这个控件？"), QStringLiteral("目标 · AXButton 发送"),
               std::nullopt},
              answers.callback());
    ASSERT_TRUE(alert.current());
    EXPECT_FALSE(alert.proposedText());
    // An empty text to enter is still shown, as an empty area: the field is to be cleared.
    alert.current()->close();
    // QString() fills the optional with an empty text, whereas std::nullopt above leaves it
    // without a value; only the latter hides the text area.
    alert.ask({QStringLiteral("允许替换这个输入框的内容？"), QStringLiteral("目标 · AXTextField"),
               QString()},
              answers.callback());
    ASSERT_TRUE(alert.proposedText());
    EXPECT_TRUE(alert.proposedText()->toPlainText().isEmpty());
}

TEST(ActionAlert, AnAlertThatGoesAwayWithItsWindowAnswersNo) {
    auto window = std::make_unique<QMainWindow>();
    window->show();
    ActionAlert alert(window.get());
    Answers answers;
    alert.ask(question, answers.callback());
    ASSERT_TRUE(alert.current());
    // No event loop runs between this and the checks, so the answer must be delivered during the
    // window's destruction.
    window.reset();
    EXPECT_FALSE(alert.current());
    EXPECT_EQ(answers.given, QList<bool>{false});
}

TEST(ActionAlert, TheWaitingTaskResumesFromTheEventLoopAfterTheChoice) {
    QMainWindow window;
    window.show();
    ActionAlert alert(&window);
    std::optional<bool> result;
    auto task = confirmAction(alert, question);
    auto done = task.then([&result](bool allowed) { result = allowed; });
    ASSERT_TRUE(alert.current());
    button(alert.current(), QStringLiteral("允许一次"))->click();
    // This tests whether the optional is still empty, not whether the answer was no. click() emits
    // its signals synchronously, so a continuation run inside them would already have filled it.
    EXPECT_FALSE(result) << "never resumed inside the dialog's own signal";
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
    EXPECT_EQ(result, true);
}

} // namespace
