/*
 * Builds the concrete services of one run and returns them in structs that own them.
 * AppServices::standard sets the support folder first, because the agent's places are derived from
 * it, and nests the result of DesktopServices::standard at the end.
 */
#include "AppServices.h"
#include "CodexAgent.h"

#include "AccountPortal.h"
#include "CodexAgentSetup.h"
#include "CodexDesktop.h"
#include "DesktopBundle.h"
#include "GatewayModelList.h"
#include "SupportFolder.h"

#include <QDir>

DesktopServices DesktopServices::standard() {
    DesktopServices services;
    services.urls = std::make_unique<SystemUrlOpener>();
    services.files = std::make_unique<DesktopFileOpener>();
    services.savePanel = std::make_unique<FileDialogSavePanel>();
    return services;
}

AppServices AppServices::standard() {
    AppServices services;
    services.supportFolder = SupportFolder::standard();
    services.model.defaults = std::make_unique<QSettings>(QStringLiteral("Zorvel Tamsel"),
                                                          QStringLiteral("Zorvel Tamsel Manager"));
    // Held by its concrete type until the opener is set, then moved into the model's services. The
    // opener is separate from the one in DesktopServices, since a unique_ptr has a single owner.
    auto portal = std::make_unique<AccountPortal>();
    // Checkout pages leave the application for the user's browser.
    portal->setUrlOpener(std::make_unique<SystemUrlOpener>());
    services.model.portal = std::move(portal);
    services.model.keyring = std::make_unique<SecretServiceKeyring>();
    services.model.modelList = std::make_unique<GatewayModelList>();

    // The tools, profile and setup services are all made from this one adapter, so they start from
    // the same places.
    const CodexAdapter codex(
        CodexAdapter::Places::forHome(QDir::homePath(), services.supportFolder));
    services.agentTools = std::make_unique<CodexAgentTools>(codex);
    services.agentProfile = std::make_unique<CodexAgentProfile>(codex);
    services.agentSetup = std::make_unique<CodexAgentSetup>(codex);
    services.desktopLookup = std::make_unique<BundleDesktopLookup>();
    services.desktopApp =
        std::make_unique<CodexDesktop>(DesktopCodex(DesktopCodex::Settings::standard()));
    services.desktop = DesktopServices::standard();
    return services;
}
