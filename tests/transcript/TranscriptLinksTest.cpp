/*
 * Checks where ChatTranscript sends a link: web and mail addresses to the desktop, readable
 * project files to the preview, other schemes nowhere, and file problems to an alert. SetUp()
 * fills one directory that projectThread() makes the project and another that lies outside it. The
 * recorders inherited from TranscriptFixture note what would be opened, so no browser or preview
 * starts. Two tests call openLink() directly and the last one clicks the rendered text.
 */
#include "TranscriptFixture.h"
#include "TranscriptMarkdown.h"
#include "TranscriptRows.h"
#include "TranscriptText.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>

namespace {

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function, and
// SetUp() goes on.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

class TranscriptLinksTest : public TranscriptFixture {
public:
    void SetUp() override {
        // Opening a file for writing does not create its directory, so "out" has to come first.
        QDir(project.path()).mkpath(u"out"_qs);
        touch(project.filePath(u"summary.xlsx"_qs));
        touch(project.filePath(u"out/报表 1.csv"_qs));
        // The script and the outside file really exist, so their links fail for their type and
        // their place and not because the file is missing.
        touch(project.filePath(u"run.sh"_qs));
        touch(outside.filePath(u"other.xlsx"_qs));
    }

    ChatThread projectThread() {
        ChatThread t = thread(u"项目"_qs, {entry(ChatEntry::Role::assistant, u"完成"_qs)});
        t.project = QUrl::fromLocalFile(project.path());
        return t;
    }

    // Resolves symbolic links in the directory alone, because canonicalPath() gives an empty
    // string for a path that does not exist. The temporary directory may itself be reached through
    // such a link.
    QString inProject(const QString& name) const {
        return QDir(project.path()).canonicalPath() + u'/' + name;
    }

    QTemporaryDir project;
    QTemporaryDir outside;
};

TEST_F(TranscriptLinksTest, RoutesEachKindOfLink) {
    using Outcome = ChatTranscript::LinkOutcome;
    // An empty opened, presented or error means that nothing of that kind may happen.
    struct Case {
        QString link;
        Outcome outcome;
        QString opened;    // handed to the desktop
        QString presented; // previewed project file
        QString error;     // the alert's message
    };
    const QString outsideFile = QDir(outside.path()).canonicalPath() + u"/other.xlsx"_qs;
    // The "../" case works because both temporary directories share a parent, so the link does
    // reach an existing file and is refused for leaving the project.
    const QList<Case> cases = {
        {u"https://example.com/a"_qs, Outcome::systemAction, u"https://example.com/a"_qs, {}, {}},
        {u"HTTPS://Example.com/b"_qs, Outcome::systemAction, u"https://example.com/b"_qs, {}, {}},
        {u"http://example.com"_qs, Outcome::systemAction, u"http://example.com"_qs, {}, {}},
        {u"mailto:team@example.com"_qs,
         Outcome::systemAction,
         u"mailto:team@example.com"_qs,
         {},
         {}},
        {u"ftp://example.com/file"_qs, Outcome::discarded, {}, {}, {}},
        {u"javascript:alert(1)"_qs, Outcome::discarded, {}, {}, {}},
        {u"summary.xlsx"_qs, Outcome::handled, {}, inProject(u"summary.xlsx"_qs), {}},
        {u"out/%E6%8A%A5%E8%A1%A8%201.csv"_qs,
         Outcome::handled,
         {},
         inProject(u"out/报表 1.csv"_qs),
         {}},
        {u"file://"_qs + inProject(u"summary.xlsx"_qs),
         Outcome::handled,
         {},
         inProject(u"summary.xlsx"_qs),
         {}},
        {u"sandbox:summary.xlsx"_qs, Outcome::handled, {}, inProject(u"summary.xlsx"_qs), {}},
        {u"gone.xlsx"_qs,
         Outcome::handled,
         {},
         {},
         u"找不到可读取的文件。它可能已移动，或生成时没有保存到项目。"_qs},
        {u"run.sh"_qs,
         Outcome::handled,
         {},
         {},
         u"此类型的文件无法从聊天中预览。请从项目文件夹打开。"_qs},
        {u"file://"_qs + outsideFile, Outcome::handled, {}, {}, u"此链接不在当前项目文件夹内。"_qs},
        {u"../"_qs + QFileInfo(outside.path()).fileName() + u"/other.xlsx"_qs,
         Outcome::handled,
         {},
         {},
         u"此链接不在当前项目文件夹内。"_qs},
    };
    ChatTranscript& v = show({projectThread()});
    for (const Case& c : cases) {
        // All cases share one transcript and its recorders, so what the previous link left behind
        // is cleared first.
        urls.opened.clear();
        presenter.shown.clear();
        EXPECT_EQ(v.openLink(c.link), c.outcome) << c.link.toStdString();
        if (c.opened.isEmpty())
            EXPECT_TRUE(urls.opened.isEmpty()) << c.link.toStdString();
        else
            EXPECT_EQ(urls.opened, QList<QUrl>{QUrl(c.opened)}) << c.link.toStdString();
        if (c.presented.isEmpty())
            EXPECT_TRUE(presenter.shown.isEmpty()) << c.link.toStdString();
        else
            EXPECT_EQ(presenter.shown.value(0).url, QUrl::fromLocalFile(c.presented))
                << c.link.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_FALSE(v.fileError()) << c.link.toStdString();
        } else {
            EXPECT_EQ(v.fileError().value_or(QString()), c.error) << c.link.toStdString();
            // Stops here if there is no alert, since the next lines dereference it.
            ASSERT_TRUE(v.alert());
            EXPECT_EQ(v.alert()->text(), u"无法打开项目文件"_qs);
            EXPECT_EQ(v.alert()->informativeText(), c.error);
            // "好" closes the alert and forgets the failure.
            QAbstractButton* ok = v.alert()->buttons().value(0);
            ASSERT_TRUE(ok);
            EXPECT_EQ(ok->text(), u"好"_qs);
            // Also prepares the next case, which must not find this failure still set.
            ok->click();
            ChatViewFixture::settle();
            EXPECT_FALSE(v.fileError());
        }
    }
}

