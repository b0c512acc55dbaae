#pragma once

#include "AccountPortal.h"
#include "CredentialServices.h"
#include "Keyring.h"

#include <QSettings>

#include <memory>

// What the central model is built on: the preferences store, the account portal, the keyring that
// keeps the installation's key and the gateway's model list. The application makes the real ones
// at its start; tests hand in their own.
struct ManagerServices {
    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<AccountPortal> portal;
    std::unique_ptr<Keyring> keyring;
    std::unique_ptr<ModelListClient> modelList;
};
