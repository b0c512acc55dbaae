// Turns from send() to their endings: project tasks on the stand-in CLI, quick questions and
// window tasks on recording services, stops and account changes in the middle.

#include "TurnFixture.h"

#include "HistoryFile.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Role = ChatEntry::Role;
using Event = ChatRunnerEvent;

const QString request = QStringLiteral("请修复登录错误");
// Must equal the thread_id in completedTurn, because the first project test expects the
// conversation to take over the session announced there.
const QString session = QStringLiteral("01a28249-d125-7342-8c6c-f614e6af33ae");
const QString stopped = QStringLiteral("已停止");

// One JSON object per line, ended by a newline. The tests that interrupt a running agent use only
// the first line, cut just after its newline, so the session is known but no item has arrived.
const QByteArray completedTurn =
    R"({"type":"thread.started","thread_id":"01a28249-d125-7342-8c6c-f614e6af33ae"}
{"type":"turn.started"}
{"type":"item.started","item":{"id":"item_1","type":"command_execution","command":"ls","aggregated_output":"","exit_code":null,"status":"in_progress"}}
{"type":"item.completed","item":{"id":"item_1","type":"command_execution","command":"ls","aggregated_output":"","exit_code":0,"status":"completed"}}
{"type":"item.completed","item":{"id":"item_2","type":"agent_message","text":"完成。"}}
{"type":"turn.completed","usage":{}}
)";

// Serves both as the listed application and as the chosen target, so the tests can compare the
// target that comes back with it as a whole value.
const RunningApplication dialog{4242, QStringLiteral("zenity"), std::nullopt};

QStringList nulSeparated(const QByteArray& bytes) {
    QStringList list;
    for (const QByteArray& part : bytes.split('\0'))
        list.append(QString::fromUtf8(part));
    // A terminator after the last argument leaves one empty part: "a\0b\0" splits into a, b and an
    // empty string. Only that one is dropped, so empty arguments elsewhere keep their place, and
    // an empty file gives an empty list.
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return list;
}

// Gives nothing while there is no history path or no file yet, so a test can poll it until a
// pending save has reached the disk.
std::optional<QList<ChatThread>> savedHistory(const ManagerChat& chat) {
    const std::optional<QString> path = chat.historyPath();
    if (!path || !QFile::exists(*path))
        return std::nullopt;
    return HistoryFile::decode(TurnWorld::read(*path));
}

} // namespace

// ---- titles

