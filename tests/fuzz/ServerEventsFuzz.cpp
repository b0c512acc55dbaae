// A quick answer's event stream as a gateway may send it: server-sent event lines, the events
// they carry and the stream items the events build. The first byte picks the size of the pieces
// the body arrives in. Properties: the reading ends answered or failed, never still reading; and
// the pieces it arrives in change nothing (the same events, the same ending).

#include "FuzzCheck.h"
#include "QuickStream.h"

#include <cstdint>

namespace {

struct Reading {
    QList<ChatRunnerEvent> events;
    QuickStream::State state = QuickStream::State::reading;
    std::optional<QuickError> error;
};

Reading read(QByteArrayView body, qsizetype piece) {
    Reading reading;
    QuickStream stream([&reading](const ChatRunnerEvent& event) { reading.events.append(event); });
    for (qsizetype at = 0; at < body.size(); at += piece)
        if (!stream.feed(body.sliced(at, qMin(piece, body.size() - at))))
            break;
    stream.finish();
    reading.state = stream.state();
    reading.error = stream.error();
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArrayView body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const Reading whole = read(body, qMax<qsizetype>(body.size(), 1));
    const Reading pieces = read(body, piece);
    FUZZ_CHECK(whole.state != QuickStream::State::reading);
    FUZZ_CHECK(whole.state == pieces.state);
    FUZZ_CHECK(whole.error == pieces.error);
    FUZZ_CHECK(whole.events == pieces.events);
    FUZZ_CHECK((whole.state == QuickStream::State::failed) == whole.error.has_value());
    return 0;
}
