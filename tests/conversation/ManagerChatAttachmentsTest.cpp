/*
 * Exercises how ManagerChat takes local files and folders as attachments and turns them into
 * prompt text. Helpers create real files, folders and links in the fixture's temporary directory;
 * their URLs go to attach() directly or through a fake panel that the test answers. Outcomes are
 * read from the return value, attachedFiles() and status(). The prompt tests skip attach() and set
 * the list themselves, so their paths need not exist.
 */
#include "ManagerChatFixture.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// This and the next two are endings of refusal messages. The tests put the refused name in front,
// as in 「gone.txt」 followed by missing.
const QString link = QStringLiteral("是链接，请先将文件下载到本机。");
const QString missing = QStringLiteral("找不到原件，请确认文件位置并重新选取。");
const QString notAFile = QStringLiteral("不是可引用的文件或文件夹。");
// Stands between the request text and the JSON array of paths; the two leading line breaks leave
// an empty line after the request.
const QString heading = QStringLiteral("\n\n所附本地文件或文件夹（路径列表，请按任务读取）：\n");

class Attachments : public ManagerChatFixture {
protected:
    Attachments() { chat.setAccount(QStringLiteral("alice")); }

    QUrl file(const QString& name) {
        const QString p = path(name);
        QFile f(p);
        // Opening for writing creates the file, which stays empty. EXPECT is used because a fatal
        // assertion cannot stand in a function that returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return QUrl::fromLocalFile(p);
    }
    QUrl folder(const QString& name) {
        EXPECT_TRUE(QDir().mkpath(path(name)));
        return QUrl::fromLocalFile(path(name));
    }
    QUrl symlink(const QString& name, const QString& target) {
        // The target need not exist; the dangling link below depends on that.
        EXPECT_TRUE(QFile::link(target, path(name)));
        return QUrl::fromLocalFile(path(name));
    }
};

TEST_F(Attachments, SameFileTwice) {
    const QUrl a = file(QStringLiteral("a.txt"));
    EXPECT_TRUE(chat.attach({a}));
    // Refused on purpose, to leave a message in status() that the next successful call has to
    // clear.
    chat.attach({QUrl::fromLocalFile(path(QStringLiteral("gone.txt")))});
    ASSERT_FALSE(chat.status().isEmpty());
    // The same file again, this time spelled with a "." component: still one entry, and the
    // older message is cleared.
    EXPECT_TRUE(chat.attach({QUrl::fromLocalFile(dir.path() + QStringLiteral("/./a.txt"))}));
    EXPECT_EQ(chat.attachedFiles(), QList<QUrl>{a});
    EXPECT_EQ(chat.status(), QString());
}

TEST_F(Attachments, SymbolicLinkIsStoredAsItsTarget) {
    const QUrl target = file(QStringLiteral("real.txt"));
    const QUrl viaLink = symlink(QStringLiteral("shortcut.txt"), target.toLocalFile());
    EXPECT_TRUE(chat.attach({viaLink}));
    // The list holds the target's URL, not the URL that was passed in.
    EXPECT_EQ(chat.attachedFiles(), QList<QUrl>{target});
}

TEST_F(Attachments, FolderIsAcceptedLikeAFile) {
    const QUrl docs = folder(QStringLiteral("docs"));
    // The slash added at the end must not survive: the stored URL has to equal the one without it.
    EXPECT_TRUE(chat.attach({QUrl::fromLocalFile(docs.toLocalFile() + u'/')}));
    EXPECT_EQ(chat.attachedFiles(), QList<QUrl>{docs});
}

TEST_F(Attachments, WebLinkAndFileLeaveOneLine) {
    const QUrl a = file(QStringLiteral("a.txt"));
    // One accepted entry is enough for true, even though the web link is refused and reported.
    EXPECT_TRUE(chat.attach({a, QUrl(QStringLiteral("https://example.com/docs/report.pdf"))}));
    EXPECT_EQ(chat.attachedFiles(), QList<QUrl>{a});
    EXPECT_EQ(chat.status(), QStringLiteral("「report.pdf」") + link);
}

