/*
 * Checks how the fake gateway answers model requests under scripts: streamed events, broken
 * streams, error statuses and delays. A test queues a JSON script, post() sends a fixed request
 * and sorts the answer's lines into a Stream, and the test compares that with the script. An
 * accepted request takes the next script in the queue, or the default once the queue is empty, so
 * a script must be queued before the post() it is meant for. The raw answer is kept beside the
 * parsed events because cut streams, errors and timeouts show in its status, error and body.
 */
#include "GatewayPeer.h"
#include "GatewayTrust.h"
#include "NetworkFetch.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Events and types grow together, so an index found in types is valid in events. Names are filled
// from separate lines and match types only if the gateway pairs each data line with an event line.
struct Stream {
    Fetched fetched;
    QStringList names;         // the "event:" lines
    QList<QJsonObject> events; // the "data:" lines that hold JSON
    QStringList types;         // their "type"
    bool doneMarker = false;   // a "data: [DONE]" line

    // Joins the pieces in the order they arrived; the result is empty if no event has the given
    // type.
    QString text(const QString& deltaType) const {
        QString joined;
        for (const QJsonObject& event : events) {
            if (event["type"].toString() == deltaType)
                joined += event["delta"].toString();
        }
        return joined;
    }
};

class GatewayStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.started()) << gateway.startError().toStdString();
        ASSERT_TRUE(trustCaInQt(gateway.caPath()));
    }

    // The defaults suit a test that only cares about the script. The delay tests pass a short
    // timeout, and the key tests a key other than the accepted one.
    Stream post(const QString& key = GatewayPeer::testKey(), int transferTimeoutMs = 30000) {
        QNetworkRequest request(gateway.url(QStringLiteral("/v1/responses")));
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
        request.setRawHeader("Accept", "text/event-stream");
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        const QJsonObject body{
            {"model", "gpt-6-sol"},
            {"input", QJsonArray{QJsonObject{{"role", "user"}, {"content", "你好"}}}},
            {"stream", true},
            {"store", false}};
        Stream stream;
        stream.fetched = fetch(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact),
                               transferTimeoutMs);
        // Parsing starts after the transfer has ended, well or badly, so events that arrived
        // before a lost connection are still seen. It works line by line and relies on each
        // event's JSON fitting on one data line.
        for (const QByteArray& line : stream.fetched.body.split('\n')) {
            if (line.startsWith("event:"))
                stream.names << QString::fromUtf8(line.mid(6).trimmed());
            if (!line.startsWith("data:"))
                continue;
            // Trimming after the colon accepts "data:{" as well as "data: {".
            const QByteArray payload = line.mid(5).trimmed();
            // The marker is not JSON. Keeping it out of the events means that the last type is
            // that of a real event even when the marker closes the stream.
            if (payload == "[DONE]") {
                stream.doneMarker = true;
                continue;
            }
            // A payload that is not a JSON object is still counted, as an empty event with an
            // empty type, so it shows up in comparisons of types.
            const QJsonObject event = QJsonDocument::fromJson(payload).object();
            stream.events << event;
            stream.types << event["type"].toString();
        }
        return stream;
    }

    GatewayPeer gateway;
};

TEST_F(GatewayStream, TextArrivesAsDeltasThenOneCompletion) {
    const QString text = QStringLiteral("你好，世界。这是一段流式回答，分成几段送达。");
    gateway.queueResponse({{"text", text}});
    const Stream stream = post();
    EXPECT_EQ(stream.fetched.status, 200);
    EXPECT_EQ(stream.fetched.error, QNetworkReply::NoError);
    EXPECT_EQ(stream.fetched.contentType, "text/event-stream");
    // More than one delta is required, because a text sent in a single piece would pass the joined
    // comparison below without any streaming.
    EXPECT_GT(stream.types.count(QStringLiteral("response.output_text.delta")), 1);
    EXPECT_EQ(stream.text(QStringLiteral("response.output_text.delta")), text);
    EXPECT_EQ(stream.names, stream.types) << "every data line follows its event line";
    ASSERT_EQ(stream.types.last(), QStringLiteral("response.completed"));

    // The position in types picks the event from the parallel list. Its item id and text must come
    // back in the final event's output, so a client can read the answer from either place.
    const QJsonObject done = stream.events.at(stream.types.indexOf("response.output_text.done"));
    EXPECT_EQ(done["text"].toString(), text);
    const QString itemId = done["item_id"].toString();
    EXPECT_FALSE(itemId.isEmpty());
    const QJsonObject item = stream.events.last()["response"]["output"][0].toObject();
    EXPECT_EQ(item["id"].toString(), itemId);
    EXPECT_EQ(item["type"].toString(), QStringLiteral("message"));
    EXPECT_EQ(item["content"][0]["text"].toString(), text);
}

