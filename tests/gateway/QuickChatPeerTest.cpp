#include "GatewayPeer.h"
#include "GatewayTrust.h"
#include "QuickChatRunner.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

namespace {

using Event = ChatRunnerEvent;
using Delta = ChatRunnerEvent::AssistantDelta;
using Completed = ChatRunnerEvent::AssistantCompleted;
using Progress = ChatRunnerEvent::Progress;

const QUuid thread = QUuid::fromString(QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}"));
const QList<QuickChatMessage> question = {{QStringLiteral("user"), QStringLiteral("你好")}};

// Client connections to `port` that are still open, as the kernel lists them.
int openConnectionsTo(quint16 port) {
    int open = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column names
        while (!file.atEnd()) {
            const QList<QByteArray> columns = file.readLine().simplified().split(' ');
            if (columns.size() < 4)
                continue;
            const QByteArray remotePort = columns[2].split(':').value(1);
            if (remotePort.toUInt(nullptr, 16) == port && columns[3] == "01") // ESTABLISHED
                ++open;
        }
    }
    return open;
}

class QuickChatPeer : public ::testing::Test {
protected:
    struct Outcome {
        bool finished = false;
        std::optional<QuickError> error;
        QList<Event> events;
        qint64 cancelToEndMs = -1;
    };

    void SetUp() override {
        ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
        ASSERT_TRUE(trustCaInQt(gateway.caPath()));
        endpoint = QUrl(gateway.apiBase() + QStringLiteral("/responses"));
    }

