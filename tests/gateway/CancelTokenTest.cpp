/*
 * Pins down who hears a cancel: it passes between copies of a token, and a handler runs only while
 * its subscription lives.
 */
#include "CancelToken.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(CancelToken, CopiesShareOneCancelAndHandlersRunOnce) {
    CancelToken owner;
    const CancelToken work = owner;
    int calls = 0;
    // The subscription must be held in a variable, since dropping it takes the handler off.
    const auto subscription = work.onCancel([&calls] { ++calls; });
    owner.cancel();
    owner.cancel();
    EXPECT_TRUE(work.isCancelled());
    EXPECT_EQ(calls, 1);
}

TEST(CancelToken, DroppedSubscriptionIsNotCalled) {
    CancelToken token;
    int calls = 0;
    std::optional<CancelToken::Subscription> subscription = token.onCancel([&calls] { ++calls; });
    subscription.reset();
    token.cancel();
    EXPECT_EQ(calls, 0);
}

TEST(CancelToken, HandlerMayDropALaterSubscriptionWhichThenIsNotCalled) {
    CancelToken token;
    int laterCalls = 0;
    std::optional<CancelToken::Subscription> later;
    // Drops a subscription while cancel() is already running the handlers.
    const auto first = token.onCancel([&later] { later.reset(); });
    later = token.onCancel([&laterCalls] { ++laterCalls; });
    token.cancel();
    EXPECT_EQ(laterCalls, 0);
}

} // namespace
