#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

// A running application a window task may work on, as the desktop's application list reports it.
// Two values are the same application when process and identifier match: a process id that was
// reused by another program no longer compares equal.
struct RunningApplication {
    qint64 pid = 0;
    QString identifier; // the executable's file name
    std::optional<QString> localizedName;

    bool operator==(const RunningApplication&) const = default;
};

Q_DECLARE_METATYPE(RunningApplication)
