/*
 * Works a file preview dialog with simulated clicks, key presses and direct calls, and checks what
 * it shows, hands to the desktop and writes to disk. The fixture lays out files in a throw-away
 * folder and presents the sheet over a shown window, passing in an opener that records URLs and a
 * save panel that answers from a preset string. A test sets `m_opener.opens` or `m_panel.answer`
 * before the click that uses it, then reads the recorded calls, the sheet's `error()` and
 * `alert()`, and the bytes on disk.
 */
#include "ProjectArtifactPreview.h"

#include "FileOpener.h"
#include "FilePreview.h"
#include "PreviewFixtures.h"
#include "ProjectTree.h"
#include "SavePanel.h"
#include "Sheets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

class RecordingOpener : public FileOpener {
public:
    // Set to false to make `open()` report failure; the URL is still recorded in `opened` first.
    bool opens = true;
    QList<QUrl> opened;
    QList<QUrl> revealed;

    bool open(const QUrl& file) override {
        opened << file;
        return opens;
    }
    void reveal(const QUrl& file) override { revealed << file; }
};

// Answers like a user who picks `answer` (or cancels, when it is empty).
class ScriptedSavePanel : public SavePanel {
public:
    QString answer;
    QString proposed;
    // A QPointer, so it reads null instead of dangling once the sheet that asked has been deleted.
    QPointer<QWidget> parent;

    // Calls back before it returns, so a test can check the saved file right after the click. With
    // an empty answer the callback is not called at all, which is how a cancel looks to the
    // caller; the proposed name and parent are recorded either way.
    void choose(QWidget* from, const QString& proposedName,
                std::function<void(const QString&)> chosen) override {
        parent = from;
        proposed = proposedName;
        if (!answer.isEmpty())
            chosen(answer);
    }
};

// A file that can't be opened gives the marker text, so a missing file can't pass for an empty one
// in a comparison.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class PreviewSheetTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on an exposed
    // window to parent the sheet to.
    void SetUp() override {
        m_window.resize(1140, 760);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    ProjectArtifact artifact(const QString& relative, const QByteArray& bytes = "content") {
        return ProjectArtifact{QUrl::fromLocalFile(m_tree.file(relative, bytes))};
    }

    // The sheet deletes itself on close, so the returned pointer is good only until then; tests
    // that look at it afterwards hold it in a QPointer. `open()` returns at once, unlike `exec()`,
    // which leaves the test free to drive the dialog.
    ProjectArtifactPreview* present(const ProjectArtifact& artifact) {
        auto* sheet = new ProjectArtifactPreview(artifact, &m_window, m_opener, m_panel);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        return sheet;
    }

    // Declared first and so destroyed last: the files outlive the window and any sheet still
    // parented to it.
    ProjectTree m_tree;
    QWidget m_window;
    RecordingOpener m_opener;
    ScriptedSavePanel m_panel;
};

TEST_F(PreviewSheetTest, ShowsTheFileUnderAHeaderOfActions) {
    const ProjectArtifact report = artifact(QStringLiteral("project/报告.md"), "# 报告\n");
    ProjectArtifactPreview* sheet = present(report);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("文件预览"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &m_window);
    EXPECT_EQ(sheet->size(), QSize(820, 570));
    EXPECT_EQ(sheet->minimumSize(), QSize(630, 430));
    EXPECT_TRUE(hasSheet(&m_window));

    EXPECT_EQ(sheet->nameLabel()->text(), QStringLiteral("报告.md"));
    EXPECT_EQ(sheet->nameLabel()->textFormat(), Qt::PlainText);
    const QList<QPushButton*> buttons = {sheet->revealButton(), sheet->saveButton(),
                                         sheet->openButton(), sheet->closeButton()};
    QStringList texts;
    // Moves along to each button's x, so the loop proves that the list order is also the strict
    // left-to-right order on screen.
    int left = 0;
    for (QPushButton* button : buttons) {
        texts << button->text();
        EXPECT_GT(button->x(), left) << button->text().toStdString();
        left = button->x();
        EXPECT_FALSE(button->isDefault());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("在文件管理器中显示"), QStringLiteral("另存为…"),
                                  QStringLiteral("打开"), QStringLiteral("关闭")}));

    EXPECT_EQ(sheet->preview()->accessibleName(), QStringLiteral("文件预览"));
    EXPECT_EQ(sheet->preview()->url(), report.url);
    EXPECT_EQ(sheet->preview()->text(), QStringLiteral("# 报告\n"));
    // Of the 820 x 570 sheet, this leaves less than 20 pixels of width for side margins and less
    // than 120 of height for the header and spacing.
    EXPECT_GT(sheet->preview()->width(), 800);
    EXPECT_GT(sheet->preview()->height(), 450);
    sheet->close();
}

