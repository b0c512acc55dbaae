/*
 * Checks two start-up decisions for the web engine: which flags Chromium gets, and for which user
 * ids its sandbox is turned off.
 */
#include "WebEngineStartup.h"

#include <gtest/gtest.h>

TEST(WebEngineStartup, ChineseIsAddedToTheEnginesFlagsUnlessALanguageIsChosen) {
    const struct {
        QByteArray existing;
        QByteArray expected;
    } cases[] = {
        {"", "--lang=zh-CN"},
        {"--disable-gpu", "--disable-gpu --lang=zh-CN"},
        {"  --disable-gpu  ", "--disable-gpu --lang=zh-CN"},
        {"--lang=en-US --disable-gpu", "--lang=en-US --disable-gpu"},
        {"--disable-gpu --lang fr", "--disable-gpu --lang fr"},
        {"--language-detection", "--language-detection --lang=zh-CN"},
    };
    // The option has to match as a whole word: `--language-detection` shares the prefix but still
    // gets the default, while `--lang fr` counts as a choice.
    for (const auto& c : cases)
        EXPECT_EQ(WebEngineStartup::chromiumFlags(c.existing), c.expected) << c.existing.data();
}

TEST(WebEngineStartup, OnlyRootRunsTheEngineWithoutItsSandbox) {
    EXPECT_TRUE(WebEngineStartup::sandboxMustBeOff(0));
    EXPECT_FALSE(WebEngineStartup::sandboxMustBeOff(1000));
    EXPECT_FALSE(WebEngineStartup::sandboxMustBeOff(65534));
}