TEST_F(GatewayStream, TheLogKeepsTheRequestWithItsHeadersAndBody) {
    post();
    const QList<GatewayRequest> log = gateway.requests(QStringLiteral("/v1/responses"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.first().method, QStringLiteral("POST"));
    // The request was sent with "Authorization" and "Accept", but the log stores header names in
    // lower case, so lookups must use that form.
    EXPECT_EQ(log.first().headers.value("authorization"), "Bearer " + GatewayPeer::testKey());
    EXPECT_EQ(log.first().headers.value("accept"), QStringLiteral("text/event-stream"));
    EXPECT_EQ(log.first().json["model"].toString(), QStringLiteral("gpt-6-sol"));
    EXPECT_EQ(log.first().json["input"][0]["content"].toString(), QStringLiteral("你好"));
    gateway.clearLog();
    EXPECT_TRUE(gateway.requests().isEmpty());
}

TEST_F(GatewayStream, ScriptsShapeTheStream) {
    // The last three flags are separate because a stream can end in several ways: with or without
    // a completion event, with or without the marker, and with or without a network error.
    struct Case {
        const char* name;
        QJsonObject script;
        const char* mustHave; // an event type the stream holds
        const char* lastType; // the type of the last JSON event
        bool completed;
        bool doneMarker;
        bool transportError;
    };
    const QJsonArray call{
        QJsonObject{{"name", "inspect_window"}, {"arguments", "{}"}, {"call_id", "call_1"}}};
    // The last two cases share a text and a limit of 4 and differ only in how the connection ends.
    // After "cut_after" the transfer counts as complete although no closing event came; after
    // "drop_after" Qt reports an error. Likewise, "end" set to "done" sends the marker in place of
    // a completion, while "done_marker" adds it to one.
    const QList<Case> cases = {
        {"refusal",
         {{"refusal", "不能这样做。"}},
         "response.refusal.delta",
         "response.completed",
         true,
         false,
         false},
        {"function call",
         {{"function_calls", call}},
         "response.function_call_arguments.done",
         "response.completed",
         true,
         false,
         false},
        {"reasoning then text",
         {{"reasoning", "想一想"}, {"text", "好"}},
         "response.reasoning_summary_text.delta",
         "response.completed",
         true,
         false,
         false},
        {"failed",
         {{"text", "半"}, {"end", "failed"}},
         "response.output_text.delta",
         "response.failed",
         false,
         false,
         false},
        {"incomplete",
         {{"end", "incomplete"}},
         "response.created",
         "response.incomplete",
         false,
         false,
         false},
        {"error",
         {{"end", "error"}, {"message", "boom"}},
         "response.created",
         "error",
         false,
         false,
         false},
        {"done before completion",
         {{"end", "done"}},
         "response.output_item.done",
         "response.output_item.done",
         false,
         true,
         false},
        {"done after completion",
         {{"done_marker", true}},
         "response.output_text.delta",
         "response.completed",
         true,
         true,
         false},
        {"cut short",
         {{"text", "一二三四五六七八九十一二三四五六七八九十"}, {"cut_after", 4}},
         "response.output_text.delta",
         "response.output_text.delta",
         false,
         false,
         false},
        {"connection lost",
         {{"text", "一二三四五六七八九十一二三四五六七八九十"}, {"drop_after", 4}},
         "response.output_text.delta",
         "response.output_text.delta",
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway.queueResponse(c.script);
        const Stream stream = post();
        EXPECT_EQ(stream.fetched.status, 200);
        // Comparing two booleans checks both directions: an expected error must occur, and an
        // unexpected one fails the case.
        EXPECT_EQ(stream.fetched.error != QNetworkReply::NoError, c.transportError)
            << stream.fetched.error;
        EXPECT_TRUE(stream.types.contains(QString::fromLatin1(c.mustHave)))
            << stream.types.join(' ').toStdString();
        // This must be a fatal check, since last() on an empty list in the next line is not
        // allowed.
        ASSERT_FALSE(stream.types.isEmpty());
        EXPECT_EQ(stream.types.last(), QString::fromLatin1(c.lastType));
        EXPECT_EQ(stream.types.contains(QStringLiteral("response.completed")), c.completed);
        EXPECT_EQ(stream.doneMarker, c.doneMarker);
    }
}

TEST_F(GatewayStream, FunctionCallsCompleteWithTheirCallIdAndArguments) {
    // The arguments are given as an object here, while the table above gives them as a string;
    // both are accepted.
    gateway.queueResponse(
        {{"function_calls", QJsonArray{QJsonObject{{"name", "click_control"},
                                                   {"arguments", QJsonObject{{"id", "c3"}}},
                                                   {"call_id", "call_9"}}}}});
    const Stream stream = post();
    const QJsonObject item = stream.events.last()["response"]["output"][0].toObject();
    EXPECT_EQ(item["type"].toString(), QStringLiteral("function_call"));
    EXPECT_EQ(item["name"].toString(), QStringLiteral("click_control"));
    EXPECT_EQ(item["call_id"].toString(), QStringLiteral("call_9"));
    // The arguments arrive as JSON text and are parsed again, so spacing does not matter. The
    // parentheses around the expected object keep the macro from splitting it at its comma.
    EXPECT_EQ(QJsonDocument::fromJson(item["arguments"].toString().toUtf8()).object(),
              (QJsonObject{{"id", "c3"}}));
}

TEST_F(GatewayStream, RawEventsAreWrittenAsTheyAre) {
    // The text has a data line without a space, a comment line and an event without data, so any
    // tidying by the gateway would change the bytes and fail the comparison.
    const QByteArray raw = "data:{\"type\":\"response.output_text.delta\",\"delta\":\"x\"}\n"
                           ": a comment\n\n"
                           "event: response.completed\n\n";
    gateway.queueResponse({{"events", QJsonArray{QString::fromUtf8(raw)}}});
    EXPECT_EQ(post().fetched.body, raw);
}

TEST_F(GatewayStream, ScriptedStatusesCarryErrorBodies) {
    struct Case {
        int status;
        const char* message;
    };
    // A null message leaves the wording to the gateway, which must still supply some text. 503
    // appears twice, to cover both its own message and a scripted one.
    for (const Case c :
         {Case{401, nullptr}, Case{402, nullptr}, Case{403, nullptr}, Case{413, nullptr},
          Case{429, nullptr}, Case{503, nullptr}, Case{503, "审核网关繁忙"}, Case{500, nullptr}}) {
        SCOPED_TRACE(c.status);
        QJsonObject script{{"status", c.status}};
        if (c.message)
            script.insert(QStringLiteral("message"), QString::fromUtf8(c.message));
        gateway.queueResponse(script);
        const Stream stream = post();
        EXPECT_EQ(stream.fetched.status, c.status);
        EXPECT_EQ(stream.fetched.contentType, "application/json");
        const QString message =
            QJsonDocument::fromJson(stream.fetched.body)["error"]["message"].toString();
        EXPECT_FALSE(message.isEmpty());
        if (c.message) {
            EXPECT_EQ(message, QString::fromUtf8(c.message));
        }
    }
}

TEST_F(GatewayStream, AnyBodyAndContentTypeCanBeScripted) {
    // Both scripts are queued up front and taken in order. The first sets status, type and body
    // itself; the second gives only an object as its body and gets status 200 and the JSON content
    // type.
    gateway.queueResponse({{"status", 503}, {"content_type", "text/plain"}, {"body", "busy"}});
    gateway.queueResponse({{"body", QJsonObject{{"output", "plain"}}}});
    Stream stream = post();
    EXPECT_EQ(stream.fetched.status, 503);
    EXPECT_EQ(stream.fetched.contentType, "text/plain");
    EXPECT_EQ(stream.fetched.body, "busy");
    stream = post();
    EXPECT_EQ(stream.fetched.status, 200);
    EXPECT_EQ(stream.fetched.contentType, "application/json");
}

TEST_F(GatewayStream, ScriptsAnswerInQueueOrderThenTheDefault) {
    gateway.queueResponse({{"text", "第一"}});
    gateway.queueResponse({{"text", "第二"}});
    EXPECT_EQ(post().text("response.output_text.delta"), QStringLiteral("第一"));
    EXPECT_EQ(post().text("response.output_text.delta"), QStringLiteral("第二"));
    // The queue is empty by now, so this answer is the gateway's initial default.
    EXPECT_EQ(post().text("response.output_text.delta"), QStringLiteral("ok"));
    // A default is not used up the way a queued script is, so two requests in a row get the 401.
    // It also outlives clearResponses() below, which drops only the third text.
    gateway.setDefaultResponse({{"status", 401}});
    EXPECT_EQ(post().fetched.status, 401);
    EXPECT_EQ(post().fetched.status, 401);
    gateway.queueResponse({{"text", "第三"}});
    gateway.clearResponses();
    EXPECT_EQ(post().fetched.status, 401);
}

TEST_F(GatewayStream, AnUnknownKeyIsRefusedAndLeavesTheQueueAlone) {
    gateway.queueResponse({{"text", "留着"}});
    // The refused request must not take the queued script. The next request, with a newly accepted
    // key, proves this by receiving that text.
    EXPECT_EQ(post(QStringLiteral("zt-unknown-key")).fetched.status, 401);
    gateway.acceptKey(QStringLiteral("zt-later-key-1"));
    EXPECT_EQ(post(QStringLiteral("zt-later-key-1")).text("response.output_text.delta"),
              QStringLiteral("留着"));
}

TEST_F(GatewayStream, DelaysHoldTheAnswer) {
    // The whole answer is held for 3000 ms, ten times the transfer timeout of 300 ms, so the
    // client gives up first.
    gateway.queueResponse({{"delay_ms", 3000}});
    EXPECT_NE(post(GatewayPeer::testKey(), 300).fetched.error, QNetworkReply::NoError);
    // Here only the events are held back. The status line gets through and reads 200, and the
    // timeout strikes while the client waits for the body.
    gateway.queueResponse({{"text", "慢慢来"}, {"event_delay_ms", 3000}});
    const Stream slow = post(GatewayPeer::testKey(), 300);
    EXPECT_EQ(slow.fetched.status, 200) << "the head comes at once";
    EXPECT_NE(slow.fetched.error, QNetworkReply::NoError) << "the events do not";
}

} // namespace