    // Runs one quick question to its end (at most 20 s). `onEvent` may act on each event as it
    // arrives, before it is recorded.
    Outcome ask(std::optional<QString> effort = std::nullopt, CancelToken cancel = {},
                GatewayLimits limits = {}, std::function<void(const Event&)> onEvent = {},
                QList<QuickChatMessage> messages = question) {
        Outcome outcome;
        QEventLoop loop;
        auto task = QuickChatRunner::run(
            endpoint, GatewayPeer::testKey(), QStringLiteral("gpt-6-sol"), messages, thread, effort,
            [&outcome, onEvent](const Event& event) {
                if (onEvent)
                    onEvent(event);
                outcome.events.append(event);
            },
            cancel, limits);
        auto done = task.then([&](std::optional<QuickError> error) {
            outcome.finished = true;
            outcome.error = error;
            loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (!outcome.finished)
            loop.exec();
        EXPECT_TRUE(outcome.finished) << "the quick question never ended";
        return outcome;
    }

    static QString failureText(const Outcome& outcome) {
        return outcome.error ? outcome.error->description() : QStringLiteral("(answered)");
    }

    static QList<Event> progressOnly(const QList<Event>& events) {
        QList<Event> progress;
        for (const Event& event : events) {
            if (event.as<Progress>())
                progress.append(event);
        }
        return progress;
    }

    GatewayPeer gateway;
    QUrl endpoint;
};

const Event waiting = Progress{ChatProgress::Kind::waiting};
const Event receiving = Progress{ChatProgress::Kind::receiving};

TEST_F(QuickChatPeer, AnswerStreamsAsDeltasThenOneCompletedText) {
    const QString text = QStringLiteral("你好！这是一段分成好几片送达的回答，每片都立即显示。");
    gateway.queueResponse({{"text", text}, {"output", QJsonArray{}}});
    const Outcome outcome = ask();
    ASSERT_FALSE(outcome.error) << failureText(outcome).toStdString();

    ASSERT_GE(outcome.events.size(), 4);
    EXPECT_EQ(outcome.events.at(0), waiting);
    EXPECT_EQ(outcome.events.at(1), receiving);
    QString streamed;
    QString key;
    QList<Completed> completions;
    for (const Event& event : outcome.events.mid(2)) {
        if (const auto* delta = event.as<Delta>()) {
            streamed += delta->delta;
            key = delta->item;
        } else if (const auto* completed = event.as<Completed>()) {
            completions.append(*completed);
        } else {
            ADD_FAILURE() << "unexpected event after receiving";
        }
    }
    EXPECT_EQ(streamed, text);
    EXPECT_TRUE(key.startsWith(QStringLiteral("msg_"))) << key.toStdString();
    EXPECT_EQ(completions, (QList<Completed>{{key, text}}));
}

TEST_F(QuickChatPeer, RecordedRequestIsTheQuickQuestionBody) {
    gateway.clearLog();
    const QList<QuickChatMessage> messages = {
        {QStringLiteral("user"), QStringLiteral("第一问")},
        {QStringLiteral("assistant"), QStringLiteral("第一答")},
        {QStringLiteral("user"), QStringLiteral("第二问")}};
    ASSERT_FALSE(ask(QStringLiteral("low"), {}, {}, {}, messages).error);
    ASSERT_FALSE(ask().error);

    const QList<GatewayRequest> requests = gateway.requests(QStringLiteral("/v1/responses"));
    ASSERT_EQ(requests.size(), 2);
    const GatewayRequest& first = requests.at(0);
    EXPECT_EQ(first.method, QStringLiteral("POST"));
    EXPECT_EQ(first.path, QStringLiteral("/v1/responses"));
    EXPECT_EQ(first.headers.value("authorization"), "Bearer " + GatewayPeer::testKey());
    EXPECT_EQ(first.headers.value("content-type"), QStringLiteral("application/json"));
    EXPECT_EQ(first.headers.value("accept"), QStringLiteral("text/event-stream"));
    EXPECT_FALSE(first.headers.contains("cookie"));

    const QJsonObject expected{
        {"model", "gpt-6-sol"},
        {"input", QJsonArray{QJsonObject{{"role", "user"}, {"content", "第一问"}},
                             QJsonObject{{"role", "assistant"}, {"content", "第一答"}},
                             QJsonObject{{"role", "user"}, {"content", "第二问"}}}},
        {"client_metadata", QJsonObject{{"session_id", QuickChatRunner::sessionID()},
                                        {"thread_id", "6b29fc40-ca47-1067-b31d-00dd010662da"}}},
        {"reasoning", QJsonObject{{"effort", "low"}}},
        {"instructions",
         "Answer the user's question in their language. You can only see this conversation. "
         "For requests to create or edit real local files, direct the user to Project Tasks "
         "and do not invent a file or download link."},
        {"stream", true},
        {"store", false}};
    EXPECT_EQ(first.json.toObject(), expected);

    // Without an effort there is no "reasoning" at all; the launch identifier stays the same.
    const QJsonObject second = requests.at(1).json.toObject();
    EXPECT_FALSE(second.contains("reasoning"));
    EXPECT_EQ(second["client_metadata"], expected["client_metadata"]);
}

TEST_F(QuickChatPeer, EachStatusGivesItsSentence) {
    const QByteArray moderation = "审核网关繁忙";
    // A JSON body of exactly `size` bytes whose message is `message`.
    auto envelope = [](const QByteArray& message, qsizetype size) {
        QByteArray body = R"({"error":{"message":")" + message + R"("},"padding":""})";
        body.insert(body.size() - 2, QByteArray(size - body.size(), ' '));
        EXPECT_EQ(body.size(), size);
        return QString::fromUtf8(body);
    };
    const struct {
        const char* name;
        QJsonObject script;
        QString sentence;
    } cases[] = {
        {"401", {{"status", 401}}, QStringLiteral("登录凭据已失效，请重新登录。")},
        {"402", {{"status", 402}}, QStringLiteral("账号余额不足。")},
        {"403", {{"status", 403}}, QStringLiteral("请求未获允许，请检查模型权限或调整问题。")},
        {"413", {{"status", 413}}, QStringLiteral("对话过长，请缩短问题或新建对话。")},
        {"429", {{"status", 429}}, QStringLiteral("模型暂时繁忙，请稍后重试。")},
        {"500", {{"status", 500}}, QStringLiteral("模型服务返回 HTTP 500，本次请求未完成。")},
        {"404", {{"status", 404}}, QStringLiteral("模型服务返回 HTTP 404，本次请求未完成。")},
        {"302 is not followed",
         {{"status", 302},
          {"headers", QJsonObject{{"Location", gateway.origin() + "/v1/elsewhere"}}}},
         QStringLiteral("模型服务返回 HTTP 302，本次请求未完成。")},
        {"200 with a JSON media type",
         {{"status", 200}, {"content_type", "application/json"}, {"body", QJsonObject{}}},
         QStringLiteral("模型接口没有返回预期的回复格式。")},
        {"200 without a media type",
         {{"status", 200}, {"content_type", ""}, {"body", "data: {}\n"}},
         QStringLiteral("模型接口没有返回预期的回复格式。")},
        {"503 with a moderation text",
         {{"status", 503}, {"message", QString::fromUtf8(moderation)}},
         QStringLiteral("审核网关繁忙（HTTP 503）")},
        {"503 with the first moderation text, which has its own full stop",
         {{"status", 503}, {"message", "本次内容审核暂未恢复，任务已停止。"}},
         QStringLiteral("本次内容审核暂未恢复，任务已停止。（HTTP 503）")},
        {"503 with another text",
         {{"status", 503}, {"message", "Service unavailable"}},
         QStringLiteral("模型服务暂时不可用（HTTP 503）。")},
        {"503 with a moderation text in a body of exactly 4096 bytes",
         {{"status", 503},
          {"content_type", "application/json"},
          {"body", envelope(moderation, 4096)}},
         QStringLiteral("审核网关繁忙（HTTP 503）")},
        {"503 with a moderation text in a body of 4097 bytes",
         {{"status", 503},
          {"content_type", "application/json"},
          {"body", envelope(moderation, 4097)}},
         QStringLiteral("模型服务暂时不可用（HTTP 503）。")},
        {"503 with a moderation text in a body of 5000 bytes",
         {{"status", 503},
          {"content_type", "application/json"},
          {"body", envelope(moderation, 5000)}},
         QStringLiteral("模型服务暂时不可用（HTTP 503）。")},
        {"503 with a moderation text that is not JSON",
         {{"status", 503}, {"content_type", "text/plain"}, {"body", envelope(moderation, 100)}},
         QStringLiteral("模型服务暂时不可用（HTTP 503）。")},
        {"503 whose message is not text",
         {{"status", 503}, {"body", QJsonObject{{"error", QJsonObject{{"message", 503}}}}}},
         QStringLiteral("模型服务暂时不可用（HTTP 503）。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway.clearLog();
        gateway.queueResponse(c.script);
        const Outcome outcome = ask();
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), QuickError::Kind::failure);
        EXPECT_EQ(outcome.error->description(), c.sentence);
        EXPECT_EQ(outcome.events, QList<Event>{waiting}) << "nothing after waiting";
        EXPECT_EQ(gateway.requests(QStringLiteral("/v1/")).size(), 1) << "one request only";
    }
}

TEST_F(QuickChatPeer, StreamEndingsGiveTheirSentences) {
    const struct {
        const char* name;
        QJsonObject script;
        QString sentence;
    } cases[] = {
        {"response.failed", {{"text", "半"}, {"end", "failed"}}, "模型未完成本次回复。"},
        {"response.incomplete", {{"text", "半"}, {"end", "incomplete"}}, "模型未完成本次回复。"},
        {"error event", {{"text", "半"}, {"end", "error"}}, "模型未完成本次回复。"},
        {"[DONE] before the completion",
         {{"text", "半"}, {"end", "done"}},
         "模型回复未完整送达，可以重新发送。"},
        {"the body ends early",
         {{"text", "半"}, {"end", "eof"}},
         "模型回复未完整送达，可以重新发送。"},
        {"a completion without text",
         {{"function_calls", QJsonArray{QJsonObject{{"name", "inspect_window"}}}}},
         "模型回复未完整送达，可以重新发送。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway.queueResponse(c.script);
        const Outcome outcome = ask();
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->description(), c.sentence);
        EXPECT_EQ(progressOnly(outcome.events), (QList<Event>{waiting, receiving}));
    }
}

TEST_F(QuickChatPeer, BrokenConnectionIsTheHttpClientsOwnErrorAndKeepsWhatArrived) {
    gateway.queueResponse({{"text", "这段回答会在中途断开连接。"}, {"drop_after", 4}});
    const Outcome outcome = ask();
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), QuickError::Kind::transfer);
    EXPECT_FALSE(outcome.error->description().isEmpty());
    EXPECT_TRUE(std::any_of(outcome.events.begin(), outcome.events.end(),
                            [](const Event& event) { return event.as<Delta>() != nullptr; }));
}

