#pragma once

#include "AppServices.h"
#include "RecordingDesktop.h"

// The desktop's handlers for an application under test: nothing leaves the test.
inline DesktopServices recordingDesktop() {
    DesktopServices desktop;
    desktop.urls = std::make_unique<RecordingUrlOpener>();
    desktop.files = std::make_unique<RecordingFileOpener>();
    desktop.savePanel = std::make_unique<CancelledSavePanel>();
    return desktop;
}
