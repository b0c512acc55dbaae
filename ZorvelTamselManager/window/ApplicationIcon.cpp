#include "ApplicationIcon.h"

static void initIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace ApplicationIcon {

QIcon icon() {
    initIconResources();
    // Drawn sizes rather than the SVG alone: the SVG icon engine is a plugin that a minimal Qt
    // installation may lack.
    QIcon result;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        result.addFile(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size), QSize(size, size));
    return result;
}

} // namespace ApplicationIcon