TEST(ManagerChatTitle, WordsJoinedBySingleBlanksCutTo55UserPerceivedCharacters) {
    const QString family =
        QStringLiteral("👨‍👩‍👧");           // one character of five code points
    const QString accented = QStringLiteral("e\u0301"); // one character of two
    struct Case {
        QString prompt;
        QString title;
    };
    // The family row holds 56 characters in 280 code points and must keep 55 whole ones, which a
    // cut by code points would miss. In the accented row the blank is the 55th character and the x
    // falls away; the blank stays, so a title isn't trimmed again after the cut. A prompt of
    // blanks alone gives an empty title.
    const Case cases[] = {
        {QStringLiteral("  修复\n\n登录\t页面   的错误 "), QStringLiteral("修复 登录 页面 的错误")},
        {QString(60, u'字'), QString(55, u'字')},
        {family.repeated(56), family.repeated(55)},
        {accented.repeated(54) + QStringLiteral(" x"), accented.repeated(54) + u' '},
        {QStringLiteral(" \n "), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagerChat::threadTitle(c.prompt), c.title) << c.prompt.toStdString();
}

// ---- project tasks

TEST_F(TurnFixture, TheFirstProjectTaskMakesItsConversationAndScansBeforeAndAfter) {
    chooseProject();
    script(completedTurn);
    const QString prompt = QStringLiteral("  请 修复\n登录页面 ") + QString(60, u'错');
    chat.setDraft(prompt);
    chat.send();
    ASSERT_TRUE(finished());

    ASSERT_EQ(chat.threads().size(), 1);
    const ChatThread thread = chat.threads().first();
    // The words and blanks before the repeated character take 10 places, so 45 of its 60 copies
    // fit into 55. Only the title folds the newline into a blank; the message and the CLI's input
    // keep the prompt as typed, trimmed at its ends.
    EXPECT_EQ(thread.title, QStringLiteral("请 修复 登录页面 ") + QString(45, u'错'));
    EXPECT_EQ(chat.selectedID(), thread.id);
    EXPECT_EQ(thread.project, QUrl::fromLocalFile(project()));
    EXPECT_EQ(thread.model, sol);
    EXPECT_EQ(thread.isQuick, false);
    EXPECT_EQ(thread.session, session);
    EXPECT_EQ(roles(), (QList<Role>{Role::user, Role::activity, Role::activity, Role::assistant}));
    EXPECT_EQ(chat.messages().first().text, prompt.trimmed());
    EXPECT_EQ(chat.messages().last().text, QStringLiteral("完成。"));
    EXPECT_EQ(read(inProject("stdin.bin")), prompt.trimmed().toUtf8());

    // With no scan held, each one is noted as it begins and ends about a millisecond later, so
    // this list gives the order in which the turn asked for them.
    EXPECT_EQ(scans.reasons, (QStringList{"任务前", "任务后"}));
    EXPECT_EQ(scans.workspaces.first(), ArtifactWorkspace::forProject(alice, project()));
    EXPECT_EQ(scans.workspaces.last(), scans.workspaces.first());

    EXPECT_EQ(chat.status(), QString());
    EXPECT_FALSE(chat.pendingPrompt());
    EXPECT_FALSE(chat.progress());
    EXPECT_FALSE(chat.startedAt());
    EXPECT_EQ(chat.draft(), QString()) << "a turn that ran gives nothing back";
    // reads() counts only portal calls without a token name and without an expected name, so key
    // fetches made by the credential step don't disturb this number.
    EXPECT_EQ(model.accounts.reads(), 1) << "the balance is read again";
    // A save made while the turn ran (its first message) may be on disk before the last one: the
    // whole conversation must be written in the end.
    const auto whole = [&] {
        const std::optional<QList<ChatThread>> saved = savedHistory(chat);
        return saved && !saved->isEmpty() && saved->first().messages == thread.messages;
    };
    EXPECT_TRUE(QTest::qWaitFor(whole, 10000));
}

TEST_F(TurnFixture, AFollowUpMovesItsConversationToTheFrontAndResumesItsSession) {
    chooseProject();
    ChatThread first;
    first.id = QUuid::createUuid();
    first.title = QStringLiteral("另一个");
    first.project = QUrl::fromLocalFile(project());
    first.model = sol;
    ChatThread second = first;
    second.id = QUuid::createUuid();
    second.title = QStringLiteral("继续");
    second.session = session;
    // Copied from first rather than second, so that only the conversation being continued carries
    // a session.
    ChatThread third = first;
    third.id = QUuid::createUuid();
    ManagerChatProbe::setThreads(chat, {first, second, third});
    // The selection decides where the request goes: with second selected, send() continues it
    // instead of making a fourth conversation.
    chat.select(second.id);
    script(completedTurn);
    chat.setDraft(request);
    chat.send();
    ASSERT_TRUE(finished());

    QList<QUuid> order;
    for (const ChatThread& thread : chat.threads())
        order.append(thread.id);
    // Only the continued conversation moves: first, second, third becomes second, first, third,
    // and the other two keep their relative order.
    EXPECT_EQ(order, (QList<QUuid>{second.id, first.id, third.id}));
    const QStringList arguments = nulSeparated(read(inProject("argv.bin")));
    ASSERT_GE(arguments.size(), 3);
    EXPECT_TRUE(arguments.contains(QStringLiteral("resume")));
    // The session stands next to last among the arguments. The size assertion above must come
    // first, as it keeps this index in range.
    EXPECT_EQ(arguments.at(arguments.size() - 2), session);
    // A follow-up keeps the title the conversation already had instead of deriving one from the
    // new request.
    EXPECT_EQ(chat.threads().first().title, QStringLiteral("继续"));
}

TEST_F(TurnFixture, AStopWhileTheAgentRunsEndsWithTheStoppedRow) {
    chooseProject();
    script(completedTurn.left(completedTurn.indexOf('\n') + 1), true);
    chat.setDraft(request);
    chat.send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(inProject("stdin.bin")); }, 10000));
    // stdin.bin shows that the agent has started, but not that its output was read; the session
    // shows that. value(0) yields a default thread while the list is still empty, so polling early
    // is harmless.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.threads().value(0).session.has_value(); }, 5000));
    chat.stop();
    // stop() only announces the end: the progress changes at once, while the turn goes on until
    // the agent has ended and the second scan is done.
    EXPECT_EQ(chat.progress(), ChatProgress(ChatProgress::Kind::stopping));
    ASSERT_TRUE(finished());

    EXPECT_EQ(chat.status(), stopped);
    // A stop is recorded as an activity row, whereas a failure gets an error row.
    EXPECT_EQ(roles(), (QList<Role>{Role::user, Role::activity}));
    EXPECT_EQ(chat.messages().last().text, stopped);
    EXPECT_EQ(scans.reasons, (QStringList{"任务前", "任务后"}));
    EXPECT_EQ(chat.draft(), QString());
    EXPECT_EQ(model.accounts.reads(), 1);
}

