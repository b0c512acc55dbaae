// The property list of a folder that stands where the desktop application is looked for: bytes
// anyone able to place a folder there chooses. Properties: it is read without harm, and the
// application program it names never leads out of the bundle's "Contents/MacOS" folder.

#include "DesktopBundle.h"
#include "FuzzCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir folder;
    static const QString bundle = folder.filePath(QStringLiteral("Codex.app"));
    static const bool made = QDir().mkpath(bundle + QStringLiteral("/Contents"));
    FUZZ_CHECK(made);
    QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
    FUZZ_CHECK(plist.open(QIODevice::WriteOnly | QIODevice::Truncate));
    plist.write(reinterpret_cast<const char*>(data), qint64(size));
    plist.close();

    DesktopBundle::bundleIdentifier(bundle);
    const std::optional<QString> program = DesktopBundle{bundle, QString()}.mainExecutable();
    if (program) {
        const QString folderPrefix = bundle + QStringLiteral("/Contents/MacOS/");
        FUZZ_CHECK(program->startsWith(folderPrefix));
        const QString name = program->mid(folderPrefix.size());
        FUZZ_CHECK(!name.isEmpty() && !name.contains(u'/') && name != QStringLiteral("..") &&
                   name != QStringLiteral("."));
        FUZZ_CHECK(QDir::cleanPath(*program) == *program);
    }
    return 0;
}
