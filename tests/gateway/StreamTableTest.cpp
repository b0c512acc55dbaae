#include "QuickStream.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

namespace {

using Event = ChatRunnerEvent;
using Delta = ChatRunnerEvent::AssistantDelta;
using Completed = ChatRunnerEvent::AssistantCompleted;

const QString incomplete = QStringLiteral("模型回复未完整送达，可以重新发送。");
const QString unfinished = QStringLiteral("模型未完成本次回复。");

std::string describe(const Event& event) {
    if (const auto* delta = event.as<Delta>())
        return "delta(" + delta->item.toStdString() + ", " + delta->delta.toStdString() + ")";
    if (const auto* completed = event.as<Completed>())
        return "completed(" + completed->item.toStdString() + ", " + completed->text.toStdString() +
               ")";
    return "other";
}

std::string describe(const QList<Event>& events) {
    std::string text;
    for (const Event& event : events)
        text += describe(event) + "; ";
    return text;
}

Delta delta(const char* item, const char* text) {
    return {QString::fromUtf8(item), QString::fromUtf8(text)};
}
Completed completed(const char* item, const char* text) {
    return {QString::fromUtf8(item), QString::fromUtf8(text)};
}

// Outcome of one reading: answered (no error), or the error it ended with.
struct Outcome {
    QList<Event> events;
    QuickStream::State state = QuickStream::State::reading;
    std::optional<QuickError> error;
};

// Reads `lines` as one body: joined by `lineBreak`, ending with one unless `finalBreak` is false,
// handed over in pieces of `pieceSize` bytes, and then the body ends.
Outcome read(const QList<QByteArray>& lines, const QByteArray& lineBreak, qsizetype pieceSize,
             bool finalBreak = true) {
    QByteArray body = lines.isEmpty() ? QByteArray() : lines.join(lineBreak);
    if (finalBreak && !lines.isEmpty())
        body += lineBreak;
    Outcome outcome;
    QuickStream stream([&outcome](const Event& event) { outcome.events.append(event); });
    for (qsizetype at = 0; at < body.size(); at += pieceSize) {
        if (!stream.feed(QByteArrayView(body).sliced(at, qMin(pieceSize, body.size() - at))))
            break;
    }
    stream.finish();
    outcome.state = stream.state();
    outcome.error = stream.error();
    return outcome;
}

struct Row {
    const char* name;
    QList<QByteArray> lines;
    QList<Event> events;
    // Absent: the answer is complete.
    std::optional<QuickError> error;
};

// One "data:" line carrying the event as written.
QByteArray data(const char* json) {
    return QByteArray("data: ") + json;
}

const QByteArray completedEmpty = data(R"({"type":"response.completed","response":{"output":[]}})");

QList<Row> rows() {
    return {
        {"usual answer: fragments, then the full text once",
         {"event: response.created", data(R"({"type":"response.created","response":{}})"), "",
          data(R"({"type":"response.output_item.added","output_index":0,)"
               R"("item":{"type":"message","id":"msg_1","content":[]}})"),
          data(R"({"type":"response.output_text.delta","item_id":"msg_1","output_index":0,)"
               R"("content_index":0,"delta":"你"})"),
          data(R"({"type":"response.output_text.delta","item_id":"msg_1","output_index":0,)"
               R"("content_index":0,"delta":"好"})"),
          data(R"({"type":"response.output_text.done","item_id":"msg_1","output_index":0,)"
               R"("content_index":0,"text":"你好"})"),
          data(R"({"type":"response.output_item.done","output_index":0,"item":{"type":"message",)"
               R"("id":"msg_1","content":[{"type":"output_text","text":"你好"}]}})"),
          data(R"({"type":"response.completed","response":{"output":[{"type":"message",)"
               R"("id":"msg_1","content":[{"type":"output_text","text":"你好"}]}]}})")},
         {delta("msg_1", "你"), delta("msg_1", "好"), completed("msg_1", "你好")},
         std::nullopt},
        {"parts are joined by content index, and the full text grows with each part",
         {data(
              R"({"type":"response.output_text.delta","item_id":"m","content_index":0,"delta":"A"})"),
          data(
              R"({"type":"response.output_text.done","item_id":"m","content_index":0,"text":"A."})"),
          data(
              R"({"type":"response.output_text.delta","item_id":"m","content_index":1,"delta":"B"})"),
          data(
              R"({"type":"response.output_text.done","item_id":"m","content_index":1,"text":"B."})"),
          completedEmpty},
         {delta("m", "A"), completed("m", "A."), delta("m", "B"), completed("m", "A.B.")},
         std::nullopt},
        {"a part's done event joins every part streamed so far for the item",
         {data(
              R"({"type":"response.output_text.delta","item_id":"m","content_index":0,"delta":"A"})"),
          data(
              R"({"type":"response.output_text.delta","item_id":"m","content_index":1,"delta":"B"})"),
          data(
              R"({"type":"response.output_text.done","item_id":"m","content_index":0,"text":"A."})"),
          data(
              R"({"type":"response.output_text.done","item_id":"m","content_index":1,"text":"B."})"),
          completedEmpty},
         {delta("m", "A"), delta("m", "B"), completed("m", "A.B"), completed("m", "A.B.")},
         std::nullopt},
        {"parts are joined in index order, not arrival order",
         {data(
              R"({"type":"response.output_text.delta","item_id":"m","content_index":1,"delta":"二"})"),
          data(
              R"({"type":"response.output_text.delta","item_id":"m","content_index":0,"delta":"一"})"),
          data(R"({"type":"response.output_text.done","item_id":"m","content_index":1})"),
          completedEmpty},
         {delta("m", "二"), delta("m", "一"), completed("m", "一二")},
         std::nullopt},
        {"a completion carrying the delivered text sends nothing more",
         {data(R"({"type":"response.output_text.done","item_id":"m","text":"Hi"})"),
          data(R"({"type":"response.output_item.done","item":{"type":"message","id":"m",)"
               R"("content":[{"type":"output_text","text":"Hi"}]}})"),
          data(R"({"type":"response.completed","response":{"output":[{"type":"message","id":"m",)"
               R"("content":[{"type":"output_text","text":"Hi"}]}]}})")},
         {completed("m", "Hi")},
         std::nullopt},
        {"an item's done event with a longer text sends it",
         {data(R"({"type":"response.output_text.done","item_id":"m","text":"Hi"})"),
          data(
              R"({"type":"response.output_item.done","item":{"type":"message","id":"m",)"
              R"("content":[{"type":"output_text","text":"Hi"},{"type":"output_text","text":"!"}]}})"),
          completedEmpty},
         {completed("m", "Hi"), completed("m", "Hi!")},
         std::nullopt},
        {"a completion with text never streamed delivers it and ends the answer",
         {data(R"({"type":"response.completed","response":{"output":[{"type":"reasoning"},)"
               R"({"type":"message","content":[{"type":"output_text","text":"直接"}]}]}})"),
          "data: not even json"},
         {completed("output-1", "直接")},
         std::nullopt},
        {"a completion's message without an id takes the key resolved for its index",
         {data(R"({"type":"response.output_item.added","output_index":1,)"
               R"("item":{"type":"message","id":"msg_b"}})"),
          data(R"({"type":"response.completed","response":{"output":[{"type":"function_call"},)"
               R"({"type":"message","content":[{"type":"output_text","text":"x"}]}]}})")},
         {completed("msg_b", "x")},
         std::nullopt},
        {"refusal streams like answer text",
         {data(R"({"type":"response.refusal.delta","item_id":"m","delta":"不能"})"),
          data(R"({"type":"response.refusal.delta","item_id":"m","delta":"回答"})"),
          data(R"({"type":"response.refusal.done","item_id":"m","refusal":"不能回答。"})"),
          data(R"({"type":"response.output_item.done","item":{"type":"message","id":"m",)"
               R"("content":[{"type":"refusal","refusal":"不能回答。"}]}})"),
          completedEmpty},
         {delta("m", "不能"), delta("m", "回答"), completed("m", "不能回答。")},
         std::nullopt},
        {"an event without item id or item at output index 2 is keyed output-2",
         {data(R"({"type":"response.output_text.delta","output_index":2,"delta":"x"})"),
          data(R"({"type":"response.output_text.done","output_index":2,"text":"x"})"),
          completedEmpty},
         {delta("output-2", "x"), completed("output-2", "x")},
         std::nullopt},
        {"an index remembers the item key last resolved for it",
         {data(R"({"type":"response.output_item.added","output_index":1,)"
               R"("item":{"type":"message","id":"msg_7"}})"),
          data(R"({"type":"response.output_text.delta","output_index":1,"delta":"x"})"),
          data(R"({"type":"response.output_text.delta","delta":"y"})"), completedEmpty},
         {delta("msg_7", "x"), delta("output-0", "y")},
         std::nullopt},
        {"an empty delta is no output, so the completion does not end the answer",
         {data(R"({"type":"response.output_text.delta","item_id":"m","delta":""})"),
          completedEmpty},
         {},
         QuickError(QuickFailure{incomplete})},
        {"a completion without text goes on reading; later text and completion end it",
         {completedEmpty,
          data(R"({"type":"response.output_text.delta","item_id":"m","delta":"late"})"),
          completedEmpty, data(R"({"type":"error"})")},
         {delta("m", "late")},
         std::nullopt},
        {"only a function call and no text: the body ends without an answer",
         {data(R"({"type":"response.output_item.done","output_index":0,)"
               R"("item":{"type":"function_call","id":"fc_1"}})"),
          data(R"({"type":"response.completed","response":{"output":[{"type":"function_call",)"
               R"("id":"fc_1","name":"inspect_window"}]}})")},
         {},
         QuickError(QuickFailure{incomplete})},
        {"[DONE] before the completion ends the answer as incomplete",
         {data(R"({"type":"response.output_text.delta","item_id":"m","delta":"part"})"),
          "data: [DONE]", completedEmpty},
         {delta("m", "part")},
         QuickError(QuickFailure{incomplete})},
        {"[DONE] is recognised without a blank and with blanks and tabs around it",
         {data(R"({"type":"response.output_text.delta","item_id":"m","delta":"part"})"),
          "data:\t [DONE] \t", completedEmpty},
         {delta("m", "part")},
         QuickError(QuickFailure{incomplete})},
        {"an empty body is incomplete", {}, {}, QuickError(QuickFailure{incomplete})},
        {"the body ends after text without a completion",
         {data(R"({"type":"response.output_text.delta","item_id":"m","delta":"half"})")},
         {delta("m", "half")},
         QuickError(QuickFailure{incomplete})},
        {"response.failed ends the reading; text already sent stays sent",
         {data(R"({"type":"response.output_text.delta","item_id":"m","delta":"a"})"),
          data(R"({"type":"response.failed","response":{"output":[{"type":"message","id":"m",)"
               R"("content":[{"type":"output_text","text":"never shown"}]}]}})"),
          completedEmpty},
         {delta("m", "a")},
         QuickError(QuickFailure{unfinished})},
        {"response.incomplete ends the reading",
         {data(R"({"type":"response.incomplete","response":{}})")},
         {},
         QuickError(QuickFailure{unfinished})},
        {"an error event ends the reading whatever it says",
         {data(R"({"type":"error","code":"server_error","message":"The model failed."})")},
         {},
         QuickError(QuickFailure{unfinished})},
        {"output_index 1.5 is refused as undecodable",
         {data(R"({"type":"response.output_text.delta","item_id":"m","delta":"a"})"),
          data(
              R"({"type":"response.output_text.delta","item_id":"m","output_index":1.5,"delta":"b"})"),
          completedEmpty},
         {delta("m", "a")},
         QuickError::decoding()},
        {"a known key of the wrong type is refused",
         {data(R"({"type":"response.output_text.delta","item_id":7,"delta":"a"})")},
         {},
         QuickError::decoding()},
        {"invalid JSON is refused", {"data: {\"type\":"}, {}, QuickError::decoding()},
        {"consecutive data lines are never joined",
         {"data: {\"type\":\"response.output_text.delta\",", "data: \"delta\":\"a\"}"},
         {},
         QuickError::decoding()},
        {"a data line without a blank reads like one with a blank; tabs and blanks are trimmed",
         {"data:{\"type\":\"response.output_text.delta\",\"item_id\":\"m\",\"delta\":\"a\"}",
          "data:\t {\"type\":\"response.output_text.done\",\"item_id\":\"m\",\"text\":\"a \"} \t",
          "data:" + completedEmpty.mid(6)},
         {delta("m", "a"), completed("m", "a ")},
         std::nullopt},
        {"event names, comments, identifiers and other fields are skipped",
         {"event: response.completed", ": keep-alive", "id: 4", "retry: 100",
          "Data: {\"type\":\"error\"}", " data: {\"type\":\"error\"}", "dat",
          data(R"({"type":"response.output_text.delta","item_id":"m","delta":"ok"})"),
          "event: response.completed", completedEmpty},
         {delta("m", "ok")},
         std::nullopt},
        {"unknown event types do nothing",
         {data(R"({"type":"response.in_progress"})"),
          data(
              R"({"type":"response.reasoning_summary_text.delta","item_id":"rs","delta":"think"})"),
          data(R"({"type":"response.output_text.delta","item_id":"m","delta":"ok"})"),
          completedEmpty},
         {delta("m", "ok")},
         std::nullopt},
        {"the reading stops at the completion: later lines are not read",
         {data(R"({"type":"response.output_text.delta","item_id":"m","delta":"ok"})"),
          completedEmpty, "data: not json", data(R"({"type":"error"})")},
         {delta("m", "ok")},
         std::nullopt},
    };
}

// Every row must read the same whatever the line breaks and however the body is cut in pieces.
TEST(StreamTable, EveryRowReadsTheSameWithAnyLineBreakAndPieceSize) {
    const QList<QByteArray> lineBreaks = {"\n", "\r\n", "\r"};
    const QList<qsizetype> pieceSizes = {1, 2, 7, 64, 1 << 20};
    for (const Row& row : rows()) {
        for (const QByteArray& lineBreak : lineBreaks) {
            for (const qsizetype pieceSize : pieceSizes) {
                SCOPED_TRACE(std::string(row.name) + " / break " +
                             QByteArray(lineBreak).toHex().toStdString() + " / pieces of " +
                             std::to_string(pieceSize));
                const Outcome outcome = read(row.lines, lineBreak, pieceSize);
                EXPECT_EQ(outcome.events, row.events)
                    << "got: " << describe(outcome.events) << "\nwant: " << describe(row.events);
                EXPECT_EQ(outcome.error, row.error)
                    << "got: "
                    << (outcome.error ? outcome.error->description().toStdString()
                                      : std::string("answered"));
                EXPECT_EQ(outcome.state,
                          row.error ? QuickStream::State::failed : QuickStream::State::completed);
            }
        }
    }
}

TEST(StreamTable, LastLineWithoutBreakIsRead) {
    const Outcome outcome =
        read({data(R"({"type":"response.output_text.delta","item_id":"m","delta":"ok"})"),
              completedEmpty},
             "\n", 5, /*finalBreak=*/false);
    EXPECT_EQ(outcome.state, QuickStream::State::completed);
    EXPECT_EQ(outcome.events, QList<Event>{delta("m", "ok")});
}

TEST(StreamTable, CancelWhileShowingAnEventStopsBeforeTheNextLine) {
    CancelToken cancel;
    QList<Event> events;
    QuickStream stream(
        [&](const Event& event) {
            events.append(event);
            cancel.cancel();
        },
        cancel);
    const QByteArray body =
        data(R"({"type":"response.output_text.delta","item_id":"m","delta":"a"})") + "\n" +
        data(R"({"type":"response.output_text.delta","item_id":"m","delta":"b"})") + "\n" +
        completedEmpty + "\n";
    EXPECT_FALSE(stream.feed(body));
    EXPECT_EQ(events, QList<Event>{delta("m", "a")});
    ASSERT_TRUE(stream.error());
    EXPECT_TRUE(stream.error()->isCancelled());
    EXPECT_TRUE(stream.error()->description().isEmpty());
}

TEST(StreamTable, CancelBeforeTheBodyEndsIsNotAFailure) {
    CancelToken cancel;
    QuickStream stream([](const Event&) {}, cancel);
    stream.feed(data(R"({"type":"response.output_text.delta","item_id":"m","delta":"a"})") + "\n");
    cancel.cancel();
    stream.finish();
    ASSERT_TRUE(stream.error());
    EXPECT_TRUE(stream.error()->isCancelled());
}

TEST(StreamTable, ALineLongerThanTheCapFailsTheAnswer) {
    const qsizetype cap = ServerEventLines::maxLineBytes;
    const QByteArray head = R"(data: {"type":"response.output_text.delta","item_id":"m","delta":")";
    const QByteArray tail = R"("})";
    const QByteArray fits = head + QByteArray(cap - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(fits.size(), cap);
    const Outcome kept = read({fits, completedEmpty}, "\r\n", 1 << 20);
    EXPECT_EQ(kept.state, QuickStream::State::completed);

    // Too long by one byte, whether it is a data line, a comment, or a line that never ends.
    const QByteArray over = head + QByteArray(cap - head.size() - tail.size() + 1, 'a') + tail;
    for (const QByteArray& line : {over, ":" + QByteArray(cap, ' ')}) {
        const Outcome outcome = read({line, completedEmpty}, "\n", 1 << 20);
        EXPECT_EQ(outcome.state, QuickStream::State::failed);
        EXPECT_EQ(outcome.error, QuickError::decoding());
        EXPECT_TRUE(outcome.events.isEmpty());
    }
    QuickStream endless([](const Event&) {});
    const QByteArray piece(1 << 20, 'x');
    int pieces = 0;
    while (endless.feed(piece) && pieces < 64)
        ++pieces;
    EXPECT_EQ(pieces, 16);
    EXPECT_EQ(endless.error(), QuickError::decoding());
}

} // namespace

