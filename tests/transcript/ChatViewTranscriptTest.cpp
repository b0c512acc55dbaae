/*
 * Checks the whole chat screen rather than the transcript alone: a conversation with a project is
 * selected, and links in it are opened. A project file must lead to the preview sheet, a web
 * address to the desktop's URL opener.
 */
#include "ChatTranscript.h"
#include "ChatViewFixture.h"
#include "ProjectArtifactPreview.h"

#include <QDir>
#include <QFile>

using ChatViewTranscriptTest = ChatViewFixture;

TEST_F(ChatViewTranscriptTest, TheScreenShowsTheConversationAndPreviewsItsProjectFiles) {
    QTemporaryDir project;
    {
        // The inner block closes the file, so its content is written out before the link is
        // opened.
        QFile file(project.filePath(u"summary.xlsx"_qs));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    ChatThread t =
        thread(u"报表"_qs, {entry(ChatEntry::Role::user, u"汇总"_qs),
                            entry(ChatEntry::Role::assistant, u"见 [总表](summary.xlsx)"_qs)});
    // The answer's link is relative, so it needs this folder to be resolved against.
    t.project = QUrl::fromLocalFile(project.path());
    ManagerChatProbe::setThreads(chat, {t});
    ManagerChatProbe::setSelectedID(chat, t.id);
    ChatView& v = show();
    auto* transcript = v.findChild<ChatTranscript*>();
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(transcript->isVisible());
    EXPECT_EQ(transcript->rowCount(), 2);

    EXPECT_EQ(transcript->openLink(u"summary.xlsx"_qs), ChatTranscript::LinkOutcome::handled);
    settle();
    auto* sheet = v.findChild<ProjectArtifactPreview*>();
    ASSERT_TRUE(sheet);
    // Canonical, as the temporary folder's path may contain a symbolic link that the sheet's URL
    // has resolved.
    EXPECT_EQ(sheet->artifact().url,
              QUrl::fromLocalFile(QDir(project.path()).canonicalPath() + u"/summary.xlsx"_qs));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // The sheet and the transcript hand files and links to the desktop the screen was given.
    sheet->reveal();
    EXPECT_EQ(artifacts.files.revealed, QList<QUrl>{sheet->artifact().url});
    sheet->close();
    EXPECT_EQ(transcript->openLink(u"https://example.com/a"_qs),
              ChatTranscript::LinkOutcome::systemAction);
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl(u"https://example.com/a"_qs)});
}