TEST_F(TurnFixture, AStopDuringTheScanBeforeTheTaskStillScansAfterIt) {
    chooseProject();
    script(completedTurn);
    scans.held = QStringLiteral("任务前");
    chat.setDraft(request);
    chat.send();
    // The fake notes the reason before it starts to wait, so a non-empty list means the turn is
    // now inside the held scan.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans.reasons.isEmpty(); }, 5000));
    chat.stop();
    // Released only after the stop. The fake ignores its stop token and waits for this, and
    // releasing it first could let the agent start before the stop arrives.
    scans.held.clear();
    ASSERT_TRUE(finished());

    EXPECT_FALSE(QFile::exists(inProject("argv.bin"))) << "the agent never started";
    EXPECT_EQ(scans.reasons, (QStringList{"任务前", "任务后"}));
    EXPECT_EQ(chat.status(), stopped);
    EXPECT_EQ(roles(), (QList<Role>{Role::user, Role::activity}));
}

TEST_F(TurnFixture, AnAgentFailureShowsItsSentenceAsStatusAndRow) {
    chooseProject();
    script(R"({"type":"error","message":"unexpected status 401 Unauthorized"}
{"type":"turn.failed","error":{"message":"unexpected status 401 Unauthorized"}}
)");
    write(inProject("exit-status"), "1");
    // Planted so that its survival can be checked below. A failed quick question or window task
    // drops the key, but a project task must leave it alone.
    model.setQuickAccess(TurnModel::QuickAccess{alice, aliceKey, {sol}, model.now + 10s});
    chat.setDraft(request);
    chat.send();
    ASSERT_TRUE(finished());

    const QString sentence = QStringLiteral("登录凭据已失效，请重新登录。");
    EXPECT_EQ(chat.status(), sentence);
    // The agent reports the same failure twice, as an error and as a failed turn, yet the
    // conversation gets a single error row.
    EXPECT_EQ(roles(), (QList<Role>{Role::user, Role::error}));
    EXPECT_EQ(chat.messages().last().text, sentence);
    EXPECT_TRUE(model.quickAccess()) << "a project task keeps the quick key";
    EXPECT_EQ(model.accounts.reads(), 1);
}

TEST_F(TurnFixture, AnAccountChangeWhileTheAgentRunsLeavesNothingBehind) {
    chooseProject();
    script(completedTurn.left(completedTurn.indexOf('\n') + 1), true);
    chat.setDraft(request);
    chat.send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(inProject("stdin.bin")); }, 10000));
    // Taken while alice is still the owner, because historyPath() follows the owner and names
    // bob's file later on.
    const QString aliceHistory = *chat.historyPath();

    // The portal now shows bob: the model hands him to the controller, which ends the turn.
    model.accounts.name = QStringLiteral("bob");
    model.rereadAccount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.owner() == QStringLiteral("bob"); }, 5000));
    EXPECT_FALSE(chat.running());
    // Counted after bob has arrived, so the read that brought him in is already included and any
    // further one must come from the old turn.
    const int reads = model.accounts.reads();
    const QByteArray saved = read(aliceHistory);
    ASSERT_FALSE(saved.isEmpty()) << "the change of account wrote alice's turn as it stood";
    // A marker: if the late ending of alice's turn wrote a status, this text would be replaced.
    ManagerChatProbe::setStatus(chat, QStringLiteral("bob 的状态"));

    // The agent ends after its interrupt and the turn goes through its ending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans.reasons.size() == 2; }, 10000));
    // The second scan is noted when it begins, so the ending still has steps to go. The checks
    // below are about things that must not happen and can't be polled for, hence a fixed pause.
    QTest::qWait(200);
    EXPECT_EQ(chat.status(), QStringLiteral("bob 的状态"));
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_TRUE(chat.threads().isEmpty());
    EXPECT_FALSE(chat.isDirty());
    EXPECT_FALSE(QFile::exists(*chat.historyPath()));
    EXPECT_EQ(read(aliceHistory), saved);
    EXPECT_EQ(model.accounts.reads(), reads) << "no account read after a superseded turn";
}

