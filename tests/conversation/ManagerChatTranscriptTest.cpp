/*
 * Feeds hand-made runner events to the handler of a running turn and checks which rows, progress
 * and save state the chat ends up with. The fixture selects a stored conversation and begins a
 * turn, and each test pushes events through the handler and reads the result back from the chat.
 * Streamed text can sit in a buffer until a delayed flush, so a test either waits for the flush or
 * checks before the event loop has run. Tests that begin another turn must store its handler,
 * because the previous one no longer has any effect.
 */
#include "HistoryFile.h"
#include "ManagerChatFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

using Event = ChatRunnerEvent;

Event delta(const char* item, const QString& text) {
    return Event(Event::AssistantDelta{QString::fromLatin1(item), text});
}
Event completed(const char* item, const QString& text) {
    return Event(Event::AssistantCompleted{QString::fromLatin1(item), text});
}

// A selected conversation of "alice" with one user row and a running turn.
class Transcript : public ManagerChatFixture {
protected:
    // The turn begins last, when the account is set and the conversation is selected. The stored
    // question is the one message at that point, so rows() starts out empty.
    Transcript() {
        chat.setAccount(QStringLiteral("alice"));
        ChatThread t = thread(QStringLiteral("T"), QUrl::fromLocalFile(dir.path()),
                              QStringLiteral("gpt-6-sol"));
        t.messages.append(ChatEntry{QUuid::createUuid(), ChatEntry::Role::user, "问题"});
        conversation = t.id;
        ManagerChatProbe::setThreads(chat, {t});
        chat.select(conversation);
        handler = ManagerChatProbe::beginTurn(chat, QStringLiteral("alice"));
    }

    // The rows after the user's question.
    QList<ChatEntry> rows() const { return chat.messages().mid(1); }
    QStringList texts() const {
        QStringList result;
        for (const ChatEntry& row : rows())
            result.append(row.text);
        return result;
    }
    // Waits (at most a second) until the buffered text has been shown.
    void waitForFlush() { QTRY_VERIFY_WITH_TIMEOUT(!ManagerChatProbe::flushPending(chat), 1000); }

    // Kept so that a test can select the same conversation again after switching accounts.
    QUuid conversation;
    // Tied to the turn it was made for; beginning a new turn does not update it.
    ManagerChat::EventHandler handler;
};

// Each piece goes to the row of its item key, whatever arrives in between: "Hel", "lo" and "!"
// join under a, "Wor" and "ld" under b. Rows stand in the order in which their keys first
// appeared.
TEST_F(Transcript, InterleavedDeltasOfTwoItemsBuildTwoRows) {
    handler(delta("a", "Hel"));
    handler(delta("b", "Wor"));
    handler(delta("a", "lo"));
    handler(delta("b", "ld"));
    handler(delta("a", "!"));
    waitForFlush();
    EXPECT_EQ(texts(), QStringList({"Hello!", "World"}));
    for (const ChatEntry& row : rows())
        EXPECT_EQ(row.role, ChatEntry::Role::assistant);
}

TEST_F(Transcript, FirstPieceShowsAtOnceAndTheRestArrivesTogetherWithinTheDelay) {
    QSignalSpy changes(&chat, &ManagerChat::threadsChanged);
    handler(delta("a", "一"));
    EXPECT_EQ(texts(), QStringList({"一"}));
    EXPECT_EQ(chat.progress(), ChatProgress(ChatProgress::Kind::receiving));
    EXPECT_EQ(changes.size(), 1);

    QElapsedTimer clock;
    clock.start();
    handler(delta("a", "二"));
    handler(delta("a", "三"));
    // A progress event in the middle of the stream must neither flush the buffer nor count as a
    // change of the threads, or the change count below would exceed 2.
    handler(Event(Event::Progress{ChatProgress::Kind::reasoning}));
    handler(delta("a", "四"));
    // No event loop runs between the deltas and this check, so a timed flush cannot have happened
    // yet.
    EXPECT_EQ(texts(), QStringList({"一"})); // buffered, not shown yet
    waitForFlush();
    // The 5 ms of slack tolerate a flush that fires slightly early.
    EXPECT_GE(clock.elapsed(), ManagerChat::flushDelayMs - 5);
    EXPECT_EQ(texts(), QStringList({"一二三四"}));
    EXPECT_EQ(changes.size(), 2); // the first piece, then one change for all the rest
    // Further deltas do not touch the progress line.
    EXPECT_EQ(chat.progress(), ChatProgress(ChatProgress::Kind::reasoning));
}

