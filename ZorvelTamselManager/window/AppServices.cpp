#include "AppServices.h"

#include "AccountPortal.h"
#include "GatewayModelList.h"
#include "SupportFolder.h"

AppServices AppServices::standard() {
    AppServices services;
    services.supportFolder = SupportFolder::standard();
    services.model.defaults = std::make_unique<QSettings>(QStringLiteral("Zorvel Tamsel"),
                                                          QStringLiteral("Zorvel Tamsel Manager"));
    services.model.portal = std::make_unique<AccountPortal>();
    services.model.keyring = std::make_unique<SecretServiceKeyring>();
    services.model.modelList = std::make_unique<GatewayModelList>();
    return services;
}
