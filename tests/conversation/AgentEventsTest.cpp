/*
 * Checks how the JSON lines printed by an agent's command-line tool become chat events, and how a
 * failed run becomes a sentence for the user. handleLine() takes one line at a time, passes events
 * to a callback and keeps the outcome in a RunState shared by the lines of a run. knownError()
 * turns a raw error text into a fixed sentence or nothing. failureMessage() tries the failure kept
 * in the RunState, then the standard error text, and ends with a default sentence. So the order of
 * lines matters for the state, and the order of rules for the sentence.
 */
#include "AgentEvents.h"
#include "QtPrinters.h"
#include "RunnerEventPrinter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Event = ChatRunnerEvent;

// What a run of lines leaves behind: the events in the order they were given, and the state after
// the last line.
struct Mapped {
    QList<Event> events;
    AgentEvents::RunState state;
};

// One RunState goes through the whole list and nothing is reset between lines, because a later
// line can change what an earlier one set. The callback appends to the local result, so the events
// keep the order in which handleLine() gives them.
Mapped map(const QList<QByteArray>& lines) {
    Mapped mapped;
    for (const QByteArray& line : lines)
        AgentEvents::handleLine(line, mapped.state,
                                [&](const Event& event) { mapped.events.append(event); });
    return mapped;
}

const Event waiting = Event::Progress{ChatProgress::Kind::waiting};
const Event reasoning = Event::Progress{ChatProgress::Kind::reasoning};

// When a command, file change or tool call starts, the same text is expected twice: once as an
// activity and once, through tool(), as progress. When it completes, the activity has its own
// ending text and progress goes back to waiting.
Event activity(const char* text) {
    return Event::Activity{QString::fromUtf8(text)};
}
Event tool(const char* text) {
    return Event::Progress{ChatProgress::tool(QString::fromUtf8(text))};
}

// The constructor gives the last two members defaults, so a case that expects no outcome lists
// just its lines and events.
struct LineCase {
    LineCase(const char* name, QList<QByteArray> lines, QList<Event> events, bool completed = false,
             std::optional<QString> failure = std::nullopt)
        : name(name), lines(std::move(lines)), events(std::move(events)), completed(completed),
          failure(std::move(failure)) {}
    const char* name;
    QList<QByteArray> lines;
    QList<Event> events;
    bool completed;
    // No value means that no failure text may be left in the state, which differs from an empty
    // text.
    std::optional<QString> failure;
};

} // namespace

