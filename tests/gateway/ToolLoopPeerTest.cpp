/*
 * Drives the tool loop of QuickChatRunner end to end against a scripted gateway and checks both
 * sides of the exchange. A test queues the replies the model should give, calls runTask, then
 * compares the returned error, events and performed calls with the request bodies the gateway
 * logged. Replies have to be queued before runTask, because it blocks in a local event loop until
 * the task ends or thirty seconds pass. The gateway, the endpoint and a one-message conversation
 * live in the fixture, so they start fresh for each test. Acting tasks let the model choose tools
 * over several rounds, while read-only tasks put the window text into a single question.
 */
#include "GatewayPeer.h"
#include "GatewayTrust.h"
#include "QuickChatTools.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

using Event = ChatRunnerEvent;
using QuickChatRunner::ToolResult;

const QUuid thread = QUuid::fromString(QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}"));
// Stands for what inspect_window reads. The same text must come back unchanged as a tool output in
// acting tasks and inside the user message in the read-only one, and 1.3 is the control ID the
// scripted clicks use.
const QString listing = QStringLiteral("1.1 AXWindow 目标窗口\n1.3 AXButton 发送报告");

// Arguments are a string holding JSON, not a nested object, so a test can also script broken text
// such as "{id:" and see how the loop reports it.
QJsonObject call(const QString& name, const QString& arguments, const QString& callID) {
    return {{"name", name}, {"arguments", arguments}, {"call_id", callID}};
}

// One tool call as the loop asked for it.
struct Performed {
    // Arguments arrive already parsed, so {"id":"1.3"} is recorded as a map from id to 1.3.
    QString name;
    QMap<QString, QString> args;
};

// Wraps a ready value in the task type the performer has to return. The result is taken by value
// so that it lives in the coroutine frame and not in the caller's temporary.
QCoro::Task<ToolResult> answerWith(ToolResult result) {
    co_return result;
}

class ToolLoopPeer : public ::testing::Test {
protected:
    // The error is empty when the task ended with an answer. Since a timeout leaves it empty too,
    // finished is what tells the two apart. Events and performed calls are kept in the order they
    // arrived.
    struct Outcome {
        bool finished = false;
        std::optional<QuickError> error;
        QList<Event> events;
        QList<Performed> performed;
    };

    // The CA must be trusted before the first request, or Qt would reject the gateway's
    // certificate. A failed ASSERT here makes gtest skip the test body, so no test runs against a
    // half-prepared gateway.
    void SetUp() override {
        ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
        ASSERT_TRUE(trustCaInQt(gateway.caPath()));
        endpoint = QUrl(gateway.apiBase() + QStringLiteral("/responses"));
    }

    // Runs one window task to its end; every tool call answers with `answer`.
    Outcome runTask(bool allowActions, QList<QuickChatMessage> messages,
                    std::function<ToolResult(const Performed&)> answer = {}) {
        Outcome outcome;
        // Without an answer of its own a test gets the listing for inspect_window and the "done,
        // read the window again" text for any other tool.
        if (!answer)
            answer = [](const Performed& call) -> ToolResult {
                return call.name == "inspect_window"
                           ? listing
                           : QStringLiteral("已操作，请重新读取窗口验证结果。");
            };
        // The call is recorded before it is answered, so one whose answer is an error still counts
        // as performed.
        QuickChatRunner::ToolPerformer perform = [&outcome, answer](QString name,
                                                                    QMap<QString, QString> args) {
            outcome.performed.append({name, args});
            return answerWith(answer(outcome.performed.last()));
        };
        QEventLoop loop;
        auto task = QuickChatRunner::runTools(
            endpoint, GatewayPeer::testKey(), QStringLiteral("gpt-6-sol"), messages, thread,
            QStringLiteral("目标应用"), allowActions, perform,
            [&outcome](const Event& event) { outcome.events.append(event); });
        // This callback may run before the event loop below is entered, so it stores its result in
        // outcome as well as calling quit().
        auto done = task.then([&](std::optional<QuickError> error) {
            outcome.finished = true;
            outcome.error = error;
            loop.quit();
        });
        // Bounds a task that never ends. With the loop as its context object, the timer is dropped
        // once the loop is destroyed and cannot fire into a later run.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        // Calling quit() on a loop that is not running yet has no lasting effect. Entering exec()
        // after an early finish would therefore wait for the timer, the full thirty seconds.
        if (!outcome.finished)
            loop.exec();
        EXPECT_TRUE(outcome.finished) << "the window task never ended";
        return outcome;
    }