TEST_F(QuickChatPeer, CancelDuringSlowStreamClosesTheConnectionAtOnceAndIsNoFailure) {
    gateway.queueResponse(
        {{"text", QString(QStringLiteral("慢慢地说。")).repeated(40)}, {"event_delay_ms", 100}});
    ASSERT_EQ(openConnectionsTo(gateway.port()), 0);
    CancelToken cancel;
    QElapsedTimer sinceCancel;
    int deltasBeforeCancel = 0;
    int openWhileStreaming = -1;
    int openAfterCancel = -1;
    const Outcome outcome = ask(std::nullopt, cancel, {}, [&](const Event& event) {
        if (sinceCancel.isValid()) {
            ADD_FAILURE() << "an event arrived after the cancel";
            return;
        }
        if (event.as<Delta>() && ++deltasBeforeCancel == 2) {
            openWhileStreaming = openConnectionsTo(gateway.port());
            // The user presses stop between two events, from the event loop.
            QTimer::singleShot(30, [&] {
                sinceCancel.start();
                cancel.cancel();
                QElapsedTimer poll;
                poll.start();
                while (openConnectionsTo(gateway.port()) > 0 && poll.elapsed() < 200)
                    QThread::msleep(2);
                openAfterCancel = openConnectionsTo(gateway.port());
            });
        }
    });
    const qint64 toEnd = sinceCancel.elapsed();
    EXPECT_EQ(openWhileStreaming, 1);
    EXPECT_EQ(openAfterCancel, 0) << "the connection was still open 200 ms after the cancel";
    // The stream had seconds left to run; the bound leaves room for a loaded machine.
    EXPECT_LT(toEnd, 1000) << "the call ended " << toEnd << " ms after the cancel";
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->isCancelled());
    EXPECT_TRUE(outcome.error->description().isEmpty()) << "a stop shows no failure";
}

