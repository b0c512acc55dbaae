/*
 * Exercises the account portal's navigation against a local gateway whose pages, delays and
 * balances the tests control. Addresses handed to the browser land in a list, page-change signals
 * in a spy, and requests in the gateway's log. A typical test clears these, clicks a link or calls
 * the portal, waits for the effect, then waits a little longer before counting, so that a late
 * extra signal or request is caught as well.
 */
#include "PortalPeer.h"

#include <gtest/gtest.h>

namespace {

// Leaves out the fragment, so "/account.html#wallet" compares equal to "/account.html".
QString pathOf(PortalPeer& peer) {
    return peer.page().url().path();
}

} // namespace

TEST(AccountPortalNavigation, LinksAndRedirectsOffTheOriginLeaveThePageWhereItWas) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.load("/account.html"));
    const QUrl start = peer.page().url();
    for (const char* link : {"other-link", "redirect-away", "other-blank"}) {
        // Loading the page has already signalled, so the spy is emptied for each link to count
        // that link's signals alone.
        peer.pageChanges().clear();
        peer.click(QString::fromLatin1(link));
        ASSERT_TRUE(peer.settle()) << link;
        QTest::qWait(300);
        EXPECT_EQ(peer.page().url(), start) << link;
        EXPECT_TRUE(peer.opened.isEmpty()) << link;
        EXPECT_EQ(peer.portal().windowStatus(), AccountPortal::readyStatus) << link;
        EXPECT_EQ(peer.pageChanges().size(), 0) << link << ": a refused navigation is silent";
    }
    // The redirecting address is on the origin, so its request does reach the gateway; it is the
    // step to the redirect's target that is refused.
    EXPECT_EQ(peer.gateway().requests("/redirect-away").size(), 1);
    // The page is still the portal and answers for itself: nobody is signed in.
    const AccountResult stillThePortal = peer.account();
    ASSERT_FALSE(stillThePortal);
    EXPECT_EQ(stillThePortal.error(), ManagerError::signIn);
}

TEST(AccountPortalNavigation, PortalLinksStayInTheOnePage) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.load("/account.html"));
    peer.click("help-blank"); // target=_blank on the origin
    // The link asks for a new window, so seeing the path change on this page shows that no second
    // page took it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pathOf(peer) == "/help.html"; }, 10000));
    ASSERT_TRUE(peer.settle());
    peer.click("account-link");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pathOf(peer) == "/account.html"; }, 10000));
    ASSERT_TRUE(peer.settle());
    EXPECT_TRUE(peer.portal().atAccountPage());
    EXPECT_TRUE(peer.opened.isEmpty());
}

TEST(AccountPortalNavigation, CheckoutGoesToTheBrowserAndMarksTheSheet) {
    struct Case {
        const char* link;
        const char* url;
    };
    // The amounts differ so that the recorded address shows which link was followed.
    const Case cases[] = {
        {"checkout-link", "https://checkout.zorveltamsel.com/pay?amount=100"},
        {"checkout-blank", "https://checkout.zorveltamsel.com/pay?amount=200"},
    };
    for (const Case& c : cases) {
        // A fresh peer for each case, since an open checkout left by the first link would satisfy
        // the checks for the second.
        PortalPeer peer;
        REQUIRE_PORTAL_PEER(peer);
        ASSERT_TRUE(peer.load("/account.html#wallet"));
        peer.pageChanges().clear();
        peer.click(QString::fromLatin1(c.link));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !peer.opened.isEmpty(); }, 10000)) << c.link;
        ASSERT_TRUE(peer.settle());
        EXPECT_EQ(peer.opened, QList<QUrl>{QUrl(QString::fromLatin1(c.url))});
        EXPECT_TRUE(peer.portal().checkoutOpen());
        EXPECT_EQ(peer.portal().windowStatus(), "支付后回到这里查看余额");
        EXPECT_EQ(pathOf(peer), "/account.html") << "the page itself never leaves the portal";
        EXPECT_EQ(peer.pageChanges().size(), 0);
    }
}

TEST(AccountPortalNavigation, CheckoutTheBrowserRefusesMarksNothing) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    QList<QUrl> refused;
    // This opener notes the address but reports failure. The list filling up proves the link was
    // handed over, so the unmarked state below cannot be mistaken for a click that did nothing.
    peer.portal().setUrlOpener(std::make_unique<RecordingOpener>(refused, false));
    ASSERT_TRUE(peer.load("/account.html"));
    peer.click("checkout-link");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 10000));
    ASSERT_TRUE(peer.settle());
    EXPECT_FALSE(peer.portal().checkoutOpen());
    EXPECT_EQ(peer.portal().windowStatus(), AccountPortal::readyStatus);
}