TEST_F(Attachments, NothingAcceptedListsEveryRefusalInOrder) {
    const QString fifo = path(QStringLiteral("pipe"));
    // A FIFO exists on disk but is neither a regular file nor a folder, so it gets a different
    // message from the missing file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Reported as missing, but under the link's own name rather than the name of its absent
    // target.
    const QUrl dangling = symlink(QStringLiteral("dangling"), path(QStringLiteral("nowhere")));
    // The percent-encoded name has to appear decoded in the message, as 报告.xlsx.
    const QList<QUrl> urls{QUrl(QStringLiteral("https://example.com/%E6%8A%A5%E5%91%8A.xlsx")),
                           QUrl::fromLocalFile(path(QStringLiteral("gone.txt"))),
                           QUrl::fromLocalFile(fifo), dangling};
    // Gives the refused call something that it could wrongly remove.
    ASSERT_TRUE(chat.attach({file(QStringLiteral("old.txt"))}));

    EXPECT_FALSE(chat.attach(urls));
    // One line for each refused URL, in the order of the list, with a line break between them and
    // none at the end.
    EXPECT_EQ(chat.status(),
              QStringList(
                  {QStringLiteral("「报告.xlsx」") + link, QStringLiteral("「gone.txt」") + missing,
                   QStringLiteral("「pipe」") + notAFile, QStringLiteral("「dangling」") + missing})
                  .join(u'\n'));
    EXPECT_EQ(chat.attachedFiles().size(), 1); // what was attached before stays
}

TEST_F(Attachments, OtherFileSystemErrorsKeepTheSystemsOwnWords) {
    const QString loop = path(QStringLiteral("loop"));
    // A link that points to itself exists but cannot be resolved, which is an error other than
    // "not found".
    ASSERT_TRUE(QFile::link(loop, loop));
    EXPECT_FALSE(chat.attach({QUrl::fromLocalFile(loop)}));
    EXPECT_TRUE(chat.status().startsWith(QStringLiteral("「loop」")));
    // The system's wording differs between machines, so the test asks just for the name in front,
    // some text after it, and not the missing message.
    EXPECT_NE(chat.status(), QStringLiteral("「loop」") + missing);
    EXPECT_GT(chat.status().size(), QStringLiteral("「loop」").size());
}

TEST_F(Attachments, QuickModeTakesNothingAndOpensNoPanel) {
    chat.setQuickMode(true);
    EXPECT_FALSE(chat.attach({file(QStringLiteral("a.txt"))}));
    EXPECT_TRUE(chat.attachedFiles().isEmpty());
    EXPECT_EQ(chat.status(), QStringLiteral("请切到「项目任务」后拖入文件。"));
    // The panels would record a request, so an empty record shows that quick mode returns before
    // asking for one.
    chat.chooseAttachments();
    EXPECT_TRUE(panels.requests.isEmpty());
}

TEST_F(Attachments, EmptyListOrRunningTurnIsRefusedSilently) {
    // Neither refusal below may replace this message.
    ManagerChatProbe::setStatus(chat, QStringLiteral("old"));
    EXPECT_FALSE(chat.attach({}));
    // Begun after the empty list was tried, so that each of the two refusals has a single cause.
    ManagerChatProbe::beginTurn(chat, QStringLiteral("alice"));
    EXPECT_FALSE(chat.attach({file(QStringLiteral("a.txt"))}));
    EXPECT_TRUE(chat.attachedFiles().isEmpty());
    EXPECT_EQ(chat.status(), QStringLiteral("old"));
}

