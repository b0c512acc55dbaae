#pragma once

#include "ManagerServices.h"

#include <QString>

// The real services of one run, made in one place at the application's start and handed down:
// the support folder, the preferences store, the portal of the build's gateway, the session's
// keyring and the gateway's model list. Tests build their own the same way.
struct AppServices {
    QString supportFolder;
    ManagerServices model;

    static AppServices standard();
};
