#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt 6 moved some of its texts to classes that its translation files do not know yet; the
// words themselves are translated under the class that held them before.
class MovedTexts : public QTranslator {
public:
    MovedTexts(const QTranslator& base, QObject* parent) : QTranslator(parent), m_base(base) {}

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        // The file panel's type column: "Folder", "Drive", "Shortcut", "Unknown".
        if (qstrcmp(context, "QAbstractFileIconProvider") == 0)
            return m_base.translate("QFileDialog", sourceText, disambiguation, n);
        return {};
    }

private:
    const QTranslator& m_base;
};

} // namespace

bool QtTranslations::installChinese(QCoreApplication& application) {
    // Qt's own formats and the file types' descriptions follow the default locale.
    QLocale::setDefault(
        QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    // "qtbase" carries the widgets' and the network's texts; the web engine's are separate.
    bool installed = false;
    for (const char* module : {"qtbase", "qtwebengine"}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(QLatin1String(module) + QStringLiteral("_zh_CN"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
            QCoreApplication::installTranslator(translator)) {
            installed = true;
            if (qstrcmp(module, "qtbase") == 0)
                QCoreApplication::installTranslator(new MovedTexts(*translator, translator));
        } else {
            delete translator;
        }
    }
    return installed;
}