TEST_F(TranscriptLinksTest, AQuickConversationHasNoProjectFiles) {
    ChatThread quick = projectThread();
    // The project and its file stay in place, so this flag alone makes the link fail.
    quick.isQuick = true;
    ChatTranscript& v = show({quick});
    EXPECT_EQ(v.openLink(u"summary.xlsx"_qs), ChatTranscript::LinkOutcome::handled);
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(v.fileError().value_or(QString()), u"此链接不在当前项目文件夹内。"_qs);
}

TEST_F(TranscriptLinksTest, ClickingALinkInAnAnswerOpensItEveryTime) {
    ChatThread t = projectThread();
    t.messages = {entry(ChatEntry::Role::assistant, u"[summary](summary.xlsx)"_qs)};
    ChatTranscript& v = show({t});
    TranscriptRow* row = v.rowWidget(t.messages.first().id);
    ASSERT_TRUE(row && row->markdown());
    // value(0) gives null for an empty list and the cast passes null on, so the next line catches
    // a missing view as well as one of another type.
    auto* text = qobject_cast<TranscriptText*>(row->markdown()->blockViews().value(0));
    ASSERT_TRUE(text);
    // The answer consists of the link alone, so a point near the left edge at half height falls on
    // it.
    const QPoint onLink(6, text->height() / 2);
    // The second click targets the same file and must be reported again, so the count has to reach
    // 2.
    for (int click = 1; click <= 2; ++click) {
        QTest::mouseClick(text, Qt::LeftButton, {}, onLink);
        ChatViewFixture::settle();
        ASSERT_EQ(presenter.shown.size(), click);
        EXPECT_EQ(presenter.shown.last().url, QUrl::fromLocalFile(inProject(u"summary.xlsx"_qs)));
    }
}
