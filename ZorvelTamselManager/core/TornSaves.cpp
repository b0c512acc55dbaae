#include "TornSaves.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

void removeTornSaves(const QString& folder, const QString& finalName) {
    // Qt 6 fills the six places with letters only, A to Z and a to z (seen with strace on Qt 6.4:
    // linkat to "index.json.eepVSi", then rename): a name with a digit or another length is not
    // one of its copies.
    const QRegularExpression torn(
        QRegularExpression::anchoredPattern(QStringLiteral("(?:%1)\\.[A-Za-z]{6}").arg(finalName)));
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        if (torn.match(entry.fileName()).hasMatch() && !entry.isSymLink() && entry.isFile())
            QFile::remove(entry.filePath());
}
