#pragma once

#include "AgentServices.h"
#include "FileOpener.h"
#include "LifecycleServices.h"
#include "ManagerServices.h"
#include "OperationServices.h"
#include "SavePanel.h"
#include "UrlOpener.h"

#include <QString>

#include <memory>

// What the views and the model hand to the desktop: web and mail links, files (to their default
// application or the file manager) and the save panel. The application delegate owns them and
// hands them to every view it makes; tests hand in recording ones the same way.
struct DesktopServices {
    std::unique_ptr<UrlOpener> urls;
    std::unique_ptr<FileOpener> files;
    std::unique_ptr<SavePanel> savePanel;

    static DesktopServices standard();
};

// The real services of one run, made in one place at the application's start and handed down:
// the support folder, the preferences store, the portal of the build's gateway, the session's
// keyring, the gateway's model list, the coding agent of the user's home, the desktop
// application's lookup and operations, and the desktop's handlers. Tests build their own the same
// way.
struct AppServices {
    QString supportFolder;
    ManagerServices model;
    std::unique_ptr<AgentTools> agentTools;
    std::unique_ptr<AgentProfile> agentProfile;
    std::unique_ptr<AgentSetup> agentSetup;
    std::unique_ptr<DesktopLookup> desktopLookup;
    std::unique_ptr<DesktopOperations> desktopApp;
    DesktopServices desktop;

    static AppServices standard();
};
