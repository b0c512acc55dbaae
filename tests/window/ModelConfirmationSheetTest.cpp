/*
 * Drives a real ModelConfirmationSheet over a QMainWindow and checks the QMessageBox that
 * current() hands out. Every test passes the shared request with a callback that records into an
 * Answers, then expects exactly one recorded answer. An answer to a shown box may come later than
 * the click or key that caused it, so those tests run the event loop until the list fills, and a
 * little longer to catch a second one.
 */
#include "ModelConfirmationSheet.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

// The model's confirmation as a sheet of the main window: its texts, its buttons in order, one
// answer whichever way it ends, and no second sheet over the first.
namespace {

// The informative text carries literal <b> tags so that the plain-text check on its label has
// markup that would otherwise be rendered.
const ConfirmationSheet::Request request{
    QStringLiteral("给 Codex 桌面版导入模型？"),
    QStringLiteral("Codex 桌面版新对话将默认使用 Zorvel Tamsel 和 <b>gpt-6-sol</b>"),
    QStringLiteral("导入"), QStringLiteral("取消")};

struct Answers {
    QList<bool> given;
    std::function<void(bool)> callback() {
        // The callback holds a raw pointer to this object, so the Answers has to outlive it.
        // Appending instead of overwriting makes a repeated answer show up as a longer list.
        return [this](bool confirmed) { given.append(confirmed); };
    }
};

} // namespace

TEST(ModelConfirmationSheet, AsksOnTheWindowWithTheConfirmingButtonFirst) {
    QMainWindow window;
    window.show();
    ModelConfirmationSheet sheet(&window);
    ASSERT_TRUE(sheet.canPresent());
    Answers answers;
    sheet.present(request, answers.callback());
    QMessageBox* box = sheet.current();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->text(), request.message);
    EXPECT_EQ(box->informativeText(), request.informativeText);
    const auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    const QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(box->buttonRole(buttons[0]), QMessageBox::AcceptRole);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("导入"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("取消"));
    // While it is shown, no other sheet is asked for.
    EXPECT_FALSE(sheet.canPresent());

    buttons[0]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.given.isEmpty(); }, 2000));
    // One answer is in by now; a second, late one would turn the list into two entries and fail
    // the comparison.
    QTest::qWait(50);
    EXPECT_EQ(answers.given, QList<bool>{true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.canPresent(); }, 2000));
}

TEST(ModelConfirmationSheet, CancelEscapeAndAWindowGoingAwayAnswerNoOnce) {
    // The window comes as a reference to its owner so that the last ending can destroy it while
    // the sheet object is still alive.
    const std::function<void(QMessageBox*, std::unique_ptr<QMainWindow>&)> endings[] = {
        [](QMessageBox* box, std::unique_ptr<QMainWindow>&) { box->buttons()[1]->click(); },
        [](QMessageBox* box, std::unique_ptr<QMainWindow>&) {
            QTest::keyClick(box, Qt::Key_Escape);
        },
        [](QMessageBox*, std::unique_ptr<QMainWindow>& window) { window.reset(); },
    };
    for (const auto& end : endings) {
        auto window = std::make_unique<QMainWindow>();
        window->show();
        ModelConfirmationSheet sheet(window.get());
        Answers answers;
        sheet.present(request, answers.callback());
        ASSERT_TRUE(sheet.current());
        end(sheet.current(), window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.given.isEmpty(); }, 2000));
        QTest::qWait(50);
        EXPECT_EQ(answers.given, QList<bool>{false});
    }
}

TEST(ModelConfirmationSheet, WithoutAShownWindowItAnswersNoAtOnce) {
    QMainWindow window;
    ModelConfirmationSheet sheet(&window);
    EXPECT_FALSE(sheet.canPresent());
    Answers answers;
    sheet.present(request, answers.callback());
    // There is no wait here: the refusal has to be given before present() returns.
    EXPECT_EQ(answers.given, QList<bool>{false});
    EXPECT_FALSE(sheet.current());
}
