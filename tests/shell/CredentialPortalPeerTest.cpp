#include "CredentialFakes.h"
#include "GatewayModelList.h"
#include "GatewayTrust.h"
#include "PortalPeer.h"
#include "TempSettings.h"

#include <gtest/gtest.h>

// The whole road of a key: a real portal page mints it on the fake gateway, the gateway's model
// list narrows the models, and the model keeps it.
TEST(CredentialPortalPeer, KeyIsMintedOnceNarrowedAndKept) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(trustCaInQt(peer.gateway().caPath()));
    ASSERT_TRUE(peer.signIn("alice"));
    peer.gateway().setModels({"gpt-6-luna", "gpt-6-sol"});

    TempSettings settings;
    CredentialModel model(settings.open());
    const std::unique_ptr<AccountSource> portal = accountsOf(peer.portal());
    model.credentialServices().accounts = portal.get();
    model.credentialServices().modelList =
        std::make_unique<GatewayModelList>(peer.gateway().url(QStringLiteral("/v1/models")));
    model.setAccountName(QStringLiteral("alice"));

    const auto first = awaitResult(model.prepareCredential(QStringLiteral("gpt-6-sol")));
    ASSERT_TRUE(first.ok()) << first.failure().description().toStdString();
    EXPECT_EQ(model.models(), (QStringList{"gpt-6-sol", "gpt-6-luna"}));
    ASSERT_TRUE(first.value().token);
    const FakeKeyring::Item* item = model.keyringFake->item(CredentialModel::keychainQuery());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->secret, first.value().token->toUtf8());

    // The token is made under the installation's name, once; the next preparation finds it again
    // and updates the one item.
    const auto creations = [&peer] {
        QStringList names;
        for (const GatewayRequest& request : peer.gateway().requests("/portal-api/tokens")) {
            if (request.method == "POST" && request.path == "/portal-api/tokens")
                names.append(request.json[QLatin1String("name")].toString());
        }
        return names;
    };
    EXPECT_EQ(creations(), QStringList{model.mintName()});

    const auto second = awaitResult(model.prepareCredential(QStringLiteral("gpt-6-luna")));
    ASSERT_TRUE(second.ok()) << second.failure().description().toStdString();
    EXPECT_EQ(second.value().token, first.value().token);
    EXPECT_EQ(creations().size(), 1);
    EXPECT_EQ(model.keyringFake->items.size(), 1);
    peer.closePortal();
}