TEST_F(PreviewSheetTest, EscapeClosesTheSheet) {
    QPointer<ProjectArtifactPreview> sheet = present(artifact(QStringLiteral("project/a.txt")));
    // Wherever the focus is, even in the text.
    sheet->preview()->setFocus();
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    // Sends the key where the keyboard focus is, as a real key press would go, and to the sheet
    // itself when nothing has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet.data(),
                    Qt::Key_Escape);
    // The key presses "关闭", which shows itself pressed for a moment before it acts.
    QTRY_COMPARE(finished.count(), 1);
    EXPECT_FALSE(hasSheet(&m_window));
    // Deletion on close is deferred to the event loop, so the pointer clears only after events
    // have run.
    QTRY_VERIFY(sheet.isNull());

    sheet = present(artifact(QStringLiteral("project/b.txt")));
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(hasSheet(&m_window));
    QTRY_VERIFY(sheet.isNull());
}

TEST_F(PreviewSheetTest, SyncingTheSameFileKeepsThePreview) {
    ProjectArtifactPreview* sheet = present(artifact(QStringLiteral("project/a.txt"), "first"));
    QSignalSpy loads(sheet->preview(), &FilePreview::loaded);
    // The content on disk changes while the URL stays equal. A reload would show up either in the
    // spy's count or as "second" in the text.
    PreviewFixtures::write(sheet->artifact().url.toLocalFile(), "second");
    sheet->preview()->setUrl(sheet->artifact().url);
    EXPECT_EQ(loads.count(), 0);
    EXPECT_EQ(sheet->preview()->text(), QStringLiteral("first"));
    sheet->close();
}

TEST_F(PreviewSheetTest, RevealAndOpenHandTheFileToTheDesktop) {
    ProjectArtifactPreview* sheet = present(artifact(QStringLiteral("project/a.pdf")));
    QTest::mouseClick(sheet->revealButton(), Qt::LeftButton);
    EXPECT_EQ(m_opener.revealed, QList<QUrl>{sheet->artifact().url});
    QTest::mouseClick(sheet->openButton(), Qt::LeftButton);
    EXPECT_EQ(m_opener.opened, QList<QUrl>{sheet->artifact().url});
    EXPECT_TRUE(sheet->error().isEmpty());
    EXPECT_EQ(sheet->alert(), nullptr);
    sheet->close();
}

TEST_F(PreviewSheetTest, OpenWithoutAnApplicationShowsTheAlertUntilOk) {
    ProjectArtifactPreview* sheet = present(artifact(QStringLiteral("project/a.key")));
    // Makes the recorder refuse the file, which is the sheet's only sign that no application could
    // open it.
    m_opener.opens = false;
    QTest::mouseClick(sheet->openButton(), Qt::LeftButton);
    const QString message =
        QStringLiteral("系统找不到可打开此类型的应用。可以在这里预览或另存一份。");
    EXPECT_EQ(sheet->error(), message);
    QPointer<QMessageBox> alert = sheet->alert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QStringLiteral("无法完成文件操作"));
    EXPECT_EQ(alert->informativeText(), message);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), QStringLiteral("好"));
    // QMessageBox lets Escape stand for a lone button or one in the reject role; the second half
    // of this test relies on that.
    EXPECT_EQ(alert->buttonRole(alert->buttons().front()), QMessageBox::RejectRole);
    // The sheet stays while the alert goes.
    QTest::mouseClick(alert->buttons().front(), Qt::LeftButton);
    // The error is already cleared when the click returns, whereas the alert object goes later,
    // hence the wait for it below.
    EXPECT_TRUE(sheet->error().isEmpty());
    EXPECT_TRUE(sheet->isVisible());
    QTRY_VERIFY(alert.isNull());

    // Any other way the alert ends clears the failure too.
    sheet->openFile();
    ASSERT_TRUE(sheet->alert());
    QTest::keyClick(sheet->alert(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->error().isEmpty());
    EXPECT_TRUE(sheet->isVisible());
    sheet->close();
}

