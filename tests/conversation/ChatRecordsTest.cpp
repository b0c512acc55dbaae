/*
 * Checks how conversations are written to and read from the history file, and how progress and
 * runner events compare and display. fixtureThreads builds in memory the two threads that
 * history.json holds, so encoding is compared with the file's bytes and decoding with the threads.
 * threadJson builds small JSON documents in which one part can be made wrong, and the decode tests
 * use them to see what is refused. The progress and event tests need none of these helpers and
 * work on the value types alone.
 */
#include "ChatProgress.h"
#include "ChatRunnerEvent.h"
#include "ChatThread.h"
#include "HistoryFile.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Reads a file below the fixtures' conversation folder. A file that cannot be opened gives empty
// bytes, which decode refuses and which the encoding test rules out first.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(ZT_FIXTURES_DIR "/conversation/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QUuid uuid(const char* text) {
    return QUuid::fromString(QLatin1String(text));
}

// The two conversations the fixture holds: one with every optional key, one with none.
QList<ChatThread> fixtureThreads() {
    ChatThread full;
    full.id = uuid("6f1c2b7a-0d4e-4f3a-9b21-5c8d7e6f1a20");
    full.title = QStringLiteral("整理 \"报表\" 目录");
    // The blank in the path has to be percent-encoded when written, because decode refuses a
    // project URL with a raw blank.
    full.project = QUrl::fromLocalFile(QStringLiteral("/home/user/My Project/"));
    full.model = QStringLiteral("gpt-6-sol");
    full.session = QStringLiteral("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    // One message for each of the four roles. The first text packs in a line feed, a tab, a
    // backslash and the control character 0x01, which a JSON string can hold only in escaped form.
    full.messages = {{uuid("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"), ChatEntry::Role::user,
                      QStringLiteral("第一行\n第二行\t制表 \\ 反斜杠 ") + QChar(0x01)},
                     {uuid("b2c3d4e5-f6a7-4b8c-9d0e-1f2a3b4c5d6e"), ChatEntry::Role::assistant,
                      QStringLiteral("好的。")},
                     {uuid("c3d4e5f6-a7b8-4c9d-8e0f-2a3b4c5d6e7f"), ChatEntry::Role::activity,
                      QStringLiteral("执行命令：ls")},
                     {uuid("d4e5f6a7-b8c9-4d0e-9f1a-3b4c5d6e7f80"), ChatEntry::Role::error,
                      QStringLiteral("任务失败。")}};
    // Set to false, not left empty: an optional holding false differs from an empty one when
    // threads are compared, so the key has to be in the file.
    full.isQuick = false;
    // The 250 ms give the stored seconds a fraction: 8766 days after the start of 2001 plus a
    // quarter second, 757382400.25.
    full.archivedAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 250), Qt::UTC);
    full.quickContext = QList<QUuid>{full.messages[0].id, full.messages[1].id};

    // Sets no optional field and no messages. Other tests take it as at(1), so its place in the
    // returned list matters.
    ChatThread bare;
    bare.id = uuid("0a0b0c0d-1e1f-4a2b-8c3d-4e5f6a7b8c9d");
    bare.title = QStringLiteral("快速问题");
    bare.project = QUrl::fromLocalFile(QStringLiteral("/home/user/"));
    bare.model = QStringLiteral("gpt-6-luna");
    return {full, bare};
}

// Key order, spacing, escaping and number format all count here, so a change to any of them breaks
// this test even when decode would still read the result.
TEST(HistoryFile, EncodesTheStoredFormByteForByte) {
    const QByteArray expected = fixture("history.json");
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(HistoryFile::encode(fixtureThreads()).toStdString(), expected.toStdString());
}

TEST(HistoryFile, DecodesTheStoredFormAndRoundTrips) {
    const std::optional<QList<ChatThread>> threads = HistoryFile::decode(fixture("history.json"));
    ASSERT_TRUE(threads.has_value());
    EXPECT_EQ(*threads, fixtureThreads());
    EXPECT_EQ(HistoryFile::decode(HistoryFile::encode(*threads)), threads);
}

TEST(HistoryFile, LeavesAbsentOptionalKeysOut) {
    const QByteArray bare = HistoryFile::encode({fixtureThreads().at(1)});
    // "null" is in the list to show that an empty optional is left out and not written as a null
    // value.
    for (const char* key : {"session", "isQuick", "archivedAt", "quickContext", "null"})
        EXPECT_FALSE(bare.contains(key)) << key;
    EXPECT_TRUE(bare.contains("\"messages\":[]"));
}