TEST(AgentEvents, EveryLineAndItemMapsToItsEvents) {
    // A thread id is passed on only as a UUID in its hyphenated form without braces, with its
    // letter case kept; a bad id drops the session event but not the waiting one. Messages count
    // on completion, since a started one may be partial, and an empty text gives nothing. An item
    // of type error gives neither an event nor a failure, unlike a line of type error. Lines that
    // are not JSON objects with a string type are skipped and leave the state as it was.
    const QList<LineCase> cases = {
        {"thread started with a lower-case UUID",
         {R"({"type":"thread.started","thread_id":"01a28249-d125-7342-8c6c-f614e6af33ae"})"},
         {Event::Session{QStringLiteral("01a28249-d125-7342-8c6c-f614e6af33ae")}, waiting}},
        {"thread started with an upper-case UUID, passed on unchanged",
         {R"({"type":"thread.started","thread_id":"01A28249-D125-7342-8C6C-F614E6AF33AE"})"},
         {Event::Session{QStringLiteral("01A28249-D125-7342-8C6C-F614E6AF33AE")}, waiting}},
        {"thread id that is not a UUID gives no session",
         {R"({"type":"thread.started","thread_id":"01a28249-d125-7342-f614e6af33ae"})"},
         {waiting}},
        {"thread id in braces is not the canonical form",
         {R"({"type":"thread.started","thread_id":"{01a28249-d125-7342-8c6c-f614e6af33ae}"})"},
         {waiting}},
        {"thread id of another JSON type",
         {R"({"type":"thread.started","thread_id":7})"},
         {waiting}},
        {"thread started without an id", {R"({"type":"thread.started"})"}, {waiting}},
        {"turn started", {R"({"type":"turn.started"})"}, {waiting}},
        {"agent message started gives nothing",
         {R"({"type":"item.started","item":{"id":"item_1","type":"agent_message","text":"部分"}})"},
         {}},
        {"agent message completed is one whole reply",
         {R"({"type":"item.completed","item":{"id":"item_1","type":"agent_message","text":"完成了。\n共 3 个文件。"}})"},
         {Event::Assistant{QStringLiteral("完成了。\n共 3 个文件。")}}},
        {"agent message with an empty text",
         {R"({"type":"item.completed","item":{"type":"agent_message","text":""}})"},
         {}},
        {"agent message whose text is not a string",
         {R"({"type":"item.completed","item":{"type":"agent_message","text":["a"]}})"},
         {}},
        {"reasoning",
         {R"({"type":"item.started","item":{"type":"reasoning","text":""}})",
          R"({"type":"item.completed","item":{"type":"reasoning","text":"**Thinking**"}})"},
         {reasoning, waiting}},
        {"command execution shows no command or output",
         {R"({"type":"item.started","item":{"type":"command_execution","command":"bash -lc 'rm -rf x'","status":"in_progress"}})",
          R"({"type":"item.completed","item":{"type":"command_execution","command":"ls","aggregated_output":"secret","exit_code":0,"status":"completed"}})"},
         {activity("正在执行项目命令"), tool("正在执行项目命令"), activity("命令执行结束"),
          waiting}},
        {"file change",
         {R"({"type":"item.started","item":{"type":"file_change","changes":[{"path":"a.txt","kind":"add"}]}})",
          R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"a.txt","kind":"add"}],"status":"completed"}})"},
         {activity("正在修改项目文件"), tool("正在修改项目文件"), activity("文件修改结束"),
          waiting}},
        {"tool call",
         {R"({"type":"item.started","item":{"type":"mcp_tool_call","server":"s","tool":"t"}})",
          R"({"type":"item.completed","item":{"type":"mcp_tool_call","server":"s","tool":"t"}})"},
         {activity("正在调用工具"), tool("正在调用工具"), activity("工具调用结束"), waiting}},
        {"the agent's own configuration warning item is not shown",
         {R"({"type":"item.completed","item":{"id":"item_0","type":"error","message":"Model metadata for `gpt-6-sol` not found."}})"},
         {}},
        {"unknown item types",
         {R"({"type":"item.started","item":{"type":"todo_list","items":[]}})",
          R"({"type":"item.completed","item":{"type":"web_search","query":"q"}})"},
         {}},
        {"item that is not an object", {R"({"type":"item.completed","item":"agent_message"})"}, {}},
        {"item without a string type",
         {R"({"type":"item.completed","item":{"type":3,"text":"x"}})",
          R"({"type":"item.started","item":{"text":"x"}})"},
         {}},
        {"turn completed", {R"({"type":"turn.completed","usage":{"input_tokens":1}})"}, {}, true},
        {"turn failed with its message",
         {R"({"type":"turn.failed","error":{"message":"unexpected status 401 Unauthorized"}})"},
         {},
         false,
         QStringLiteral("unexpected status 401 Unauthorized")},
        {"turn failed without an error",
         {R"({"type":"turn.failed"})"},
         {},
         false,
         QStringLiteral("turn.failed")},
        {"turn failed whose error is not an object",
         {R"({"type":"turn.failed","error":"boom"})"},
         {},
         false,
         QStringLiteral("turn.failed")},
        {"turn failed whose message is not a string",
         {R"({"type":"turn.failed","error":{"message":401}})"},
         {},
         false,
         QStringLiteral("turn.failed")},
        {"error line",
         {R"({"type":"error","message":"stream disconnected"})"},
         {},
         false,
         QStringLiteral("stream disconnected")},
        {"an error line without a message clears the failure text",
         {R"({"type":"error","message":"stream disconnected"})", R"({"type":"error"})"},
         {},
         false,
         std::nullopt},
        {"a completed turn stays completed after a later failure",
         {R"({"type":"turn.completed"})", R"({"type":"turn.failed"})"},
         {},
         true,
         QStringLiteral("turn.failed")},
        {"unknown line types", {R"({"type":"thread.archived","thread_id":"x"})"}, {}},
        {"lines that are not objects with a string type",
         {"", "not json", "[1,2]", R"("thread.started")", R"({"type":1})",
          R"({"kind":"turn.completed"})", R"({"type":"turn.completed")"},
         {}},
        {"a line keeps its line feed", {"{\"type\":\"turn.started\"}\r\n"}, {waiting}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Mapped mapped = map(c.lines);
        EXPECT_EQ(mapped.events, c.events);
        // The two outcomes are independent: after turn.completed and then turn.failed both are
        // set. The failure text follows the last failure line, so an error line without a message
        // clears it, whereas turn.failed without a usable message stores its own name.
        EXPECT_EQ(mapped.state.completed, c.completed);
        EXPECT_EQ(mapped.state.failure, c.failure);
    }
}