TEST_F(Transcript, LaterDeltasDoNotPostponeTheFlush) {
    handler(delta("a", "x"));
    QElapsedTimer clock;
    clock.start();
    handler(delta("a", "1"));
    // Keep feeding for longer than the delay: the first buffered text must still appear.
    int fed = 0;
    // The loop ends as soon as buffered text shows. If each delta restarted the delay, feeding
    // about every 5 ms would hold the text back until the 1000 ms limit, and the check below would
    // fail.
    while (texts() == QStringList({"x"}) && clock.elapsed() < 1000) {
        handler(delta("a", "."));
        ++fed;
        QTest::qWait(5);
    }
    EXPECT_LT(clock.elapsed(), 1000);
    // The number of dots depends on timing, so only the fixed beginning is compared: the "x" shown
    // at once and the "1" that was buffered first.
    EXPECT_TRUE(texts().first().startsWith(QStringLiteral("x1")));
    EXPECT_GT(fed, 1);
}

// "Hel" is shown and "lo wor" still waits when the completion arrives. The completion must also
// discard the buffer, since a later flush would otherwise turn the row into "Hello world!lo wor".
TEST_F(Transcript, CompletedTextReplacesWhatWasStreamedAndBuffered) {
    handler(delta("a", "Hel"));
    handler(delta("a", "lo wor"));
    ASSERT_TRUE(ManagerChatProbe::flushPending(chat));
    handler(completed("a", "Hello world!"));
    EXPECT_EQ(texts(), QStringList({"Hello world!"}));
    EXPECT_FALSE(ManagerChatProbe::flushPending(chat));
    // Twice the delay gives a leftover flush time to show itself.
    QTest::qWait(ManagerChat::flushDelayMs * 2);
    EXPECT_EQ(texts(), QStringList({"Hello world!"}));
}

// The completion brings no text of its own but still shows the buffered "lo" at once, which is why
// no wait is needed here.
TEST_F(Transcript, EmptyCompletionKeepsTheStreamedText) {
    handler(delta("a", "Hel"));
    handler(delta("a", "lo"));
    handler(completed("a", QString()));
    EXPECT_EQ(texts(), QStringList({"Hello"}));
}

// The completion ties its new row to the item key, so the later delta finds that row and appends
// to it.
TEST_F(Transcript, CompletionWithoutDeltasAddsARowThatLaterDeltasExtend) {
    handler(completed("a", "整段"));
    EXPECT_EQ(texts(), QStringList({"整段"}));
    handler(delta("a", "补充"));
    waitForFlush();
    EXPECT_EQ(texts(), QStringList({"整段补充"}));
}

// Empty assistant and activity texts add no row, while blank ones do, because only emptiness
// counts. Of the four such events, the two with spaces therefore give the two rows.
TEST_F(Transcript, AssistantActivitySessionAndProgress) {
    handler(Event(Event::Session{QStringLiteral("019a-thread")}));
    handler(Event(Event::Assistant{QString()}));
    EXPECT_EQ(chat.progress(), ChatProgress(ChatProgress::Kind::receiving));
    EXPECT_TRUE(rows().isEmpty());
    handler(Event(Event::Progress{ChatProgress::tool(QStringLiteral("正在执行项目命令"))}));
    handler(Event(Event::Activity{QString()}));
    handler(Event(Event::Activity{QStringLiteral("  ")}));
    handler(Event(Event::Assistant{QStringLiteral(" ")}));
    EXPECT_EQ(chat.progress(), ChatProgress(ChatProgress::Kind::receiving));
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(rows()[0].role, ChatEntry::Role::activity);
    EXPECT_EQ(rows()[0].text, QStringLiteral("  "));
    EXPECT_EQ(rows()[1].role, ChatEntry::Role::assistant);
    EXPECT_EQ(chat.threads().first().session, QStringLiteral("019a-thread"));
}

TEST_F(Transcript, EveryChangeSchedulesTheDelayedSave) {
    EXPECT_FALSE(chat.isSavePending());
    handler(Event(Event::Activity{QStringLiteral("读取文件")}));
    EXPECT_TRUE(chat.isDirty());
    EXPECT_TRUE(chat.isSavePending());
    // The save comes on its own, without any further change.
    QTRY_VERIFY_WITH_TIMEOUT(!chat.isSavePending(), 3000);
    EXPECT_FALSE(chat.isDirty());
    // The file is read after shutdown, so the check does not rest on the pending flag alone as
    // proof that the write has reached the disk.
    chat.shutdown();
    QFile file(*chat.historyPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto saved = HistoryFile::decode(file.readAll());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->first().messages.last().text, QStringLiteral("读取文件"));
}