TEST_F(QuickChatPeer, CancelBeforeTheHeadEndsTheWaitAtOnce) {
    gateway.queueResponse({{"text", "迟到"}, {"delay_ms", 3000}});
    CancelToken cancel;
    QElapsedTimer sinceCancel;
    QTimer::singleShot(150, [&] {
        sinceCancel.start();
        cancel.cancel();
    });
    const Outcome outcome = ask(std::nullopt, cancel);
    EXPECT_LT(sinceCancel.elapsed(), 1000) << "the head was due 3 s later";
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->isCancelled());
    EXPECT_EQ(outcome.events, QList<Event>{waiting});
}

TEST_F(QuickChatPeer, AlreadyCancelledSendsNothing) {
    gateway.clearLog();
    CancelToken cancel;
    cancel.cancel();
    const Outcome outcome = ask(std::nullopt, cancel);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->isCancelled());
    EXPECT_TRUE(outcome.events.isEmpty());
    EXPECT_TRUE(gateway.requests(QStringLiteral("/v1/")).isEmpty());
}

TEST_F(QuickChatPeer, SilenceLongerThanTheIdleLimitIsATimeout) {
    gateway.queueResponse({{"text", "迟到"}, {"delay_ms", 2000}});
    const Outcome outcome = ask(std::nullopt, {}, {std::chrono::milliseconds(300)});
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), QuickError::Kind::transfer);
    EXPECT_EQ(outcome.error->networkError(), QNetworkReply::TimeoutError);
    EXPECT_EQ(outcome.error->description(), QStringLiteral("请求超时。"));
}

TEST_F(QuickChatPeer, SteadyStreamIsNotIdleButStopsAtTheTotalLimit) {
    gateway.queueResponse(
        {{"text", QString(QStringLiteral("一直在说。")).repeated(60)}, {"event_delay_ms", 50}});
    const Outcome outcome =
        ask(std::nullopt, {}, {std::chrono::milliseconds(300), std::chrono::milliseconds(1200)});
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->networkError(), QNetworkReply::TimeoutError);
    EXPECT_EQ(outcome.error->description(), QStringLiteral("请求超时。"));
    EXPECT_GT(outcome.events.size(), 10) << "the stream ran past the idle limit";
}

TEST_F(QuickChatPeer, UnreachableGatewayIsTheHttpClientsOwnError) {
    endpoint = QUrl(QStringLiteral("https://localhost:1/v1/responses"));
    const Outcome outcome = ask();
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), QuickError::Kind::transfer);
    EXPECT_EQ(outcome.error->networkError(), QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(outcome.events, QList<Event>{waiting});
}

} // namespace
