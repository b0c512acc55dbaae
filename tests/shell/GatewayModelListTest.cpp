/*
 * Checks how a gateway's model-list reply becomes a set of ids and which address is asked for it.
 * The decoding cases pass literal bodies straight to the static decoder, so no request is made.
 */
#include "BuildConfig.h"
#include "GatewayModelList.h"

#include <gtest/gtest.h>

TEST(GatewayModelList, DecodesTheIdsAndIgnoresOtherKeys) {
    // Three entries give two ids, because the result is a set and gpt-6-sol appears twice.
    const auto result = GatewayModelList::decode(
        R"({"object":"list","data":[{"id":"gpt-6-sol","owned_by":"z"},{"id":"gpt-6-luna"},)"
        R"({"id":"gpt-6-sol"}],"padding":"  "})");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), (QSet<QString>{"gpt-6-sol", "gpt-6-luna"}));

    // An empty array is a valid answer, kept apart from an unreadable one.
    const auto empty = GatewayModelList::decode(R"({"data":[]})");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().isEmpty());
}

TEST(GatewayModelList, AnythingButAModelListIsUnreadable) {
    // One bad entry rejects the whole list: the last body has a valid gpt-6-sol and still fails.
    const char* bodies[] = {
        "",
        "{not json",
        R"({"data":[{"id":"gpt-6-sol"}]} trailing)",
        "[]",
        R"({"models":[{"id":"gpt-6-sol"}]})",
        R"({"data":{"id":"gpt-6-sol"}})",
        R"({"data":null})",
        R"({"data":["gpt-6-sol"]})",
        R"({"data":[{"name":"gpt-6-sol"}]})",
        R"({"data":[{"id":5}]})",
        R"({"data":[{"id":null}]})",
        R"({"data":[{"id":"gpt-6-sol"},{"id":["gpt-6-luna"]}]})",
    };
    for (const char* body : bodies) {
        const auto result = GatewayModelList::decode(body);
        ASSERT_FALSE(result.ok()) << body;
        EXPECT_FALSE(result.failure().error()) << "the reader's own error, not ours: " << body;
        EXPECT_EQ(result.failure().description(), GatewayModelList::unreadable) << body;
    }
}

TEST(GatewayModelList, AsksModelsUnderTheBuildsApiBase) {
    const QUrl origin = BuildConfig::gatewayOrigin();
    QUrl expected = origin;
    expected.setPath(QStringLiteral("/v1/models"));
    EXPECT_EQ(GatewayModelList().url(), expected);
}
