// How fast a quick question's answer stream is read: a scripted body of about 50 MB of text
// deltas, as the gateway sends them (event name, data line, blank line), handed to the reader in
// the pieces the network reply gives it. The reader must never be what slows a turn down.

#include "QuickStream.h"
#include "ServerEvent.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>

namespace {

constexpr qsizetype targetSize = 50 * 1000 * 1000;
constexpr qsizetype pieceSize = 256 * 1024; // the network reply's read buffer

// Fragments of the kind models stream: a few words, Latin and Chinese, some with escapes.
// clang-format off
const char* const fragments[] = {
    "Hello, ", "world. ", "这是一个", "流式回复", "的片段，", "包含中文", " and \\\"quotes\\\"",
    "\\n\\n", "- item ", "`code`", "。", " 12345 ",
};
// clang-format on

QByteArray deltaEvent(int index) {
    QByteArray line = "event: response.output_text.delta\n"
                      "data: {\"type\":\"response.output_text.delta\",\"sequence_number\":";
    line += QByteArray::number(index + 3);
    line += ",\"item_id\":\"msg_67f0c1d2e3a4b5c6d7e8f901\",\"output_index\":0,\"content_index\":0,"
            "\"delta\":\"";
    line += fragments[index % std::size(fragments)];
    line += "\",\"logprobs\":[]}\n\n";
    return line;
}

QByteArray scriptedBody() {
    QByteArray body;
    body.reserve(targetSize + 4096);
    body += "event: response.created\ndata: {\"type\":\"response.created\",\"response\":"
            "{\"id\":\"resp_1\",\"status\":\"in_progress\",\"output\":[]}}\n\n";
    for (int index = 0; body.size() < targetSize; ++index)
        body += deltaEvent(index);
    body += "event: response.completed\ndata: {\"type\":\"response.completed\",\"response\":"
            "{\"id\":\"resp_1\",\"status\":\"completed\",\"output\":[]}}\n\n";
    return body;
}

const QByteArray& body() {
    static const QByteArray scripted = scriptedBody();
    return scripted;
}

// The whole reading: lines, decoding, accumulation per item, and the delivered events.
void readWholeStream(benchmark::State& state) {
    const QByteArray& stream = body();
    qint64 fragmentsSeen = 0;
    for (auto _ : state) {
        qint64 delivered = 0;
        QuickStream reader([&delivered](const ChatRunnerEvent&) { ++delivered; });
        for (qsizetype at = 0; at < stream.size(); at += pieceSize)
            reader.feed(QByteArrayView(stream).sliced(at, qMin(pieceSize, stream.size() - at)));
        reader.finish();
        if (reader.state() != QuickStream::State::answered)
            state.SkipWithError("the scripted stream did not read as a complete answer");
        fragmentsSeen = delivered;
        benchmark::DoNotOptimize(delivered);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["events"] = double(fragmentsSeen);
}
BENCHMARK(readWholeStream)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The event decoder alone, on one typical data line.
void decodeOneDelta(benchmark::State& state) {
    const QByteArray payload = deltaEvent(2).split('\n').at(1).mid(6);
    for (auto _ : state) {
        std::optional<ServerEvent> event = ServerEvent::decode(payload);
        benchmark::DoNotOptimize(event);
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(decodeOneDelta);

} // namespace

BENCHMARK_MAIN();
