#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool QtTranslations::installChinese(QCoreApplication& application) {
    // "qtbase" carries the widgets' and the network's texts; the web engine's are separate.
    bool installed = false;
    for (const char* module : {"qtbase", "qtwebengine"}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(QLatin1String(module) + QStringLiteral("_zh_CN"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
            QCoreApplication::installTranslator(translator)) {
            installed = true;
        } else {
            delete translator;
        }
    }
    return installed;
}
