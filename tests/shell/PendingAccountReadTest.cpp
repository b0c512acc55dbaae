/*
 * Checks that a pending read gives its first outcome to callers who asked before it finished and
 * to one who asks afterwards.
 */
#include "CredentialFakes.h"
#include "PendingAccountRead.h"

#include <gtest/gtest.h>

#include <QTimer>

TEST(PendingAccountRead, EveryWaiterGetsTheSameOutcome) {
    PendingAccountRead read;
    auto first = read.result();
    auto second = read.result();
    // The timer needs a running event loop to fire, so both results above are requested before any
    // outcome exists.
    QTimer::singleShot(1, &read, [&read] {
        read.finish(ManagerAccount{QStringLiteral("alice"), QStringLiteral("¥1.00"), {}});
        read.finish(ManagerError::signIn); // a second outcome changes nothing
    });

    const auto a = awaitResult(std::move(first));
    const auto b = awaitResult(std::move(second));
    const auto late = awaitResult(read.result());
    for (const auto* outcome : {&a, &b, &late}) {
        ASSERT_TRUE(outcome->ok());
        EXPECT_EQ(outcome->value().name, "alice");
    }
}
