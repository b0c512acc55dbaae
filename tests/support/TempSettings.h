#pragma once

#include <QSettings>
#include <QTemporaryDir>

// A preferences store in a throw-away folder, so tests never touch the user's own.
class TempSettings {
public:
    TempSettings() : m_path(m_dir.filePath(QStringLiteral("settings.ini"))) {}

    // A new store on the same file, as the next run of the application would open it.
    QSettings* open() const { return new QSettings(m_path, QSettings::IniFormat); }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