TEST(AccountPortalNavigation, ReturningAfterCheckoutReloadsTheAccountPageOnce) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    ASSERT_TRUE(peer.checkout());
    // The balance is set in hundredths: 999900 is read back as ¥9,999.00 below.
    peer.gateway().setBalance(999900, "alice"); // the payment went through meanwhile
    peer.gateway().clearLog();
    peer.pageChanges().clear();
    // Every page change reads the account, as the model does.
    QList<AccountResult> reads;
    // One read for each signal, so the number of reads and of account requests also shows how
    // often the portal signalled.
    QObject::connect(&peer.portal(), &AccountPortal::pageChanged, &peer.portal(), [&] {
        peer.portal().account().then([&reads](AccountResult r) { reads.append(r); });
    });

    peer.portal().becameActive();
    ASSERT_TRUE(peer.pageChanges().wait(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reads.isEmpty(); }, 10000));
    QTest::qWait(500);
    EXPECT_FALSE(peer.portal().checkoutOpen());
    EXPECT_EQ(peer.portal().windowStatus(), AccountPortal::readyStatus);
    // The log was cleared after the checkout, so this single request is the reload on return.
    EXPECT_EQ(peer.gateway().requests("/account.html").size(), 1);
    EXPECT_EQ(peer.pageChanges().size(), 1);
    ASSERT_EQ(reads.size(), 1);
    ASSERT_TRUE(reads.first());
    EXPECT_EQ(reads.first()->balance, "¥9,999.00");
    EXPECT_EQ(peer.gateway().requests("/portal-api/account").size(), 1);

    // Once more without a checkout: a read of the page as it is, no reload.
    peer.gateway().clearLog();
    peer.portal().becameActive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.size() == 2; }, 10000));
    QTest::qWait(300);
    EXPECT_TRUE(peer.gateway().requests("/account.html").isEmpty());
    // The spy was not cleared in between: one signal came from the reload and one from this plain
    // return.
    EXPECT_EQ(peer.pageChanges().size(), 2);
}

TEST(AccountPortalNavigation, CheckoutFromAnotherPortalPageLoadsTheAccountPageOnReturn) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.load("/account.html"));
    ASSERT_TRUE(peer.checkout());
    // The checkout stays pending across this move, so the return has to navigate to the account
    // page; reloading the current one would stay on help.
    ASSERT_TRUE(peer.load("/help.html"));
    peer.portal().becameActive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pathOf(peer) == "/account.html"; }, 10000));
    EXPECT_FALSE(peer.portal().checkoutOpen());
}

TEST(AccountPortalNavigation, BecomingActiveWhileLoadingWaitsForTheLoad) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    peer.portal().becameActive(); // no page yet: nothing to read
    EXPECT_EQ(peer.pageChanges().size(), 0);

    // The delay holds the load open long enough for the activation below to fall in the middle of
    // it.
    peer.gateway().setDelay("/account.html", 1000);
    peer.portal().navigateToAccount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.page().isLoading(); }, 5000));
    peer.portal().becameActive();
    EXPECT_EQ(peer.pageChanges().size(), 0);
    ASSERT_TRUE(peer.pageChanges().wait(10000));
    QTest::qWait(300);
    EXPECT_EQ(peer.pageChanges().size(), 1) << "only the finished load";
}

TEST(AccountPortalNavigation, FailedLoadShowsTheFailureAndStillAsksForARead) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    // A separate portal aimed at a port where nothing is expected to listen, so its load fails at
    // the connection and the peer's own portal stays out of it.
    AccountPortal dead(QUrl("https://localhost:1"), {});
    QSignalSpy changed(&dead, &AccountPortal::pageChanged);
    dead.navigateToAccount();
    ASSERT_TRUE(changed.wait(15000));
    EXPECT_EQ(dead.windowStatus(), "账号页暂时无法打开");
    EXPECT_FALSE(dead.atAccountPage());
    QTest::qWait(300);
    // A failed load signals once, just as a finished one does, so a listener is still prompted to
    // read.
    EXPECT_EQ(changed.size(), 1);
}

TEST(AccountPortalNavigation, LoadPastTheTimeLimitCountsAsAFailure) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    peer.portal().setLoadTimeLimit(std::chrono::milliseconds(700));
    peer.gateway().setDelay("/account.html", 5000);
    peer.portal().navigateToAccount();
    // The wait of 4000 ms lies between the 700 ms limit and the 5000 ms delay, so a signal in time
    // can only come from the limit and not from the page arriving.
    ASSERT_TRUE(peer.pageChanges().wait(4000)) << "the limit ends the load";
    EXPECT_EQ(peer.portal().windowStatus(), AccountPortal::failedStatus);
    EXPECT_FALSE(peer.page().isLoading());
    QTest::qWait(300);
    EXPECT_EQ(peer.pageChanges().size(), 1);
}

TEST(AccountPortalNavigation, CancelledLoadChangesNothing) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    ASSERT_TRUE(peer.load("/account.html"));
    // With a checkout open the status is not the ordinary ready text, so a cancelled load that
    // reset it would be noticed below.
    ASSERT_TRUE(peer.checkout());
    peer.pageChanges().clear();

    ASSERT_TRUE(peer.stopLoadOf("help-link", "/help.html"));
    QTest::qWait(300);
    EXPECT_EQ(peer.pageChanges().size(), 0);
    EXPECT_EQ(peer.portal().windowStatus(), AccountPortal::checkoutStatus);
    EXPECT_EQ(pathOf(peer), "/account.html");
}

TEST(AccountPortalNavigation, LoadReplacedByANewerOneReportsOnlyTheNewer) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    // Keeps the first load in flight until the second replaces it; a quick answer would make them
    // two finished loads.
    peer.gateway().setDelay("/help.html", 3000);
    peer.page().load(peer.gateway().url("/help.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.page().isLoading(); }, 5000));
    peer.portal().navigateToAccount(AccountPortal::walletAnchor);
    ASSERT_TRUE(peer.pageChanges().wait(10000));
    QTest::qWait(500);
    // A signal from the abandoned load would make this two, and treating it as a failure would
    // show in the status.
    EXPECT_EQ(peer.pageChanges().size(), 1);
    EXPECT_EQ(peer.portal().windowStatus(), AccountPortal::readyStatus);
    EXPECT_EQ(peer.page().url().fragment(), "wallet");
}
