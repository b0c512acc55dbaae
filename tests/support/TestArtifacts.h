#pragma once

#include "ArtifactStore.h"
#include "ArtifactsView.h"
#include "RecordingFiles.h"

#include <QString>

// The artifacts panel's services over a library in a test's own folder, with a recording file
// handler and a save panel that is always cancelled.
struct TestArtifacts {
    explicit TestArtifacts(const QString& folder) : library(folder), store(library) {}
    ArtifactsView::Services services() { return {&store, &files, &savePanel, {}}; }

    ArtifactLibrary library;
    LibraryArtifactStore store;
    RecordingFileOpener files;
    CancelledSavePanel savePanel;
};
