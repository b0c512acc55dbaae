/*
 * Opens the artifacts dialog on a shown window and drives it with button clicks and key events.
 * Each test first calls present(), which opens the sheet and answers its scan, then works through
 * sheet->view(); tests of the feedback form go on with openForm(). The sheet deletes itself once
 * closed, so tests hold it through a QPointer and check that pointer before using it after an
 * action that might have closed it. Submitted text arrives in the requests list by way of the
 * callback given to the sheet.
 */
#include "ArtifactFeedbackForm.h"
#include "ArtifactsSheet.h"
#include "PanelFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

class ArtifactsSheetTest : public PanelFixture {
protected:
    void SetUp() override {
        window.resize(1200, 800);
        window.show();
        // A fatal failure here keeps the test body from running, so no test sends keys to a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The sheet on the window, its panel with the given items.
    ArtifactsSheet* present(QList<ArtifactLibrary::Item> items) {
        sheet = new ArtifactsSheet(
            workspace, [this](const QString& text) { requests << text; }, services(), &window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        // EXPECT and not ASSERT, because the ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.data()));
        store.answerScan(inventory(std::move(items)));
        return sheet;
    }

    // Returns null if the click brought up no form, after recording a failure. The test goes on
    // regardless, so callers must ASSERT the result before using it.
    ArtifactFeedbackForm* openForm() {
        sheet->view()->feedbackButton()->click();
        ArtifactFeedbackForm* form = sheet->view()->feedbackForm();
        EXPECT_TRUE(form);
        if (form) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        }
        return form;
    }

    // Parent of the sheet. It is destroyed before the inherited fixture state, and a sheet still
    // open goes with it, so the sheet's callback never outlives the list it writes to.
    QWidget window;
    QPointer<ArtifactsSheet> sheet;
};

TEST_F(ArtifactsSheetTest, SheetHasItsTitleAndSizesAndNoDefaultButton) {
    present({item("a.xlsx")});
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("项目成果"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(1040, 625));
    EXPECT_EQ(sheet->minimumSize(), QSize(900, 530));
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
        // Qt makes push buttons inside a dialog auto-default unless told otherwise, and Return in
        // a field would then click one of them.
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
    }
    // "完成" closes the panel.
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    sheet->view()->doneButton()->click();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(ArtifactsSheetTest, ReturnInAFieldLeavesThePanelOpenAndEscapeClosesIt) {
    present({item("a.xlsx", true, 2)});
    // A field of the editor, and the version pickers of the history.
    sheet->view()->setSection(ArtifactsView::Section::edit);
    auto* field = new QLineEdit(sheet->view()->editor());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    // Had Return closed the sheet, the pointer could be null by now; the assertion stops the test
    // before the next line uses it.
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());

    store.answerVersionURLsAtOnce();
    sheet->view()->setSection(ArtifactsView::Section::history);
    QComboBox* picker = sheet->view()->findChild<QComboBox*>();
    ASSERT_TRUE(picker);
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Return);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());

    QSignalSpy finished(sheet.data(), &QDialog::finished);
    // The picker's popup is not open, so it leaves Escape to the dialog, which closes.
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(ArtifactsSheetTest, SubmittingHandsBackTheRequestThenClosesTheFormAndThePanel) {
    present({item("out/a.xlsx"), item("b.md")});
    sheet->view()->setSection(ArtifactsView::Section::history);
    ArtifactFeedbackForm* form = openForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowModality(), Qt::WindowModal);
    EXPECT_EQ(form->pathLabel()->text(), QStringLiteral("out/a.xlsx"));
    EXPECT_EQ(form->pathLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->editor()->accessibleName(), QStringLiteral("修改意见"));
    EXPECT_TRUE(form->submitButton()->isDefault());
    EXPECT_FALSE(form->submitButton()->isEnabled());
    form->editor()->setPlainText(QStringLiteral("  \n "));
    EXPECT_FALSE(form->submitButton()->isEnabled()) << "a blank comment sends nothing";

    // Whether the form was still up when the panel closed.
    QPointer<ArtifactFeedbackForm> watched = form;
    // Three outcomes: empty if the panel never closed, true if the form was still visible at that
    // moment, false if it had already gone.
    std::optional<bool> formUpAtPanelClose;
    QObject::connect(sheet.data(), &QDialog::finished,
                     [&] { formUpAtPanelClose = watched && watched->isVisible(); });
    form->editor()->setPlainText(QStringLiteral("\n 表头加粗 \n"));
    ASSERT_TRUE(form->submitButton()->isEnabled());
    form->submitButton()->click();
    // The blanks and line breaks around the comment are trimmed. The note on earlier versions is
    // there because the history section was showing when the form was opened.
    EXPECT_EQ(requests, QStringList{QStringLiteral(
                            "请修改当前项目中的文件「out/a.xlsx」（参考历史版本，请先检查当前文件）"
                            "。\n表头加粗")});
    // An empty optional does not equal false, so this also fails when the panel did not close
    // during the click.
    EXPECT_EQ(formUpAtPanelClose, false) << "the panel closes, after the form";
}

TEST_F(ArtifactsSheetTest, CancellingClosesOnlyTheFormAndAFreshFormStartsEmpty) {
    present({item("a.md")});
    ArtifactFeedbackForm* form = openForm();
    ASSERT_TRUE(form);
    form->editor()->setPlainText(QStringLiteral("草稿"));
    QSignalSpy panelClosed(sheet.data(), &QDialog::finished);
    form->cancelButton()->click();
    // Lets queued events run, so that a close of the panel posted by the cancel would be counted
    // below.
    QTest::qWait(10);
    EXPECT_EQ(panelClosed.count(), 0);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(requests.isEmpty());

    // The old form may go only after a turn of the event loop; waiting for that makes sure
    // openForm() returns a new one.
    QTRY_VERIFY(!sheet->view()->feedbackForm());
    ArtifactFeedbackForm* again = openForm();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->editor()->toPlainText(), QString());
    // Escape closes the form, not the panel.
    QTest::keyClick(again->editor(), Qt::Key_Escape);
    QTest::qWait(10);
    EXPECT_EQ(panelClosed.count(), 0);
    EXPECT_TRUE(sheet->isVisible());
}

} // namespace