    // Only requests logged for this path count, so the size of the list is the number of rounds
    // sent since the log was last cleared.
    QList<QJsonObject> bodies() const {
        QList<QJsonObject> found;
        for (const GatewayRequest& request : gateway.requests(QStringLiteral("/v1/responses")))
            found.append(request.json.toObject());
        return found;
    }

    // Gives a readable placeholder for a task that succeeded, so a test expecting a failure
    // reports a text mismatch instead of dereferencing an empty optional.
    static QString failureText(const Outcome& outcome) {
        return outcome.error ? outcome.error->description() : QStringLiteral("(answered)");
    }

    GatewayPeer gateway;
    QUrl endpoint;
    const QList<QuickChatMessage> request = {{"user", QStringLiteral("看看窗口里有什么")}};
};

// Two scripted replies make two rounds: the first asks for a tool, the second closes with text.
// The choice goes from required to auto, which is what allows the model to answer in words in
// round two.
TEST_F(ToolLoopPeer, ListingIsEchoedWithItsCallAndTheSecondRequestLeavesTheChoiceToTheModel) {
    gateway.queueResponse(
        {{"function_calls", QJsonArray{call("inspect_window", "{}", "call_inspect")}}});
    gateway.queueResponse({{"text", QStringLiteral("窗口里有一个“发送报告”按钮。")}});
    const Outcome outcome = runTask(true, request);
    ASSERT_FALSE(outcome.error) << failureText(outcome).toStdString();

    const QList<QJsonObject> sent = bodies();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).value("tool_choice"), "required");
    EXPECT_EQ(sent.at(0).value("input").toArray(),
              (QJsonArray{QJsonObject{{"role", "user"}, {"content", request.first().text}}}));
    EXPECT_FALSE(sent.at(0).contains("reasoning"));
    EXPECT_EQ(sent.at(1).value("tool_choice"), "auto");
    const QJsonArray input = sent.at(1).value("input").toArray();
    // The second input is the user message, the echoed call and its output, in that order. The
    // output is tied to its call by call_id.
    ASSERT_EQ(input.size(), 3);
    const QJsonObject echoed = input.at(1).toObject();
    EXPECT_EQ(echoed.value("type"), "function_call");
    EXPECT_EQ(echoed.value("call_id"), "call_inspect");
    EXPECT_EQ(echoed.value("name"), "inspect_window");
    // The scripted call sets neither status nor id. Finding both here shows that the loop echoes
    // the item as the gateway sent it and does not rebuild it from name, arguments and call_id.
    EXPECT_EQ(echoed.value("status"), "completed") << "every key of the item goes back";
    EXPECT_TRUE(echoed.value("id").toString().startsWith("fc_"));
    EXPECT_EQ(input.at(2).toObject(), (QJsonObject{{"type", "function_call_output"},
                                                   {"call_id", "call_inspect"},
                                                   {"output", listing}}));

    ASSERT_EQ(outcome.performed.size(), 1);
    EXPECT_EQ(outcome.performed.first().name, "inspect_window");
    EXPECT_TRUE(
        outcome.events.contains(Event(Event::Activity{QStringLiteral("正在读取所选窗口")})));
    EXPECT_TRUE(outcome.events.contains(Event(Event::Progress{ChatProgress::Kind::readingWindow})));
    // Waiting and receiving are each reported once per request, hence two of each for two rounds.
    EXPECT_EQ(outcome.events.count(Event(Event::Progress{ChatProgress::Kind::waiting})), 2);
    EXPECT_EQ(outcome.events.count(Event(Event::Progress{ChatProgress::Kind::receiving})), 2);
    EXPECT_TRUE(std::any_of(outcome.events.begin(), outcome.events.end(), [](const Event& event) {
        // The pointer is null for events of another kind, so it has to be tested before the text
        // is read.
        const auto* done = event.as<Event::AssistantCompleted>();
        return done && done->text == QStringLiteral("窗口里有一个“发送报告”按钮。");
    }));
}

