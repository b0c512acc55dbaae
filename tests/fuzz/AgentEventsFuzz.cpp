// The Codex CLI's standard output, one JSON object a line, and its standard error: what a broken
// or hostile agent may print. Properties: every line is handled without harm, and the failure
// sentence of the run is one of the fixed sentences, never the agent's own text.

#include "AgentEvents.h"
#include "FuzzCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Standard error follows a line holding only a NUL, when there is one.
    const qsizetype split = bytes.indexOf(QByteArrayView("\n\0\n", 3));
    const QByteArray output = split < 0 ? bytes : bytes.left(split);
    const QString diagnostics = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 3));

    AgentEvents::RunState state;
    qsizetype events = 0;
    for (const QByteArray& line : output.split('\n'))
        AgentEvents::handleLine(line, state, [&events](const ChatRunnerEvent&) { ++events; });
    const QString message = AgentEvents::failureMessage(state, diagnostics);
    FUZZ_CHECK(!message.isEmpty());
    FUZZ_CHECK(message == AgentEvents::failureMessage({}, QString()) ||
               AgentEvents::knownError(message).has_value() ||
               (state.failure && AgentEvents::knownError(*state.failure) == message) ||
               AgentEvents::knownError(diagnostics) == message);
    return 0;
}