TEST_F(Attachments, PanelChoiceAttachesAndConfirmsOnlyWhenSomethingWasAccepted) {
    const QUrl projectFolder = folder(QStringLiteral("project"));
    chat.chooseFolder();
    // Sets the project folder, where the attachment panel is then expected to start. This panel is
    // request 0 and the attachment panel request 1.
    panels.answer({projectFolder});
    int accepted = 0;

    chat.chooseAttachments([&] { ++accepted; });
    ASSERT_EQ(panels.requests.size(), 2);
    // Use this before the next panel opens: appending to requests may move its elements and leave
    // the reference dangling.
    const OpenPanelRequest& request = panels.requests[1];
    EXPECT_TRUE(request.files);
    EXPECT_TRUE(request.folders);
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(request.start, projectFolder);
    EXPECT_EQ(request.confirm, QStringLiteral("引用"));
    // The panel was confirmed but its file does not exist, so nothing is attached and the callback
    // must not run.
    panels.answer({QUrl::fromLocalFile(path(QStringLiteral("gone.txt")))});
    EXPECT_EQ(accepted, 0);

    chat.chooseAttachments([&] { ++accepted; });
    panels.answer({}); // cancelled
    EXPECT_EQ(accepted, 0);

    const QUrl a = file(QStringLiteral("a.txt"));
    chat.chooseAttachments([&] { ++accepted; });
    panels.answer({a});
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(chat.attachedFiles(), QList<QUrl>{a});
}

TEST_F(Attachments, PanelAnsweringAfterTheControllerIsGoneDoesNothing) {
    auto gone = std::make_unique<ManagerChat>(model, support(), services.services());
    FakePanels late;
    gone->setPanels(&late);
    // The panel now holds a callback made by the controller, and late outlives that controller.
    // answer() fails the test if no callback is waiting, so the case cannot pass without a panel
    // having been opened.
    gone->chooseAttachments();
    gone.reset();
    late.answer({file(QStringLiteral("a.txt"))}); // must not touch the deleted controller
}

TEST_F(Attachments, PromptListsPathsWithEscapedSlashes) {
    chat.setAttachedFiles({QUrl::fromLocalFile(QStringLiteral("/home/a/b.txt"))});
    const QString prompt = chat.taskPrompt(QStringLiteral("总结一下"));
    // Slashes inside the JSON strings are written as \/, so /home/a/b.txt becomes
    // \/home\/a\/b.txt.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral(R"(["\/home\/a\/b.txt"])")));
    EXPECT_EQ(prompt,
              QStringLiteral("总结一下") + heading + QStringLiteral(R"(["\/home\/a\/b.txt"])"));
}

TEST_F(Attachments, PromptKeepsOrderEscapesQuotesAndWritesChineseAsItIs) {
    chat.setAttachedFiles({QUrl::fromLocalFile(QStringLiteral("/srv/报告 \"终\".xlsx")),
                           QUrl::fromLocalFile(QStringLiteral("/srv/b"))});
    EXPECT_TRUE(chat.taskPrompt(QStringLiteral("x"))
                    .endsWith(QStringLiteral(R"(["\/srv\/报告 \"终\".xlsx","\/srv\/b"])")));
}

TEST_F(Attachments, EmptyRequestWithAttachmentsAsksForASummary) {
    chat.setAttachedFiles({QUrl::fromLocalFile(QStringLiteral("/home/a/b.txt"))});
    // With no text typed, a standard request takes its place in front of the heading.
    EXPECT_TRUE(chat.taskPrompt(QString()).startsWith(QStringLiteral("请阅读所附文件并概括内容。") +
                                                      heading));
}

TEST_F(Attachments, WithoutAttachmentsThePromptIsTheTextItself) {
    EXPECT_EQ(chat.taskPrompt(QString()), QString());
    // Outer blanks and the slash come back unchanged: without attachments there is no trimming,
    // escaping or heading.
    EXPECT_EQ(chat.taskPrompt(QStringLiteral(" a/b ")), QStringLiteral(" a/b "));
}

} // namespace