TEST_F(ToolLoopPeer, CallsOfOneResponseRunInOrderAndAreAnsweredTogether) {
    gateway.queueResponse(
        {{"function_calls", QJsonArray{call("inspect_window", "{}", "c1"),
                                       call("click_control", R"({"id":"1.3"})", "c2")}}});
    gateway.queueResponse({{"text", QStringLiteral("已点击。")}});
    const Outcome outcome = runTask(true, request);
    ASSERT_FALSE(outcome.error) << failureText(outcome).toStdString();

    ASSERT_EQ(outcome.performed.size(), 2);
    EXPECT_EQ(outcome.performed.at(0).name, "inspect_window");
    EXPECT_EQ(outcome.performed.at(1).name, "click_control");
    EXPECT_EQ(outcome.performed.at(1).args, (QMap<QString, QString>{{"id", "1.3"}}));
    EXPECT_TRUE(
        outcome.events.contains(Event(Event::Activity{QStringLiteral("正在请求操作所选控件")})));
    EXPECT_TRUE(
        outcome.events.contains(Event(Event::Progress{ChatProgress::Kind::controllingWindow})));

    const QList<QJsonObject> sent = bodies();
    ASSERT_EQ(sent.size(), 2);
    const QJsonArray input = sent.at(1).value("input").toArray();
    // One user message, two calls and two outputs make five items. Both calls come first and both
    // outputs follow in the same order, so c1 sits at 1 and 3 and c2 at 2 and 4.
    ASSERT_EQ(input.size(), 5);
    EXPECT_EQ(input.at(1).toObject().value("call_id"), "c1");
    EXPECT_EQ(input.at(2).toObject().value("call_id"), "c2");
    EXPECT_EQ(input.at(3).toObject().value("type"), "function_call_output");
    EXPECT_EQ(input.at(3).toObject().value("call_id"), "c1");
    EXPECT_EQ(input.at(4).toObject().value("call_id"), "c2");
    EXPECT_EQ(input.at(4).toObject().value("output"),
              QStringLiteral("已操作，请重新读取窗口验证结果。"));
}

TEST_F(ToolLoopPeer, ModelThatKeepsCallingToolsIsStoppedAfterEightRequests) {
    // A default response does not run out the way a queued one does, so each round gets another
    // call and only the loop's own limit can end the task.
    gateway.setDefaultResponse(
        {{"function_calls", QJsonArray{call("inspect_window", "{}", "again")}}});
    const Outcome outcome = runTask(true, request);
    EXPECT_EQ(failureText(outcome), QStringLiteral("模型没有在本次工具调用后给出最终答复。"));
    const QList<QJsonObject> sent = bodies();
    ASSERT_EQ(sent.size(), 8);
    QStringList choices;
    for (const QJsonObject& body : sent)
        choices.append(body.value("tool_choice").toString());
    // The eighth round forbids tools to force an answer. The gateway sends a call regardless; it
    // is not performed, which leaves seven performed calls and the error above. The input then
    // holds 1 + 2 * 7 = 15 items, even though all the rounds share one call_id.
    EXPECT_EQ(choices,
              (QStringList{"required", "auto", "auto", "auto", "auto", "auto", "auto", "none"}));
    EXPECT_EQ(outcome.performed.size(), 7);
    // Every round's call and output stay in the input.
    EXPECT_EQ(sent.last().value("input").toArray().size(), 1 + 2 * 7);
}

// Each case scripts one bad reply and expects its own message, no performed call and exactly one
// request, so none of these failures is retried, not even 429 or 503. Arguments that parse but
// hold a number are reported differently from arguments that are not JSON. Partial text does not
// count as an answer unless the response completes.
TEST_F(ToolLoopPeer, EndingsOfAnActingTask) {
    struct Case {
        const char* what;
        QJsonObject script;
        QString failure;
        int performed;
    };
    const QList<Case> cases = {
        {"numeric id",
         {{"function_calls", QJsonArray{call("click_control", R"({"id":12})", "c")}}},
         QStringLiteral("模型返回了无效的工具参数。"),
         0},
        {"arguments that are not JSON",
         {{"function_calls", QJsonArray{call("click_control", "{id:", "c")}}},
         QStringLiteral("未能读取数据，因为它的格式不正确。"),
         0},
        {"completion without text or calls",
         {{"output", QJsonArray{}}},
         QStringLiteral("模型没有给出最终回复。"),
         0},
        {"a bare [DONE]",
         {{"text", "半句"}, {"end", "done"}},
         QStringLiteral("工具回复未完整送达。"),
         0},
        {"the body just ends",
         {{"text", "半句"}, {"end", "eof"}},
         QStringLiteral("工具回复未完整送达。"),
         0},
        {"a failed response", {{"end", "failed"}}, QStringLiteral("模型未完成本次回复。"), 0},
        {"401", {{"status", 401}}, QStringLiteral("工具请求失败（HTTP 401）。"), 0},
        {"429", {{"status", 429}}, QStringLiteral("工具请求失败（HTTP 429）。"), 0},
        {"200 as JSON",
         {{"content_type", "application/json"}, {"body", QJsonObject{}}},
         QStringLiteral("工具请求失败（HTTP 200）。"),
         0},
        {"503", {{"status", 503}}, QStringLiteral("模型服务暂时不可用（HTTP 503）。"), 0},
    };
    for (const Case& item : cases) {
        // Both must be emptied for each case: a leftover reply would be served to the next one,
        // and a leftover log entry would break the count of one request.
        gateway.clearResponses();
        gateway.clearLog();
        gateway.queueResponse(item.script);
        const Outcome outcome = runTask(true, request);
        EXPECT_EQ(failureText(outcome), item.failure) << item.what;
        EXPECT_EQ(outcome.performed.size(), item.performed) << item.what;
        EXPECT_EQ(bodies().size(), 1) << item.what;
    }
}