// ---- the credential step

TEST(ManagerChatTurn, AStopWhileTheCredentialIsFetchedGivesTheRequestBack) {
    struct Case {
        const char* name;
        bool window;
    };
    for (const Case c : {Case{"project task with an attachment", false},
                         Case{"window task with its target and permission", true}}) {
        SCOPED_TRACE(c.name);
        // A fresh world per row, so that the attachment, tool, key and account calls of one row
        // can't reach the next.
        TurnWorld w;
        w.chooseProject();
        const QString notes = w.root + QStringLiteral("/notes.txt");
        TurnWorld::write(notes, "笔记");
        if (c.window) {
            w.window.running = {dialog};
            w.chat.selectTool(AppTool::Kind::browser);
            w.chat.setToolTarget(dialog);
            w.chat.setAllowToolActions(true);
        } else {
            ASSERT_TRUE(w.chat.attach({QUrl::fromLocalFile(notes)}));
        }
        // Kept from before send() for comparison with what is given back. In the window row the
        // list is empty and has to stay so.
        const QList<QUrl> files = w.chat.attachedFiles();
        w.model.accounts.hold = true;
        w.chat.setDraft(request);
        w.chat.send();
        // A gate appears once the turn has asked the portal for its credential, which places the
        // stop inside that step.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model.accounts.gates.isEmpty(); }, 5000));
        w.chat.stop();
        // The fake ignores the result its gates are finished with and, with no failure set, goes
        // on to answer normally. The turn therefore ends because of the stop, not because of a
        // failed fetch.
        w.model.accounts.releaseAll();
        ASSERT_TRUE(w.finished());

        EXPECT_EQ(w.chat.status(), stopped);
        EXPECT_TRUE(w.chat.threads().isEmpty());
        EXPECT_TRUE(w.chat.messages().isEmpty()) << "the pending row is gone";
        EXPECT_EQ(w.chat.draft(), request);
        EXPECT_EQ(w.chat.attachedFiles(), files);
        if (c.window) {
            EXPECT_EQ(w.chat.tool(), AppTool(AppTool::Kind::browser));
            EXPECT_EQ(w.chat.toolTarget(), dialog);
            EXPECT_TRUE(w.chat.allowToolActions());
        }
        EXPECT_TRUE(w.scans.reasons.isEmpty());
        // The request never ran, so there is no reason to read the balance again; a turn stopped
        // after its agent started does read it.
        EXPECT_EQ(w.model.accounts.reads(), 0);
    }
}

TEST_F(TurnFixture, ANewDraftTypedMeanwhileStaysWhenTheRequestCannotBeSent) {
    chooseProject();
    window.running = {dialog};
    chat.selectTool(AppTool::Kind::computer);
    chat.setToolTarget(dialog);
    model.accounts.hold = true;
    chat.setDraft(request);
    chat.send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.accounts.gates.isEmpty(); }, 5000));
    // Clears the tool and types a new draft while the request is still waiting. The request is
    // given back as a whole or not at all, so the new draft also keeps the old tool and target
    // from returning.
    chat.selectTool(std::nullopt);
    chat.setDraft(QStringLiteral("另一个问题"));
    // Set before the release, because the portal looks at the failure only after its gate has
    // opened.
    model.accounts.failure = ManagerFailure(ManagerError::site);
    model.accounts.releaseAll();
    ASSERT_TRUE(finished());

    EXPECT_EQ(chat.status(), ManagerError(ManagerError::site).message());
    EXPECT_EQ(chat.draft(), QStringLiteral("另一个问题"));
    EXPECT_FALSE(chat.tool()) << "nothing of the request comes back";
    EXPECT_TRUE(chat.messages().isEmpty());
}

