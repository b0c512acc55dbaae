// The artifact manifest ("index.json") as it may be found on disk. Property: a manifest that
// reads is written so that it reads back as itself, and writing that again gives the same bytes.

#include "ArtifactLibrary.h"
#include "FuzzCheck.h"
#include "WorkbookEngine.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString file = QStringLiteral("index.json");
    ArtifactLibrary::Manifest manifest;
    try {
        manifest = ArtifactLibrary::Manifest::decode(bytes, file);
    } catch (const WorkbookEngine::Failure&) {
        return 0;
    }
    const QByteArray written = manifest.encode();
    try {
        const ArtifactLibrary::Manifest again = ArtifactLibrary::Manifest::decode(written, file);
        FUZZ_CHECK(again.paths == manifest.paths);
        FUZZ_CHECK(again.encode() == written);
    } catch (const WorkbookEngine::Failure&) {
        FUZZ_CHECK(!"a manifest we wrote does not read");
    }
    return 0;
}
