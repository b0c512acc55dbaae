#include "ActionAlert.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace {

const ActionQuestion question{QStringLiteral("允许替换这个输入框的内容？"),
                              QStringLiteral("<b>目标</b> · AXTextField 旧文字\n\n新文字")};

// Every answer the alert gave, in order.
struct Answers {
    QList<bool> given;
    std::function<void(bool)> callback() {
        return [this](bool allowed) { given.append(allowed); };
    }
};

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

TEST(ActionAlert, AnAlertThatGoesAwayWithItsWindowAnswersNo) {
    auto window = std::make_unique<QMainWindow>();
    window->show();
    ActionAlert alert(window.get());
    Answers answers;
    alert.ask(question, answers.callback());
    ASSERT_TRUE(alert.current());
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
    EXPECT_FALSE(result) << "never resumed inside the dialog's own signal";
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
    EXPECT_EQ(result, true);
}

} // namespace