TEST_F(TurnFixture, ACredentialFailureOfAQuickQuestionDropsItsKeyAndGivesTheRequestBack) {
    chat.setQuickMode(true);
    // Planted so that its loss shows. The failure comes from the portal before any question is
    // asked, which is why the list of questions stays empty.
    model.setQuickAccess(TurnModel::QuickAccess{alice, aliceKey, {sol}, model.now + 10s});
    model.accounts.failure = ManagerFailure(ManagerError::site);
    chat.setDraft(request);
    chat.send();
    ASSERT_TRUE(finished());

    EXPECT_EQ(chat.status(), ManagerError(ManagerError::site).message());
    EXPECT_FALSE(model.quickAccess());
    EXPECT_EQ(chat.draft(), request);
    EXPECT_TRUE(chat.threads().isEmpty());
    EXPECT_TRUE(answers.questions.isEmpty());
    EXPECT_EQ(model.accounts.reads(), 0);
}

TEST_F(TurnFixture, ASignInFailureSignsTheControllerOutWithoutAStatusOfItsOwn) {
    chooseProject();
    model.accounts.failure = ManagerFailure(ManagerError::signIn);
    chat.setDraft(request);
    chat.send();
    ASSERT_TRUE(finished());

    // Unlike a site failure, which hands the request back, a sign-in failure removes the owner,
    // and the draft goes with the rest of the controller's content.
    EXPECT_FALSE(chat.owner());
    EXPECT_EQ(chat.status(), QString());
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_EQ(chat.draft(), QString()) << "the controller was emptied by the sign-out";
    EXPECT_EQ(model.portalShown, 1);
}

// ---- quick questions and window tasks

TEST_F(TurnFixture, QuickQuestionsCarryTheirContextAndKeepAnsweredOnes) {
    chat.setQuickMode(true);
    // Both deltas and the completion carry the same item, so they build one row. The completed
    // text replaces the joined deltas, which lack the final full stop, instead of being added to
    // them.
    answers.events = {Event::AssistantDelta{QStringLiteral("a"), QStringLiteral("你")},
                      Event::AssistantDelta{QStringLiteral("a"), QStringLiteral("好")},
                      Event::AssistantCompleted{QStringLiteral("a"), QStringLiteral("你好。")}};
    chat.setDraft(QStringLiteral("第一个问题"));
    chat.send();
    ASSERT_TRUE(finished());
    ASSERT_EQ(chat.threads().size(), 1);
    EXPECT_TRUE(chat.threads().first().quick());
    EXPECT_EQ(chat.threads().first().project, QUrl::fromLocalFile(support()));
    EXPECT_EQ(roles(), (QList<Role>{Role::user, Role::assistant}));
    EXPECT_EQ(chat.messages().last().text, QStringLiteral("你好。"));
    const QList<ChatEntry> firstRows = chat.messages();
    // The context holds ids of rows, not their texts, and names both the question and its answer.
    EXPECT_EQ(chat.threads().first().quickContext,
              (QList<QUuid>{firstRows.at(0).id, firstRows.at(1).id}));

    // A failed question adds its error row; it and the request stay out of the context.
    answers.events.clear();
    answers.error = QuickFailure{QStringLiteral("模型暂时繁忙，请稍后重试。")};
    chat.setDraft(QStringLiteral("第二个问题"));
    chat.send();
    ASSERT_TRUE(finished());
    EXPECT_EQ(chat.status(), QStringLiteral("模型暂时繁忙，请稍后重试。"));
    EXPECT_EQ(roles(), (QList<Role>{Role::user, Role::assistant, Role::user, Role::error}));
    EXPECT_EQ(chat.threads().first().quickContext->size(), 2);

    answers.error.reset();
    answers.events = {Event::Assistant{QStringLiteral("第三个回答")}};
    chat.setDraft(QStringLiteral("第三个问题"));
    chat.send();
    ASSERT_TRUE(finished());
    ASSERT_EQ(answers.questions.size(), 3);
    const QuickQuestion third = answers.questions.last();
    // Built from the context and then the new question: the first exchange is there, while the
    // failed second question and its error row are left out even though the conversation still
    // shows them.
    EXPECT_EQ(third.messages,
              (QList<QuickChatMessage>{
                  {"user", "第一个问题"}, {"assistant", "你好。"}, {"user", "第三个问题"}}));
    EXPECT_EQ(third.endpoint,
              QUrl(model.ManagerModel::portal().apiBase().toString() + "/responses"));
    EXPECT_EQ(third.token, aliceKey);
    EXPECT_EQ(third.threadID, chat.threads().first().id);
    // Two ids from the first exchange and two from the third; the failed one added none.
    EXPECT_EQ(chat.threads().first().quickContext->size(), 4);
    // One read for each of the three turns, the failed one included.
    EXPECT_EQ(model.accounts.reads(), 3);
    EXPECT_TRUE(scans.reasons.isEmpty()) << "only project tasks record artifacts";
}

