#include "QuickChatRunner.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

QJsonObject bodyOf(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    return document.object();
}

const QUuid thread = QUuid::fromString(QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}"));

TEST(QuickRequest, BodyCarriesExactlyTheFieldsOfAQuickQuestion) {
    const QList<QuickChatMessage> messages = {{QStringLiteral("user"), QStringLiteral("一")},
                                              {QStringLiteral("assistant"), QStringLiteral("二")},
                                              {QStringLiteral("user"), QStringLiteral("三")}};
    const QByteArray raw = QuickChatRunner::requestBody(QStringLiteral("gpt-5.4"), messages, thread,
                                                        QStringLiteral("low"));
    EXPECT_FALSE(raw.contains('\n')) << "compact";
    const QJsonObject body = bodyOf(raw);
    EXPECT_EQ(body.keys(), (QStringList{"client_metadata", "input", "instructions", "model",
                                        "reasoning", "store", "stream"}));
    EXPECT_EQ(body.value("model"), QStringLiteral("gpt-5.4"));
    EXPECT_EQ(body.value("input").toArray(),
              (QJsonArray{QJsonObject{{"role", "user"}, {"content", QStringLiteral("一")}},
                          QJsonObject{{"role", "assistant"}, {"content", QStringLiteral("二")}},
                          QJsonObject{{"role", "user"}, {"content", QStringLiteral("三")}}}));
    EXPECT_EQ(body.value("client_metadata").toObject(),
              (QJsonObject{{"session_id", QuickChatRunner::sessionID()},
                           {"thread_id", "0f8fad5b-d9cb-469f-a165-70867728950e"}}));
    EXPECT_EQ(body.value("reasoning").toObject(), (QJsonObject{{"effort", "low"}}));
    EXPECT_EQ(body.value("stream"), true);
    EXPECT_EQ(body.value("store"), false);
    EXPECT_EQ(body.value("instructions").toString(), QuickChatRunner::instructions());
}

TEST(QuickRequest, NoEffortMeansNoReasoningKey) {
    const QJsonObject body = bodyOf(QuickChatRunner::requestBody(
        QStringLiteral("m"), {{QStringLiteral("user"), QStringLiteral("q")}}, thread,
        std::nullopt));
    EXPECT_FALSE(body.contains("reasoning"));
}

TEST(QuickRequest, InstructionsAreTheFixedOneLineText) {
    const QString text = QuickChatRunner::instructions();
    EXPECT_EQ(text.size(), 206);
    EXPECT_TRUE(text.startsWith("Answer the user's question in their language. "));
    EXPECT_TRUE(text.endsWith("do not invent a file or download link."));
}

TEST(QuickRequest, SessionIdentifierIsOneLowerCaseUuidPerLaunch) {
    const QString id = QuickChatRunner::sessionID();
    EXPECT_EQ(id, QuickChatRunner::sessionID());
    EXPECT_TRUE(
        QRegularExpression(QRegularExpression::anchoredPattern(
                               "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))
            .match(id)
            .hasMatch())
        << id.toStdString();
}

TEST(QuickRequest, HeadersAreTheBearerKeyJsonAndEventStream) {
    const QNetworkRequest request = QuickChatRunner::streamingRequest(
        QUrl(QStringLiteral("https://gw.example/v1/responses")), QStringLiteral("sk-1 2"));
    EXPECT_EQ(request.rawHeader("Authorization"), "Bearer sk-1 2");
    EXPECT_EQ(request.rawHeader("Content-Type"), "application/json");
    EXPECT_EQ(request.rawHeader("Accept"), "text/event-stream");
}

TEST(QuickRequest, EndpointRule) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://gw.example/v1/responses", true},
        {"https://localhost:47443/v1/responses", true},
        {"http://127.0.0.1/v1/responses", true},
        {"http://127.0.0.1:8080/v1/responses", true},
        {"http://localhost:8080/v1/responses", false},
        {"http://[::1]:8080/v1/responses", false},
        {"http://127.0.0.2/v1/responses", false},
        {"http://gw.example/v1/responses", false},
        {"https://user@gw.example/v1/responses", false},
        {"https://user:secret@gw.example/v1/responses", false},
        {"https://:secret@gw.example/v1/responses", false},
        {"http://user@127.0.0.1/v1/responses", false},
        {"ftp://gw.example/v1/responses", false},
        {"file:///v1/responses", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuickChatRunner::endpointAllowed(QUrl(QString::fromUtf8(c.url))), c.allowed)
            << c.url;
    }
}

// Refusals happen before anything is sent or shown, so they can run without a gateway.
TEST(QuickRequest, RefusedEndpointOrMessagesSendNothingAndShowNoEvent) {
    const QUrl good(QStringLiteral("http://127.0.0.1:9/v1/responses"));
    const QList<QuickChatMessage> question = {{QStringLiteral("user"), QStringLiteral("q")}};
    const struct {
        const char* name;
        QUrl endpoint;
        QList<QuickChatMessage> messages;
    } cases[] = {
        {"loopback by name", QUrl(QStringLiteral("http://localhost:9/v1/responses")), question},
        {"user name", QUrl(QStringLiteral("https://me@gw.example/v1/responses")), question},
        {"no messages", good, {}},
        {"last message from the assistant",
         good,
         {{QStringLiteral("user"), QStringLiteral("q")},
          {QStringLiteral("assistant"), QStringLiteral("a")}}},
        {"a system message",
         good,
         {{QStringLiteral("system"), QStringLiteral("s")},
          {QStringLiteral("user"), QStringLiteral("q")}}},
    };
    for (const auto& c : cases) {
        int events = 0;
        auto task = QuickChatRunner::run(c.endpoint, QStringLiteral("k"), QStringLiteral("m"),
                                         c.messages, thread, std::nullopt,
                                         [&events](const ChatRunnerEvent&) { ++events; });
        // Nothing was awaited, so the task has already finished.
        ASSERT_TRUE(task.isReady()) << c.name;
        std::optional<QuickError> result;
        task.then([&result](std::optional<QuickError> error) { result = error; });
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->description(), QStringLiteral("问答配置无效。")) << c.name;
        EXPECT_EQ(events, 0) << c.name;
    }
}

} // namespace
