#pragma once

#include "ArtifactStore.h"
#include "ArtifactsView.h"
#include "FileOpener.h"
#include "SavePanel.h"

#include <QString>

// The artifacts panel's services over a library in a test's own folder.
struct TestArtifacts {
    explicit TestArtifacts(const QString& folder) : library(folder), store(library) {}
    ArtifactsView::Services services() {
        return {&store, &DesktopFileOpener::shared(), &FileDialogSavePanel::shared(), {}};
    }

    ArtifactLibrary library;
    LibraryArtifactStore store;
};