TEST_F(TurnFixture, AFailedQuickQuestionDropsTheCachedKey) {
    chat.setQuickMode(true);
    answers.error = QuickFailure{QStringLiteral("模型暂时繁忙，请稍后重试。")};
    chat.setDraft(request);
    chat.send();
    ASSERT_TRUE(finished());
    EXPECT_FALSE(model.quickAccess());

    // The next question verifies a key again rather than taking the cached one.
    answers.error.reset();
    // keyFetches() counts portal calls that name a token. The count so far is the baseline, since
    // the failed question may have fetched a key itself.
    const int fetches = model.keyFetches();
    chat.setDraft(request);
    chat.send();
    ASSERT_TRUE(finished());
    EXPECT_EQ(model.keyFetches(), fetches + 1);
    EXPECT_TRUE(model.quickAccess());
}

TEST_F(TurnFixture, AWindowTaskWithoutAFolderIsAQuickConversation) {
    window.running = {dialog};
    chat.selectTool(AppTool::Kind::computer);
    chat.setToolTarget(dialog);
    chat.setAllowToolActions(true);
    chat.setDraft(QStringLiteral("点击确定"));
    chat.send();
    ASSERT_TRUE(finished());

    // No project was chosen and quick mode was never set by the test; sending the window task
    // without a folder leads here.
    EXPECT_TRUE(chat.quickMode());
    ASSERT_EQ(chat.threads().size(), 1);
    EXPECT_TRUE(chat.threads().first().quick());
    EXPECT_EQ(chat.threads().first().project, QUrl::fromLocalFile(support()));
    ASSERT_EQ(window.tasks.size(), 1);
    const WindowTask task = window.tasks.first();
    EXPECT_EQ(task.target, dialog);
    // The task carries a general word for its target, not the name held in dialog.
    EXPECT_EQ(task.targetName, QStringLiteral("应用"));
    EXPECT_TRUE(task.allowActions);
    // The message begins with the tool and its target in words, followed by the draft.
    EXPECT_EQ(task.messages, (QList<QuickChatMessage>{{"user", "@电脑（所选应用） 点击确定"}}));
    EXPECT_EQ(roles(), (QList<Role>{Role::user, Role::assistant}));
    EXPECT_EQ(chat.tool(), AppTool(AppTool::Kind::computer)) << "the tool stays chosen";
}

TEST_F(TurnFixture, ADeclinedActionEndsTheWindowTaskAsAnError) {
    window.running = {dialog};
    // The fake returns this outcome before it sends an event, so no assistant row can precede the
    // error row.
    window.outcome = QuickFailure{QStringLiteral("你已取消这次操作。")};
    chat.selectTool(AppTool::Kind::computer);
    chat.setToolTarget(dialog);
    chat.setAllowToolActions(true);
    chat.setDraft(QStringLiteral("点击确定"));
    chat.send();
    ASSERT_TRUE(finished());

    EXPECT_EQ(chat.status(), QStringLiteral("你已取消这次操作。"));
    EXPECT_EQ(roles(), (QList<Role>{Role::user, Role::error}));
    EXPECT_EQ(chat.messages().last().text, QStringLiteral("你已取消这次操作。"));
    EXPECT_FALSE(model.quickAccess()) << "the next window task verifies its key again";
}

TEST_F(TurnFixture, ASlashCommandInProjectModeOpensTheNativeSessionWithTheTrimmedText) {
    chooseProject();
    chat.setDraft(QStringLiteral("  /review 这个改动\n"));
    chat.send();
    // Checked without waiting: send() hands the command over before it returns, and no turn
    // starts.
    ASSERT_EQ(native.opened.size(), 1);
    EXPECT_EQ(native.opened[0].draft, QStringLiteral("/review 这个改动"));
    EXPECT_EQ(native.opened[0].project, QUrl::fromLocalFile(project()));
    // Only the handed-over copy is trimmed; the composer keeps its text exactly as typed.
    EXPECT_EQ(chat.draft(), QStringLiteral("  /review 这个改动\n"));
    EXPECT_FALSE(chat.running());
}