TEST(AgentEvents, ATypicalTurnGivesSessionProgressActivityAndReplyInOrder) {
    // Recorded from the real CLI running a command the gateway asked for.
    const Mapped mapped = map({
        R"({"type":"thread.started","thread_id":"01a28249-e02c-74c0-8abe-18a3f6204a33"})",
        R"({"type":"item.completed","item":{"id":"item_0","type":"error","message":"Model metadata not found."}})",
        R"({"type":"turn.started"})",
        R"({"type":"item.started","item":{"id":"item_1","type":"command_execution","command":"/bin/bash -lc 'touch made.txt'","aggregated_output":"","exit_code":null,"status":"in_progress"}})",
        R"({"type":"item.completed","item":{"id":"item_1","type":"command_execution","command":"/bin/bash -lc 'touch made.txt'","aggregated_output":"","exit_code":0,"status":"completed"}})",
        R"({"type":"item.completed","item":{"id":"item_2","type":"agent_message","text":"已创建。"}})",
        R"({"type":"turn.completed","usage":{"input_tokens":10,"cached_input_tokens":0,"output_tokens":5}})",
    });
    // Seven lines give eight events. thread.started gives the session and a waiting step,
    // turn.started another waiting step, the command's start two events and its end two, and the
    // reply one. The error item and turn.completed give none.
    EXPECT_EQ(mapped.events,
              (QList<Event>{Event::Session{QStringLiteral("01a28249-e02c-74c0-8abe-18a3f6204a33")},
                            waiting, waiting, activity("正在执行项目命令"),
                            tool("正在执行项目命令"), activity("命令执行结束"), waiting,
                            Event::Assistant{QStringLiteral("已创建。")}}));
    EXPECT_TRUE(mapped.state.completed);
    EXPECT_FALSE(mapped.state.failure);
}

