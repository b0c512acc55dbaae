// The history file as it may be found on disk. Property: whatever reads is written so that it
// reads back as itself, and writing that again gives the same bytes.

#include "FuzzCheck.h"
#include "HistoryFile.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QList<ChatThread>> threads = HistoryFile::decode(bytes);
    if (!threads)
        return 0;
    const QByteArray written = HistoryFile::encode(*threads);
    const std::optional<QList<ChatThread>> again = HistoryFile::decode(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *threads);
    FUZZ_CHECK(HistoryFile::encode(*again) == written);
    return 0;
}