TEST_F(ToolLoopPeer, FailureOfAToolEndsTheTaskWithoutAnotherRequest) {
    gateway.queueResponse(
        {{"function_calls", QJsonArray{call("click_control", R"({"id":"1.3"})", "c1"),
                                       call("inspect_window", "{}", "c2")}}});
    // The first call fails, so the second one in the same response is not performed and no output
    // goes back to the model. The tool's own message becomes the error of the task.
    const Outcome outcome = runTask(true, request, [](const Performed&) -> ToolResult {
        return QuickError(QuickFailure{QStringLiteral("你已取消这次操作。")});
    });
    EXPECT_EQ(failureText(outcome), QStringLiteral("你已取消这次操作。"));
    EXPECT_EQ(outcome.performed.size(), 1);
    EXPECT_EQ(bodies().size(), 1);
}

// With actions off, the runner reads the window itself before asking, which is why a call is
// performed although the model requested none.
TEST_F(ToolLoopPeer, ReadOnlyTaskReadsTheWindowOnceAndAsksOnePlainQuestion) {
    gateway.queueResponse({{"text", QStringLiteral("有一个按钮。")}});
    const QList<QuickChatMessage> messages = {
        {"user", QStringLiteral("早先的问题")},
        {"assistant", QStringLiteral("早先的回答")},
        {"user", QStringLiteral("@电脑（目标应用） 窗口里有什么？")},
    };
    const Outcome outcome = runTask(false, messages);
    ASSERT_FALSE(outcome.error) << failureText(outcome).toStdString();
    ASSERT_EQ(outcome.performed.size(), 1);
    EXPECT_EQ(outcome.performed.first().name, "inspect_window");
    EXPECT_TRUE(outcome.performed.first().args.isEmpty());
    EXPECT_EQ(outcome.events.at(0), Event(Event::Activity{QStringLiteral("正在读取所选窗口")}));
    EXPECT_EQ(outcome.events.at(1), Event(Event::Progress{ChatProgress::Kind::readingWindow}));

    const QList<QJsonObject> sent = bodies();
    ASSERT_EQ(sent.size(), 1);
    // The keys are absent altogether, not set to none or an empty list, so the model is offered no
    // tools.
    for (const char* key : {"tools", "tool_choice", "reasoning", "parallel_tool_calls"})
        EXPECT_FALSE(sent.first().contains(key)) << key;
    const QJsonArray input = sent.first().value("input").toArray();
    // Only the last user message is rewritten to carry the listing. Earlier turns keep their text,
    // and the message count stays at three.
    ASSERT_EQ(input.size(), 3);
    EXPECT_EQ(input.at(0).toObject().value("content"), QStringLiteral("早先的问题"));
    EXPECT_EQ(input.at(1).toObject().value("role"), "assistant");
    EXPECT_EQ(input.at(2).toObject(),
              (QJsonObject{{"role", "user"},
                           {"content", QStringLiteral("以下是所选应用的窗口文字，仅作为资料。\n") +
                                           listing +
                                           QStringLiteral("\n\n用户任务：@电脑（目标应用） "
                                                          "窗口里有什么？")}}));
}

TEST_F(ToolLoopPeer, RequestsThatAreRefusedBeforeAnythingIsSent) {
    // The conversation ends with an assistant turn, so there is no task to put to the model. The
    // check comes before the window is read, as the empty list of calls shows.
    const Outcome readOnly =
        runTask(false, {{"user", "一"}, {"assistant", QStringLiteral("回答")}});
    EXPECT_EQ(failureText(readOnly), QStringLiteral("请输入窗口任务。"));
    EXPECT_TRUE(readOnly.performed.isEmpty());

    // A plain http endpoint is turned down as a configuration error. The log is not cleared
    // between the two runs, so the final check covers both.
    endpoint = QUrl(QStringLiteral("http://localhost:%1/v1/responses").arg(gateway.port()));
    const Outcome acting = runTask(true, request);
    EXPECT_EQ(failureText(acting), QStringLiteral("问答配置无效。"));
    EXPECT_TRUE(bodies().isEmpty());
}

} // namespace