namespace {

// A tool round: the first completion ends the reading, answer text or not, and the reply's own
// sentence marks a body that stops short; an overlong line fails it as it fails an answer.
TEST(StreamTable, AToolRoundEndsAtItsFirstCompletionWithItsOwnSentence) {
    const QuickFailure reply{QStringLiteral("工具回复未完整送达。")};
    const QByteArray overlong(ServerEventLines::maxLineBytes + 1, ' ');
    const struct {
        const char* name;
        QByteArray body;
        QuickStream::State state;
        std::optional<QuickError> error;
    } cases[] = {
        {"completion without text", completedEmpty + "\n" + data("{}") + "\n",
         QuickStream::State::completed, std::nullopt},
        {"done before completion", data("[DONE]") + "\n", QuickStream::State::failed, reply},
        {"body ends early", QByteArray(), QuickStream::State::failed, reply},
        {"overlong line", ":" + overlong + "\n" + completedEmpty + "\n", QuickStream::State::failed,
         QuickError::decoding()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuickStream stream([](const Event&) {}, {}, QuickStream::Completion::any, reply);
        stream.feed(c.body);
        stream.finish();
        EXPECT_EQ(stream.state(), c.state);
        EXPECT_EQ(stream.error(), c.error);
        EXPECT_EQ(stream.completion(),
                  c.error ? QByteArray() : QByteArray(completedEmpty).sliced(6).trimmed());
    }
}

} // namespace
