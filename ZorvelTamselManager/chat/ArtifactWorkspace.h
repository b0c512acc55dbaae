#pragma once

#include <QString>
#include <QUrl>

// One project's artifact space as the chat screen hands it to the artifacts panel: the project
// folder and the space's identity. The artifact library owns this record; this copy carries only
// what the screen needs until the library's own header takes its place.
struct ArtifactWorkspace {
    QUrl root;  // the project folder, symbolic links resolved, path standardized
    QString id; // identifies the space (and the sheet that shows it)

    bool operator==(const ArtifactWorkspace&) const = default;
};
