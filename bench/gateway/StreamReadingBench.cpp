// How fast a quick question's answer stream is read: a scripted body of about 50 MB of text
// deltas, as the gateway sends them (event name, data line, blank line), handed to the reader in
// the pieces the network reply gives it. The reader must never be what slows a turn down: the
// aim is at least 250 MB/s through the whole reader, in decimal megabytes a second of the reading
// thread's processor time (the MB_per_cpu_s counter; a busy machine does not lower it). MB_per_s
// gives the same by the wall clock. The anchors in the same run: the same reading with Qt's JSON
// reader decoding each event (the reference the tests hold the scanner to), and the line
// splitting alone.
//
// A run fails (exit status 1) unless every reading delivers the complete answer and the whole
// reader holds its aim.
//
//   build/bench/bench_stream_reading

#include "BenchMain.h"
#include "QuickStream.h"
#include "ReferenceDecoder.h"
#include "ServerEvent.h"
#include "ServerEventLines.h"
#include "StreamItems.h"
#include "ThreadCpu.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <QByteArray>
#include <QList>

namespace {

constexpr qsizetype targetSize = 50 * 1000 * 1000;
constexpr qsizetype pieceSize = 256 * 1024; // the network reply's read buffer

// Fragments of the kind models stream: a few words, Latin and Chinese, some with escapes.
// clang-format off
const char* const fragments[] = {
    "Hello, ", "world. ", "这是一个", "流式回复", "的片段，", "包含中文", " and \\\"quotes\\\"",
    "\\n\\n",  "- item ", "`code`",   "。",       " 12345 ",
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

// Decimal megabytes a second of wall time and, with `cpuSeconds`, of the thread's processor
// time, beside the library's own rate (binary megabytes of the process's processor time).
void reportRate(benchmark::State& state, double wallSeconds, double cpuSeconds = 0) {
    const double bytes = double(state.iterations()) * double(body().size());
    state.SetBytesProcessed(qint64(bytes));
    state.counters["MB_per_s"] = wallSeconds > 0 ? bytes / wallSeconds / 1e6 : 0;
    if (cpuSeconds > 0)
        state.counters["MB_per_cpu_s"] = bytes / cpuSeconds / 1e6;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The whole reading: lines, decoding, accumulation per item, and the delivered events.
void readWholeStream(benchmark::State& state) {
    const QByteArray& stream = body();
    qint64 fragmentsSeen = 0;
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadCpuSeconds();
        qint64 delivered = 0;
        QuickStream reader([&delivered](const ChatRunnerEvent&) { ++delivered; });
        for (qsizetype at = 0; at < stream.size(); at += pieceSize)
            reader.feed(QByteArrayView(stream).sliced(at, qMin(pieceSize, stream.size() - at)));
        reader.finish();
        cpu += threadCpuSeconds() - cpuStart;
        wall += secondsSince(start);
        if (reader.state() != QuickStream::State::completed) {
            state.SkipWithError("the scripted stream did not read as a complete answer");
            break;
        }
        fragmentsSeen = delivered;
        benchmark::DoNotOptimize(delivered);
    }
    reportRate(state, wall, cpu);
    state.counters["events"] = double(fragmentsSeen);
}
BENCHMARK(readWholeStream)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Anchor: the same lines and accumulation, each event decoded by Qt's JSON reader.
void readWholeStreamWithQtJson(benchmark::State& state) {
    const QByteArray& stream = body();
    double wall = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ServerEventLines lines;
        StreamItems items;
        QList<ChatRunnerEvent> events;
        bool answered = false;
        const auto take = [&](QByteArrayView payload) {
            const std::optional<ServerEvent> event =
                ReferenceDecoder::decode(payload.toByteArray());
            if (!event)
                return false;
            events.clear();
            if (items.consume(*event, events))
                return false;
            answered = event->type == QLatin1StringView("response.completed") && items.sawOutput();
            return !answered;
        };
        for (qsizetype at = 0; at < stream.size() && !answered; at += pieceSize)
            lines.feed(QByteArrayView(stream).sliced(at, qMin(pieceSize, stream.size() - at)),
                       take);
        wall += secondsSince(start);
        if (!answered) {
            state.SkipWithError(
                "Qt's reader did not read the scripted stream as a complete answer");
            break;
        }
    }
    reportRate(state, wall);
}
BENCHMARK(readWholeStreamWithQtJson)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Anchor: the line splitting alone, the floor under any decoding.
void splitLinesOnly(benchmark::State& state) {
    const QByteArray& stream = body();
    double wall = 0;
    qint64 payloads = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ServerEventLines lines;
        payloads = 0;
        for (qsizetype at = 0; at < stream.size(); at += pieceSize)
            lines.feed(QByteArrayView(stream).sliced(at, qMin(pieceSize, stream.size() - at)),
                       [&payloads](QByteArrayView) {
                           ++payloads;
                           return true;
                       });
        wall += secondsSince(start);
        benchmark::DoNotOptimize(payloads);
    }
    reportRate(state, wall);
    state.counters["payloads"] = double(payloads);
}
BENCHMARK(splitLinesOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The event decoder alone, on one typical data line.
void decodeOneDelta(benchmark::State& state) {
    const QByteArray payload = deltaEvent(2).split('\n').at(1).mid(6);
    for (auto _ : state) {
        std::optional<ServerEvent> event = ServerEvent::decode(payload);
        if (!event) {
            state.SkipWithError("the delta event did not decode");
            break;
        }
        benchmark::DoNotOptimize(event);
    }
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(decodeOneDelta);

} // namespace

int main(int argc, char** argv) {
    return BenchMain::run(argc, argv,
                          {{.benchmark = "readWholeStream",
                            .counter = "MB_per_cpu_s",
                            .atLeast = 250,
                            .goal = ">= 250 MB/s"}});
}