// The ids are built from lower-case text, but QUuid keeps only the value, so the case in the
// output is encode's doing. A thread id and a message id are both checked.
TEST(HistoryFile, WritesUuidsInUpperCase) {
    ChatThread thread = fixtureThreads().at(1);
    thread.id = uuid("abcdefab-cdef-4abc-8def-abcdefabcdef");
    thread.messages = {{uuid("0000000a-000b-400c-800d-00000000000e"), ChatEntry::Role::user, {}}};
    const QByteArray data = HistoryFile::encode({thread});
    EXPECT_TRUE(data.contains("\"ABCDEFAB-CDEF-4ABC-8DEF-ABCDEFABCDEF\""));
    EXPECT_TRUE(data.contains("\"0000000A-000B-400C-800D-00000000000E\""));
}

// A thread object with the required keys; `extra` is spliced in after them.
QByteArray threadJson(const char* extra, const char* role = "user",
                      const char* project = "file:///tmp/p/",
                      const char* id = "6F1C2B7A-0D4E-4F3A-9B21-5C8D7E6F1A20") {
    // `extra` has to start with a comma, because it lands directly after the closing bracket of
    // the messages. With an empty `extra` the result is an array of one thread with one message.
    return QByteArray("[{\"id\":\"") + id + "\",\"title\":\"t\",\"project\":\"" + project +
           "\",\"model\":\"m\",\"messages\":[{\"id\":\"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D\","
           "\"role\":\"" +
           role + "\",\"text\":\"x\"}]" + extra + "}]";
}

struct DecodeCase {
    const char* name;
    QByteArray json;
    bool readable;
};

TEST(HistoryFile, DecodeIsStrictWhereTheFormIsAndTolerantWhereItIsNot) {
    // Some refused values would pass a looser reader: QUuid::fromString takes braces, for
    // instance, and 1e300 is a valid JSON number that no QDateTime can hold. A null optional reads
    // like a missing one, but null for the required messages does not. The doubled backslashes
    // leave the surrogate escapes for the JSON parser to handle.
    const DecodeCase cases[] = {
        {"required keys only", threadJson(""), true},
        {"null optionals",
         threadJson(",\"session\":null,\"isQuick\":null,\"archivedAt\":null,"
                    "\"quickContext\":null"),
         true},
        {"unknown keys ignored", threadJson(",\"pinned\":true,\"extra\":{\"a\":[1]}"), true},
        {"lower-case ids",
         threadJson("", "user", "file:///tmp/p/", "6f1c2b7a-0d4e-4f3a-9b21-5c8d7e6f1a20"), true},
        {"empty array", "[]", true},
        {"role outside the four", threadJson("", "system"), false},
        {"role in other case", threadJson("", "User"), false},
        {"project not a URL", threadJson("", "user", "file:///tmp/a b/"), false},
        {"project empty", threadJson("", "user", ""), false},
        {"project relative", threadJson("", "user", "tmp/p"), false},
        {"id with braces",
         threadJson("", "user", "file:///tmp/p/", "{6F1C2B7A-0D4E-4F3A-9B21-5C8D7E6F1A20}"), false},
        {"id too short", threadJson("", "user", "file:///tmp/p/", "6F1C2B7A-0D4E-4F3A-9B21"),
         false},
        {"isQuick as text", threadJson(",\"isQuick\":\"true\""), false},
        {"archivedAt as text", threadJson(",\"archivedAt\":\"2025-01-01\""), false},
        {"archivedAt beyond any date", threadJson(",\"archivedAt\":1e300"), false},
        {"session as number", threadJson(",\"session\":7"), false},
        {"quickContext with a bad id", threadJson(",\"quickContext\":[\"nope\"]"), false},
        {"missing title",
         "[{\"id\":\"6F1C2B7A-0D4E-4F3A-9B21-5C8D7E6F1A20\",\"project\":\"file:///p/\","
         "\"model\":\"m\",\"messages\":[]}]",
         false},
        {"messages null",
         "[{\"id\":\"6F1C2B7A-0D4E-4F3A-9B21-5C8D7E6F1A20\",\"title\":\"t\",\"project\":"
         "\"file:///p/\",\"model\":\"m\",\"messages\":null}]",
         false},
        {"entry without text",
         "[{\"id\":\"6F1C2B7A-0D4E-4F3A-9B21-5C8D7E6F1A20\",\"title\":\"t\",\"project\":"
         "\"file:///p/\",\"model\":\"m\",\"messages\":[{\"id\":\"A1B2C3D4-E5F6-4A7B-8C9D-"
         "0E1F2A3B4C5D\",\"role\":\"user\"}]}]",
         false},
        // Text UTF-8 cannot carry would be written back as something else.
        {"lone surrogate in a session", threadJson(",\"session\":\"a\\udc00b\""), false},
        {"lone high surrogate at the end", threadJson(",\"session\":\"a\\ud800\""), false},
        {"surrogate pair", threadJson(",\"session\":\"\\ud83d\\ude00\""), true},
        // Escaped bytes that are not UTF-8 stay escaped, and are written back as they came.
        {"encoded lone surrogate in the project", threadJson("", "user", "file:///tmp/%ED%B0%80/"),
         true},
        {"encoded text in the project", threadJson("", "user", "file:///tmp/%E4%BD%A0/"), true},
        {"needless escape in the project", threadJson("", "user", "file:///tmp/%61/"), true},
        {"top level object", "{}", false},
        {"not JSON", "[{\"id\":", false},
        {"empty file", "", false},
    };
    for (const DecodeCase& c : cases) {
        const std::optional<QList<ChatThread>> threads = HistoryFile::decode(c.json);
        EXPECT_EQ(threads.has_value(), c.readable) << c.name;
        if (!threads)
            continue;
        // Whatever reads is written back so that it reads as itself, and then stays put.
        const QByteArray written = HistoryFile::encode(*threads);
        // The first encoding may differ from the input, since null optionals are dropped and ids
        // become upper case. It is therefore not compared with the input; only the threads and the
        // second encoding have to match.
        const std::optional<QList<ChatThread>> again = HistoryFile::decode(written);
        EXPECT_EQ(again, threads) << c.name;
        if (again) {
            EXPECT_EQ(HistoryFile::encode(*again), written) << c.name;
        }
    }
}