TEST_F(PreviewSheetTest, SaveCopyReplacesTheChosenFile) {
    ProjectArtifactPreview* sheet =
        present(artifact(QStringLiteral("project/季度 报告.xlsx"), "workbook"));
    // The target already exists with other bytes, so the save has to replace it and not just
    // create it.
    m_panel.answer = m_tree.file(QStringLiteral("out/copy.xlsx"), "older");
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(m_panel.proposed, QStringLiteral("季度 报告.xlsx"));
    EXPECT_EQ(m_panel.parent, sheet);
    EXPECT_EQ(contentOf(m_panel.answer), QByteArray("workbook"));
    // Looks for leftover working files beside the target. `QDir::Hidden` matters: names that start
    // with a dot are hidden on Unix, and without the flag the list would be empty even if one
    // remained.
    EXPECT_EQ(QDir(m_tree.path(QStringLiteral("out")))
                  .entryList({QStringLiteral(".zorvel-copy-*")}, QDir::AllEntries | QDir::Hidden),
              QStringList());
    EXPECT_EQ(sheet->alert(), nullptr);

    // Onto the file itself, through a link: nothing happens and nothing is said.
    m_panel.answer =
        m_tree.link(QStringLiteral("out/alias.xlsx"), sheet->artifact().url.toLocalFile());
    // The chosen path resolves to the previewed file, so writing through it would overwrite the
    // source with itself. Both the bytes and the link must survive.
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(contentOf(sheet->artifact().url.toLocalFile()), QByteArray("workbook"));
    EXPECT_TRUE(QFileInfo(m_panel.answer).isSymLink());
    EXPECT_EQ(sheet->alert(), nullptr);

    // Cancelled: nothing.
    m_panel.answer.clear();
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->alert(), nullptr);
    sheet->close();
}

TEST_F(PreviewSheetTest, AFailedCopyShowsTheSystemsReasonAsPlainText) {
    ProjectArtifactPreview* sheet = present(artifact(QStringLiteral("project/a.md")));
    // The slash in `</b>` separates path parts, so this is a plain file `b>` in a folder
    // `<b>plain<`. Using it as a folder fails whatever the user's permissions, and the path puts
    // markup characters into the message.
    const QString plain = m_tree.file(QStringLiteral("<b>plain</b>"), "not a folder");
    sheet->saveCopy(plain + QStringLiteral("/a.md"));
    const QString message =
        QStringLiteral("无法复制到“%1/a.md”：路径中有一项不是文件夹。").arg(plain);
    EXPECT_EQ(sheet->error(), message);
    ASSERT_TRUE(sheet->alert());
    EXPECT_TRUE(sheet->alert()->isVisible());
    // QMessageBox has no accessor for this label, so it is found by the object name Qt gives it
    // internally.
    const auto* shown =
        sheet->alert()->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown->text(), message);
    sheet->close();
}

TEST_F(PreviewSheetTest, ALongNameIsShortenedInTheMiddle) {
    // 2 + 70 + 7 = 79 characters, too wide for the space the buttons leave in the header.
    const QString name = QStringLiteral("开头") + QString(70, u'长') + QStringLiteral("结尾.xlsx");
    ProjectArtifactPreview* sheet = present(artifact(QStringLiteral("project/") + name));
    const QString shown = sheet->nameLabel()->text();
    EXPECT_LT(shown.size(), name.size());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("开头"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("结尾.xlsx"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // The buttons keep their room.
    EXPECT_LE(sheet->closeButton()->geometry().right(), sheet->width() - 16);
    // `right()` is the last pixel inside the label, so strictly less means that label and button
    // don't overlap.
    EXPECT_LT(sheet->nameLabel()->geometry().right(), sheet->revealButton()->x());
    sheet->close();
}

} // namespace