// Texts the pinned CLI prints against the fake gateway, each with the sentence it must give.
TEST(AgentEvents, RealAgentTextsGiveTheirSentences) {
    QFile file(QStringLiteral(ZT_FIXTURES_DIR "/conversation/cli-errors.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Content that does not parse gives a null document and so an empty array, which the next
    // check reports; without that check the loop would pass with no case run.
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue& c : cases) {
        SCOPED_TRACE(c["case"].toString().toStdString());
        const QJsonValue message = c["message"];
        // A message that is null or absent in the file stands for a text with no known sentence.
        // knownError() must then return no value, not an empty string.
        const std::optional<QString> expected =
            message.isString() ? std::optional<QString>(message.toString()) : std::nullopt;
        EXPECT_EQ(AgentEvents::knownError(c["text"].toString()), expected);
    }
}

TEST(AgentEvents, KnownErrorRulesApplyInOrder) {
    const QString keyring =
        QStringLiteral("Codex 没有读到本机密钥环里的账号凭据，请重新发送以恢复连接。");
    const QString balance = QStringLiteral("账号可用额度不足，请查看余额。");
    const QString expired = QStringLiteral("登录凭据已失效，请重新登录。");
    const QString invalid = QStringLiteral("账号凭据或模型权限无效，请登录后重新连接。");
    const QString tooLong = QStringLiteral("请求过长，请缩短任务或新建对话。");
    const QString lost = QStringLiteral("本机找不到这段对话的上下文，请新建对话。");
    const QString busy = QStringLiteral("模型暂时繁忙，请稍后重试。");
    const QString unavailable = QStringLiteral("服务暂时无法完成这次任务（503）。可手动重新发送。");
    // Some sentences need two signs at once: session together with not found is a lost
    // conversation, but session expired alone gives nothing, and neither does keychain alone.
    struct Case {
        const char* text;
        std::optional<QString> message;
    };
    // Where two rules match, the earlier one decides. Quota words come before the status, so 429
    // with insufficient_quota is about the balance, while a bare status 429 means busy. A status
    // with a sentence of its own comes before loose words, so 401 Unauthorized is an expired
    // login, while 500 Unauthorized falls through to the word Unauthorized. Just the first status
    // is read: 500 followed by 401 gives nothing. Full-width digits do not make a status.
    const QList<Case> cases = {
        {"security: SecKeychainSearchCopyNext: The specified item could not be found.", keyring},
        {"The specified item could not be found in the Keychain.", keyring},
        {"keychain unlocked", std::nullopt},
        {"429 Too Many Requests: insufficient_quota", balance},
        {"status 429: You exceeded your current QUOTA", balance},
        {"Insufficient Balance", balance},
        {"账户余额不足", balance},
        {"账号额度不足", balance},
        {"status 400: 请求包含未开启的模型、内容类型或参数",
         QStringLiteral("Zorvel Tamsel 拒绝了本轮请求的模型、内容格式或参数。")},
        {"unexpected status 401 Unauthorized: bad key", expired},
        {"HTTP 401", expired},
        {"http/2 401", expired},
        {"HTTP/1.1 503 Service Unavailable", unavailable},
        {"http_status_code: 429", busy},
        {"{\"http_status_code\": 429}", busy},
        {"'http_status_code'=429", busy},
        {"Status Code = 402", balance},
        {"status:403 内容未通过审核", QStringLiteral("内容未通过审核，请调整任务后再试。")},
        {"status 403", QStringLiteral("请求未获允许，请检查模型权限或调整任务。")},
        {"status 413", tooLong},
        {"status 502", QStringLiteral("网关未能完成这次请求（502）。可手动重新发送。")},
        // Only the first status counts.
        {"status code 500, retried: status 401", std::nullopt},
        {"status code 500 Unauthorized", invalid},
        {"status 500: context_length_exceeded", tooLong},
        {"status 404: session abc not found", lost},
        // A status must be a whole three-digit number at a word boundary.
        {"status 4010", std::nullopt},
        {"status 40", std::nullopt},
        {"laststatus 401", std::nullopt},
        {"statuses 401", std::nullopt},
        {"status ４０１", std::nullopt},
        {"missing credential", invalid},
        {"Request Too Large", tooLong},
        {"Session expired and was not found", lost},
        {"session expired", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AgentEvents::knownError(QString::fromUtf8(c.text)), c.message);
    }
}

TEST(AgentEvents, FailedRunPrefersTheReportedTextThenStandardErrorThenTheDefault) {
    // Expected when neither text is recognised; the raw text is then not passed on to the user.
    const QString fallback = QStringLiteral("Codex 未完成这次任务，请检查网络与模型配置后重试。");
    AgentEvents::RunState state;
    EXPECT_EQ(AgentEvents::failureMessage(state, {}), fallback);
    EXPECT_EQ(AgentEvents::failureMessage(state, QStringLiteral("status 429")),
              QStringLiteral("模型暂时繁忙，请稍后重试。"));
    // turn.failed is what a failed turn stores when it carries no message. No rule knows it, so
    // the standard error text is tried next.
    state.failure = QStringLiteral("turn.failed");
    EXPECT_EQ(AgentEvents::failureMessage(state, QStringLiteral("status 429")),
              QStringLiteral("模型暂时繁忙，请稍后重试。"));
    // Both texts are recognised here, 401 and 429, and the reported one wins.
    state.failure = QStringLiteral("unexpected status 401 Unauthorized");
    EXPECT_EQ(AgentEvents::failureMessage(state, QStringLiteral("status 429")),
              QStringLiteral("登录凭据已失效，请重新登录。"));
    // The braces fill completed and failure in that order. The text is unknown and standard error
    // is empty, so the default is what remains.
    EXPECT_EQ(AgentEvents::failureMessage({false, QStringLiteral("output stream closed")}, {}),
              fallback);
}
