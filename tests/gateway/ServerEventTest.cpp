#include "ServerEvent.h"

#include <gtest/gtest.h>

namespace {

std::optional<ServerEvent> decode(const char* payload) {
    return ServerEvent::decode(QByteArrayView(payload));
}

TEST(ServerEvent, ReadsEveryListedField) {
    const auto event = decode(
        R"({"type":"response.completed","delta":"d","text":"t","refusal":"r","item_id":"msg_1",)"
        R"("output_index":2,"content_index":3,"sequence_number":9,)"
        R"("item":{"type":"message","id":"msg_1","content":[{"type":"output_text","text":"a"}]},)"
        R"("response":{"id":"resp","output":[{"type":"function_call","name":"x"}]}})");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, QStringLiteral("response.completed"));
    EXPECT_EQ(event->delta, QStringLiteral("d"));
    EXPECT_EQ(event->text, QStringLiteral("t"));
    EXPECT_EQ(event->refusal, QStringLiteral("r"));
    EXPECT_EQ(event->item_id, QStringLiteral("msg_1"));
    EXPECT_EQ(event->output_index, 2);
    EXPECT_EQ(event->content_index, 3);
    ASSERT_TRUE(event->item);
    EXPECT_EQ(event->item->id, QStringLiteral("msg_1"));
    EXPECT_EQ(event->item->answer(), QStringLiteral("a"));
    ASSERT_TRUE(event->response && event->response->output);
    ASSERT_EQ(event->response->output->size(), 1);
    EXPECT_EQ(event->response->output->at(0).type, QStringLiteral("function_call"));
}

TEST(ServerEvent, NullCountsAsAbsent) {
    const auto event = decode(R"({"type":"x","delta":null,"item_id":null,"output_index":null,)"
                              R"("item":null,"response":{"output":null}})");
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->delta);
    EXPECT_FALSE(event->item_id);
    EXPECT_FALSE(event->output_index);
    EXPECT_FALSE(event->item);
    ASSERT_TRUE(event->response);
    EXPECT_FALSE(event->response->output);
}

TEST(ServerEvent, WholeNumberWrittenWithFractionIsAnIndex) {
    const auto event = decode(R"({"type":"x","output_index":1.0,"content_index":-0})");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->output_index, 1);
    EXPECT_EQ(event->content_index, 0);
}

TEST(ServerEvent, RefusesWhatIsNotAnEventOfThisShape) {
    const char* refused[] = {
        "",
        "not json",
        R"({"type":"x")",
        R"({"type":"x"} trailing)",
        R"(["type","x"])",
        R"("type")",
        R"({})",
        R"({"type":null})",
        R"({"type":5})",
        R"({"type":"x","delta":5})",
        R"({"type":"x","text":true})",
        R"({"type":"x","refusal":{}})",
        R"({"type":"x","item_id":["a"]})",
        R"({"type":"x","output_index":1.5})",
        R"({"type":"x","output_index":"1"})",
        R"({"type":"x","content_index":true})",
        R"({"type":"x","content_index":1e300})",
        R"({"type":"x","item":"msg"})",
        R"({"type":"x","item":{"id":"msg"}})",
        R"({"type":"x","item":{"type":"message","id":7}})",
        R"({"type":"x","item":{"type":"message","content":{}}})",
        R"({"type":"x","item":{"type":"message","content":[null]}})",
        R"({"type":"x","item":{"type":"message","content":[{"text":"a"}]}})",
        R"({"type":"x","item":{"type":"message","content":[{"type":"output_text","text":1}]}})",
        R"({"type":"x","response":[]})",
        R"({"type":"x","response":{"output":{}}})",
        R"({"type":"x","response":{"output":[{"id":"a"}]}})",
        R"({"type":"x","response":{"output":["message"]}})",
    };
    for (const char* payload : refused)
        EXPECT_FALSE(decode(payload)) << payload;
}

TEST(ServerEvent, AnswerJoinsTextAndRefusalPartsInOrder) {
    const auto event = decode(
        R"({"type":"x","item":{"type":"message","content":[)"
        R"({"type":"output_text","text":"你好"},{"type":"refusal","refusal":"，不行"},)"
        R"({"type":"output_text"},{"type":"reasoning","text":"hidden"},)"
        R"({"type":"refusal","text":"not a refusal field"},{"type":"output_text","text":"。"}]}})");
    ASSERT_TRUE(event && event->item);
    EXPECT_EQ(event->item->answer(), QStringLiteral("你好，不行。"));
}

TEST(ServerEvent, ItemWithoutContentHasNoAnswer) {
    const auto event = decode(R"({"type":"x","item":{"type":"message"}})");
    ASSERT_TRUE(event && event->item);
    EXPECT_TRUE(event->item->answer().isEmpty());
}

} // namespace
