/*
 * Drives the save panel without a user: the test asks for a path, finds the dialog among the
 * parent's children, then accepts it, rejects it or destroys its parent. The request returns while
 * the panel is still open, so the answer comes through a callback, which records what it was given
 * and how often.
 */
#include "SavePanel.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>

namespace {

// Counting calls tells "never answered" apart from "answered with an empty path", and also shows a
// double answer.
struct Answer {
    int calls = 0;
    QString path;
};

// Children are kept in the order they were added, so the last one is the newest panel even if an
// earlier one has not been deleted yet.
QFileDialog* panelOf(QWidget& parent) {
    const QList<QFileDialog*> panels = parent.findChildren<QFileDialog*>();
    return panels.isEmpty() ? nullptr : panels.last();
}

TEST(FileDialogSavePanel, OffersTheTypeOfTheNameAndAnswersWithTheChosenPath) {
    QTemporaryDir folder;
    QWidget parent;
    Answer answer;
    FileDialogSavePanel().choose(&parent, QStringLiteral("季度 报告.md"),
                                 [&](const QString& path) { ++answer.calls, answer.path = path; });
    QPointer<QFileDialog> panel = panelOf(parent);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::NonModal);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->mimeTypeFilters(), QStringList{QStringLiteral("text/markdown")});
    EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("md"));
    EXPECT_EQ(answer.calls, 0);

    const QString chosen = folder.filePath(QStringLiteral("副本.md"));
    // The accept below goes through QDialog because QFileDialog declares its override protected;
    // virtual dispatch still runs the file dialog's version.
    panel->selectFile(chosen);
    // As the panel's "保存" button does.
    static_cast<QDialog*>(panel.data())->accept();
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.path, chosen);
}

TEST(FileDialogSavePanel, UnknownTypesAreNotRestrictedAndCancelSaysNothing) {
    QWidget parent;
    Answer answer;
    // "README" alone is a known name, but it has no extension; ".zt-unknown" is no known type.
    for (const QString& name : {QStringLiteral("README"), QStringLiteral("notes.zt-unknown")}) {
        FileDialogSavePanel().choose(
            &parent, name, [&](const QString& path) { ++answer.calls, answer.path = path; });
        QPointer<QFileDialog> panel = panelOf(parent);
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->mimeTypeFilters().isEmpty()) << name.toStdString();
        EXPECT_TRUE(panel->defaultSuffix().isEmpty());
        panel->reject();
    }
    // The count is shared by both rounds, so an answer from either cancelled panel would show
    // here.
    EXPECT_EQ(answer.calls, 0);
}

TEST(FileDialogSavePanel, APanelWhoseParentIsGoneNeverAnswers) {
    Answer answer;
    QPointer<QFileDialog> panel;
    {
        // The inner scope destroys the parent, and Qt deletes the open panel with it as its child.
        QWidget parent;
        FileDialogSavePanel().choose(&parent, QStringLiteral("a.pdf"), [&](const QString& path) {
            ++answer.calls, answer.path = path;
        });
        panel = panelOf(parent);
        ASSERT_TRUE(panel);
    }
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(answer.calls, 0);
}

} // namespace
