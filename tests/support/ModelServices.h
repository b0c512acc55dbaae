#pragma once

#include "AccountPortal.h"
#include "GatewayModelList.h"
#include "Keyring.h"
#include "ManagerServices.h"

#include <QSettings>

// The central model's services for a test, made as the application makes them: the preferences
// in `defaults`, `portal` (a portal of the build's gateway unless the test brings its own), the
// session's keyring and the build's model list. Fixtures replace what they fake afterwards.
inline ManagerServices modelServices(QSettings* defaults, AccountPortal* portal) {
    ManagerServices services;
    services.defaults.reset(defaults);
    services.portal.reset(portal);
    services.keyring = std::make_unique<SecretServiceKeyring>();
    services.modelList = std::make_unique<GatewayModelList>();
    return services;
}

inline ManagerServices modelServices(QSettings* defaults) {
    return modelServices(defaults, new AccountPortal);
}