TEST(HistoryFile, OneBadThreadMakesTheWholeFileUnreadable) {
    QByteArray good = threadJson("");
    good.chop(1); // drop "]"
    // Dropping the leading "[" here and the trailing "]" above lets the two one-thread arrays join
    // with a comma into one array of two, whose second thread has an unknown role.
    const QByteArray bad = threadJson("", "robot").mid(1);
    EXPECT_FALSE(HistoryFile::decode(good + "," + bad).has_value());
}

TEST(HistoryFile, NullOrMissingIsQuickIsNotQuick) {
    for (const QByteArray& json : {threadJson(""), threadJson(",\"isQuick\":null")}) {
        const auto threads = HistoryFile::decode(json);
        ASSERT_TRUE(threads.has_value());
        // The field stays empty, so the next save does not turn it into a stored false, while
        // quick() gives callers a plain false.
        EXPECT_FALSE(threads->at(0).isQuick.has_value());
        EXPECT_FALSE(threads->at(0).quick());
    }
}

TEST(HistoryFile, DatesCountFrom2001) {
    const auto zero = HistoryFile::decode(threadJson(",\"archivedAt\":0"));
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->at(0).archivedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));

    // Going back 86400 seconds from 2001 reaches the start of 31 December 2000, and the further
    // half second lands on 30 December at 23:59:59.500.
    const auto before = HistoryFile::decode(threadJson(",\"archivedAt\":-86400.5"));
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->at(0).archivedAt,
              QDateTime(QDate(2000, 12, 30), QTime(23, 59, 59, 500), Qt::UTC));

    ChatThread thread = fixtureThreads().at(1);
    thread.archivedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC);
    EXPECT_TRUE(HistoryFile::encode({thread}).contains("\"archivedAt\":1.5"));
    // 11108 days and 12 hours make 959774400 seconds. The closing brace in the expected text shows
    // that no decimal point or exponent follows the number.
    thread.archivedAt = QDateTime(QDate(2031, 6, 1), QTime(12, 0), Qt::UTC);
    EXPECT_TRUE(HistoryFile::encode({thread}).contains("\"archivedAt\":959774400}"));
}