// The stored conversation keeps its single question: rows of a turn without a selected
// conversation do not land in another thread.
TEST_F(Transcript, WithNothingSelectedRowsAreDroppedAndNothingIsSaved) {
    ManagerChatProbe::endTurn(chat);
    chat.newChat();
    handler = ManagerChatProbe::beginTurn(chat, QStringLiteral("alice"));
    handler(Event(Event::Activity{QStringLiteral("x")}));
    handler(delta("a", "y"));
    EXPECT_FALSE(chat.isSavePending());
    EXPECT_FALSE(chat.isDirty());
    EXPECT_EQ(chat.threads().first().messages.size(), 1);
}

TEST_F(Transcript, StaleTurnAnotherAccountOrAStoppedTurnChangesNothing) {
    // This is the progress a freshly begun turn shows, so an ignored event must leave it in place.
    const ChatProgress before(ChatProgress::Kind::account);
    const auto unchanged = [&](const char* why) {
        EXPECT_TRUE(rows().isEmpty()) << why;
        EXPECT_EQ(chat.progress(), before) << why;
        EXPECT_FALSE(chat.isSavePending()) << why;
        EXPECT_EQ(chat.threads().first().session, std::nullopt) << why;
    };
    // Sends one event of each kind used in these tests, so a kind that skips the check for a stale
    // turn would show up.
    const auto everything = [](const ManagerChat::EventHandler& h) {
        h(Event(Event::Session{QStringLiteral("s")}));
        h(Event(Event::Assistant{QStringLiteral("a")}));
        h(delta("i", "d"));
        h(completed("j", "c"));
        h(Event(Event::Activity{QStringLiteral("x")}));
        h(Event(Event::Progress{ChatProgress::Kind::waiting}));
    };

    // A handler made for another account than the owner.
    everything(ManagerChatProbe::beginTurn(chat, QStringLiteral("bob")));
    unchanged("another account");

    // The earlier turn's handler after a new turn started.
    const ManagerChat::EventHandler earlier = ManagerChatProbe::beginTurn(chat, "alice");
    handler = ManagerChatProbe::beginTurn(chat, QStringLiteral("alice"));
    everything(earlier);
    unchanged("earlier turn");

    // The current turn after it ended.
    ManagerChatProbe::endTurn(chat);
    chat.stop();
    everything(handler);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(chat.isSavePending());

    // A stopped turn, still running until its own ending.
    handler = ManagerChatProbe::beginTurn(chat, QStringLiteral("alice"));
    // The turn still counts as running, so progress moves to stopping, and the waiting event sent
    // afterwards must not overwrite it.
    chat.stop();
    everything(handler);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(chat.progress(), ChatProgress(ChatProgress::Kind::stopping));
}

// Account and selection are the same as before when the event arrives, so comparing names would
// not be enough: the switch itself must cut off the old handler.
TEST_F(Transcript, EventsAfterTheAccountChangedAreDropped) {
    chat.setAccount(QStringLiteral("bob"));
    chat.setAccount(QStringLiteral("alice"));
    chat.select(conversation);
    handler(Event(Event::Activity{QStringLiteral("late")}));
    EXPECT_TRUE(rows().isEmpty());
}

// "回答" is still buffered when shutdown is called. Shutdown has to append it to the row before
// writing, and the file must be complete on return because it is read straight away.
TEST_F(Transcript, ShutdownDuringATurnKeepsTheStreamedTextAndWritesIt) {
    handler(delta("a", "部分"));
    handler(delta("a", "回答"));
    chat.shutdown();
    EXPECT_FALSE(chat.running());
    EXPECT_EQ(chat.progress(), std::nullopt);
    EXPECT_EQ(texts(), QStringList({"部分回答"}));
    QFile file(*chat.historyPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto saved = HistoryFile::decode(file.readAll());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->first().messages.last().text, QStringLiteral("部分回答"));
    // The item key may come back in the next run: it must start a new row then.
    handler = ManagerChatProbe::beginTurn(chat, QStringLiteral("alice"));
    handler(delta("a", "新"));
    EXPECT_EQ(texts(), QStringList({"部分回答", "新"}));
}

} // namespace
