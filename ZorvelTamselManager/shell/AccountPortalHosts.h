#pragma once

#include "UrlOpener.h"

#include <QUrl>

// What the account portal needs of the UI layer, which installs these; the model folder itself
// never sees a widget.

// The portal sheet on the main window.
class PortalSheetHost {
public:
    virtual ~PortalSheetHost() = default;
    // The main window exists and carries no other sheet.
    virtual bool canPresent() const = 0;
    // Shows the sheet, made on first use and kept. When it ends, however it ends, the host calls
    // AccountPortal::sheetEnded().
    virtual void present() = 0;
    virtual void dismiss() = 0;
};