TEST(ChatEntry, NewEntriesGetFreshIdentifiers) {
    // Leaving out `id` lets its default initializer run for each object, so equal content still
    // gives different ids.
    const ChatEntry a{.role = ChatEntry::Role::user, .text = QStringLiteral("x")};
    const ChatEntry b{.role = ChatEntry::Role::user, .text = QStringLiteral("x")};
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
}

TEST(ChatProgress, TitlesInsertTheModelUnchanged) {
    using K = ChatProgress::Kind;
    // A bare Kind converts implicitly to ChatProgress. The rows with an empty model keep the
    // blanks around it: two in the waiting title, one at the start of the reasoning title.
    const struct {
        ChatProgress progress;
        QString model;
        QString title;
    } cases[] = {
        {K::account, QStringLiteral("m"), QStringLiteral("正在验证 Zorvel Tamsel 账号")},
        {K::startingCodex, QStringLiteral("m"), QStringLiteral("正在启动本机 Codex")},
        {K::readingWindow, QStringLiteral("m"), QStringLiteral("正在读取所选窗口")},
        {K::controllingWindow, QStringLiteral("m"), QStringLiteral("正在请求操作所选控件")},
        {K::waiting, QStringLiteral("gpt-6-sol"), QStringLiteral("正在等待 gpt-6-sol 回复")},
        {K::waiting, QString(), QStringLiteral("正在等待  回复")},
        {K::reasoning, QStringLiteral("gpt-6-sol"), QStringLiteral("gpt-6-sol 正在思考")},
        {K::reasoning, QString(), QStringLiteral(" 正在思考")},
        {K::receiving, QStringLiteral("m"), QStringLiteral("正在接收回复")},
        {K::stopping, QStringLiteral("m"), QStringLiteral("正在停止")},
        {ChatProgress::tool(QStringLiteral("正在执行项目命令")), QStringLiteral("m"),
         QStringLiteral("正在执行项目命令")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.progress.title(c.model), c.title) << c.title.toStdString();
}

TEST(ChatProgress, ToolsAreEqualByTextAndNeverEqualAnotherKind) {
    using K = ChatProgress::Kind;
    EXPECT_EQ(ChatProgress::tool(QStringLiteral("a")), ChatProgress::tool(QStringLiteral("a")));
    EXPECT_NE(ChatProgress::tool(QStringLiteral("a")), ChatProgress::tool(QStringLiteral("b")));
    for (K kind : {K::account, K::startingCodex, K::readingWindow, K::controllingWindow, K::waiting,
                   K::reasoning, K::receiving, K::stopping}) {
        // Even a tool without text, or with the very title that stopping shows, stays different
        // from the plain kinds, so equality cannot rest on the displayed text alone.
        EXPECT_NE(ChatProgress::tool(QString()), ChatProgress(kind));
        EXPECT_NE(ChatProgress::tool(QStringLiteral("正在停止")), ChatProgress(kind));
        EXPECT_EQ(ChatProgress(kind), ChatProgress(kind));
    }
}

TEST(ChatRunnerEvent, CarriesEachCaseWithItsPayload) {
    const ChatRunnerEvent delta =
        ChatRunnerEvent::AssistantDelta{QStringLiteral("item-1"), QStringLiteral("部分")};
    // `as` gives a pointer to the payload when the event holds that type and nullptr otherwise, so
    // this assertion has to come before the next line follows the pointer.
    ASSERT_NE(delta.as<ChatRunnerEvent::AssistantDelta>(), nullptr);
    EXPECT_EQ(delta.as<ChatRunnerEvent::AssistantDelta>()->item, QStringLiteral("item-1"));
    EXPECT_EQ(delta.as<ChatRunnerEvent::AssistantCompleted>(), nullptr);

    const ChatRunnerEvent progress =
        ChatRunnerEvent::Progress{ChatProgress::tool(QStringLiteral("正在执行项目命令"))};
    EXPECT_EQ(progress, ChatRunnerEvent(ChatRunnerEvent::Progress{
                            ChatProgress::tool(QStringLiteral("正在执行项目命令"))}));
    EXPECT_NE(progress,
              ChatRunnerEvent(ChatRunnerEvent::Activity{QStringLiteral("正在执行项目命令")}));
}

} // namespace
