/*
 * Shows the portal's page in its sheet against a PortalPeer and checks what gets loaded, what
 * closes the sheet and how many account reads follow. SheetFixture installs the PortalSheet as the
 * portal's host and answers each pageChanged signal with an account() call, whose result lands in
 * reads. The tests weigh page changes, gateway requests and finished reads against each other, and
 * call quiet() to let these meet before taking a baseline. Tests that need another portal, another
 * window or no host at first set these up themselves.
 */
#include "AccountPortal.h"
#include "LifecycleFakes.h"
#include "ManagerApp.h"
#include "ManagerModel.h"
#include "PortalPeer.h"
#include "PortalSheet.h"
#include "TempSettings.h"
#include "TestDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWebEngineView>

namespace {

// The portal of a PortalPeer, with its sheet host on a main window of the test's own; every
// page change reads the account, as the model does.
class SheetFixture {
public:
    explicit SheetFixture(PortalPeer& peer) : m_peer(peer) {
        window.resize(1140, 760);
        window.show();
        auto host = std::make_unique<PortalSheet>(peer.portal(), &window);
        // The portal takes ownership of the host just below, so the pointer is kept beforehand; it
        // can be used only as long as the portal keeps this host.
        sheet = host.get();
        peer.portal().setSheetHost(std::move(host));
        QObject::connect(&peer.portal(), &AccountPortal::pageChanged, &peer.portal(), [this] {
            m_peer.portal().account().then([this](AccountResult r) { reads.append(r); });
        });
    }

    // There is no dialog before the first successful show, hence the null check; a hidden dialog
    // counts as not shown too.
    bool shown() const { return sheet->dialog() && sheet->dialog()->isVisible(); }
    int accountRequests() { return m_peer.gateway().requests("/portal-api/account").size(); }
    // Loads of the account page, with or without its ".html".
    int accountPageLoads() { return m_peer.gateway().requests("/account").size(); }
    // Waits for the reads already asked for, then a little for any that should not come.
    void quiet() {
        // Totals are compared, not differences, so the fixture has to be attached before the first
        // page change: a change made earlier would have no read, and the three counts would never
        // meet. One finished load, for example, means one page change, one request and one read.
        const bool caughtUp = QTest::qWaitFor(
            [this] {
                return accountRequests() == int(reads.size()) &&
                       int(reads.size()) == m_peer.pageChanges().size();
            },
            5000);
        EXPECT_TRUE(caughtUp) << "every page change reads the account once";
        // Nothing is compared again after this pause. A read that arrives during it is caught by
        // the count the caller checks next.
        QTest::qWait(300);
    }

    QMainWindow window;
    PortalSheet* sheet = nullptr;
    QList<AccountResult> reads;

private:
    PortalPeer& m_peer;
};

// Scheme, host and query are left out, so tests can compare with a plain "/account.html#wallet"
// wherever the peer is served. A stray fragment is kept and makes a comparison with the bare path
// fail.
QString shownPage(PortalPeer& peer) {
    const QUrl url = peer.page().url();
    return url.path() + (url.hasFragment() ? QLatin1Char('#') + url.fragment() : QString());
}

} // namespace

TEST(PortalSheet, WalletAnchorLoadsTheAccountPageWithThatFragment) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    SheetFixture fixture(peer);
    // Starting from another page makes sure that arriving at the wallet fragment is the work of
    // show() and not where the page already was.
    ASSERT_TRUE(peer.load("/help.html"));

    peer.portal().show(AccountPortal::walletAnchor);
    ASSERT_TRUE(fixture.shown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPage(peer) == "/account.html#wallet"; }, 10000));

    PortalSheetDialog* dialog = fixture.sheet->dialog();
    EXPECT_EQ(dialog->windowTitle(), "Zorvel Tamsel 账号");
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &fixture.window);
    EXPECT_EQ(dialog->size(), QSize(720, 535));
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dialog->accountButton()->text(), "账号中心");
    EXPECT_EQ(dialog->doneButton()->text(), "完成");
    EXPECT_EQ(dialog->statusLabel()->text(), "Zorvel Tamsel 账号");
    EXPECT_EQ(dialog->view()->page(), &peer.page()) << "the sheet shows the portal's own page";
    const QPoint windowCentre = fixture.window.mapToGlobal(fixture.window.rect().center());
    const QPoint sheetCentre = dialog->mapToGlobal(dialog->rect().center());
    // Within the window frame's few pixels: without the centring it sat at the top left.
    EXPECT_LE((windowCentre - sheetCentre).manhattanLength(), 8)
        << "the sheet sits over the middle of its window";
}

TEST(PortalSheet, WithoutAnAnchorThePageShowingStays) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    SheetFixture fixture(peer);
    ASSERT_TRUE(peer.load("/help.html"));
    // The load's own account read (and the page's icon) may still be on their way: only a load
    // of the account page would mean the sheet navigated.
    fixture.quiet();
    const int accountPages = fixture.accountPageLoads();
    const qsizetype pageChanges = peer.pageChanges().size();

    peer.portal().show();
    ASSERT_TRUE(fixture.shown());
    // A navigation that does not happen sends no signal, so an unwanted one is given half a second
    // to appear before the counts are compared.
    QTest::qWait(500);
    EXPECT_EQ(shownPage(peer), "/help.html");
    EXPECT_EQ(fixture.accountPageLoads(), accountPages)
        << "showing the sheet must not load the account page";
    EXPECT_EQ(peer.pageChanges().size(), pageChanges);
}

TEST(PortalSheet, WithoutAnAnchorOrAPageTheAccountPageLoads) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    SheetFixture fixture(peer);
    // Nothing has been loaded in this peer's page yet, so there is no page to keep and show() has
    // to fall back to the account page, without a fragment.
    peer.portal().show();
    ASSERT_TRUE(fixture.shown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.portal().atAccountPage(); }, 10000));
    EXPECT_EQ(shownPage(peer), "/account.html");
}

TEST(PortalSheet, EveryCloseIsFollowedByExactlyOneAccountRead) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    SheetFixture fixture(peer);
    ASSERT_TRUE(peer.signIn("alice"));
    fixture.quiet();
    const int before = fixture.accountRequests();

    // One way of closing, with the text that names it in failure messages.
    struct Close {
        const char* how;
        std::function<void(PortalSheetDialog*)> close;
    };
    const Close closes[] = {
        {"Escape in the page",
         [](PortalSheetDialog* dialog) {
             // A web engine view passes its keyboard input to a focus proxy widget, so the key has
             // to go there to reach the page; the view itself is used only when it has no proxy.
             QWidget* target =
                 dialog->view()->focusProxy() ? dialog->view()->focusProxy() : dialog->view();
             target->setFocus();
             QTest::keyClick(target, Qt::Key_Escape);
         }},
        {"Escape on the sheet",
         [](PortalSheetDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
        {"完成", [](PortalSheetDialog* dialog) { dialog->doneButton()->click(); }},
        {"closeSheet", [&](PortalSheetDialog*) { peer.portal().closeSheet(); }},
    };
    // The running total grows by one for each close and by nothing for each showing: with 2 reads
    // before the loop, the four closes must end at 6. The fixture reads only on pageChanged, so a
    // close has to raise that signal to be counted.
    int expected = before;
    for (const Close& c : closes) {
        peer.portal().show();
        ASSERT_TRUE(fixture.shown()) << c.how;
        fixture.quiet();
        EXPECT_EQ(fixture.accountRequests(), expected) << c.how << ": showing reads nothing";
        c.close(fixture.sheet->dialog());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.shown(); }, 5000)) << c.how;
        ++expected;
        // Waiting for equality catches a total that overshoots at once; quiet() and the second
        // comparison below catch an extra read that comes later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.accountRequests() == expected; }, 10000))
            << c.how;
        fixture.quiet();
        EXPECT_EQ(fixture.accountRequests(), expected) << c.how;
        ASSERT_FALSE(fixture.reads.isEmpty());
        // The peer was signed in before the loop, so the read after a close has to succeed as well
        // as arrive.
        EXPECT_TRUE(fixture.reads.last()) << c.how;
    }
}

TEST(PortalSheet, AccountCentreButtonLoadsTheAccountPage) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    SheetFixture fixture(peer);
    ASSERT_TRUE(peer.load("/help.html"));
    peer.portal().show();
    // The click is made on the sheet while the help page shows, so the wait below can end only
    // through a new navigation.
    fixture.sheet->dialog()->accountButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPage(peer) == "/account.html"; }, 10000));
    EXPECT_TRUE(fixture.shown()) << "the button does not close the sheet";
}

TEST(PortalSheet, StatusLineFollowsThePortal) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    SheetFixture fixture(peer);
    peer.portal().show(AccountPortal::walletAnchor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.portal().atAccountPage(); }, 10000));
    ASSERT_TRUE(peer.settle());
    QLabel* status = fixture.sheet->dialog()->statusLabel();

    ASSERT_TRUE(peer.checkout());
    EXPECT_EQ(status->text(), "支付后回到这里查看余额");

    // A load the user stops is a cancellation: the line keeps what it said.
    fixture.quiet();
    // The baseline is taken after the checkout's own reads have settled, otherwise one of them
    // could be mistaken for a read caused by the stopped load.
    const int reads = fixture.accountRequests();
    ASSERT_TRUE(peer.stopLoadOf("help-link", "/help.html"));
    fixture.quiet();
    EXPECT_EQ(status->text(), "支付后回到这里查看余额");
    EXPECT_EQ(fixture.accountRequests(), reads);
}

TEST(PortalSheet, FailedLoadShowsItsLineAndReadsTheAccount) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    QMainWindow window;
    window.show();
    // This portal points at a port of its own instead of the peer's gateway, so that its load
    // fails and the account read that follows fails with it.
    AccountPortal dead(QUrl("https://localhost:1"), {});
    auto host = std::make_unique<PortalSheet>(dead, &window);
    PortalSheet* sheet = host.get();
    dead.setSheetHost(std::move(host));
    QList<AccountResult> reads;
    QObject::connect(&dead, &AccountPortal::pageChanged, &dead,
                     [&] { dead.account().then([&reads](AccountResult r) { reads.append(r); }); });

    dead.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reads.isEmpty(); }, 15000));
    EXPECT_EQ(sheet->dialog()->statusLabel()->text(), "账号页暂时无法打开");
    EXPECT_FALSE(reads.first());
    EXPECT_EQ(reads.first().error(), ManagerError::site);
    // A failure reported twice would bring a second read within this pause and break the count of
    // one.
    QTest::qWait(300);
    EXPECT_EQ(reads.size(), 1);
}

TEST(PortalSheet, NothingHappensWhileASheetIsAttached) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    SheetFixture fixture(peer);
    // An ordinary window-modal dialog, unrelated to the portal, is enough to occupy the window:
    // show() must then neither open its sheet nor navigate to the anchor.
    QDialog other(&fixture.window);
    other.setWindowModality(Qt::WindowModal);
    other.open();
    peer.portal().show(AccountPortal::walletAnchor);
    QTest::qWait(500);
    EXPECT_FALSE(fixture.sheet->dialog());
    EXPECT_TRUE(peer.page().url().isEmpty()) << "no navigation either";
    EXPECT_EQ(fixture.accountPageLoads(), 0);
    // The window has to be free again for the second half, where the portal's own open sheet is
    // what blocks the next show().
    other.close();

    ASSERT_TRUE(peer.load("/help.html"));
    peer.portal().show();
    ASSERT_TRUE(fixture.shown());
    fixture.quiet();
    const int accountPages = fixture.accountPageLoads();
    peer.portal().show(AccountPortal::walletAnchor); // its own sheet counts too
    QTest::qWait(500);
    EXPECT_EQ(shownPage(peer), "/help.html");
    EXPECT_EQ(fixture.accountPageLoads(), accountPages);
}

TEST(PortalSheet, NothingHappensWithoutAMainWindow) {
    PortalPeer peer;
    REQUIRE_PORTAL_PEER(peer);
    peer.portal().show(AccountPortal::walletAnchor); // no host installed yet
    // The window is on the heap so that it can be deleted while the host stays installed in the
    // portal. The host was given a plain pointer and has to notice that the window is gone before
    // show() uses it.
    auto* window = new QMainWindow;
    auto host = std::make_unique<PortalSheet>(peer.portal(), window);
    PortalSheet* sheet = host.get();
    peer.portal().setSheetHost(std::move(host));
    delete window;
    peer.portal().show(AccountPortal::walletAnchor);
    QTest::qWait(500);
    EXPECT_FALSE(sheet->dialog());
    // The final checks cover both show() calls, the one without a host and the one whose window
    // was deleted: a navigation by either would leave a URL or a request behind.
    EXPECT_TRUE(peer.page().url().isEmpty());
    EXPECT_TRUE(peer.gateway().requests("/account").isEmpty());
}

TEST(PortalSheet, TheApplicationsAccountCommandOpensTheSheet) {
    PortalPeer peer; // the session's trust and a profile folder of this test
    REQUIRE_PORTAL_PEER(peer);
    TempSettings settings;
    QTemporaryDir support;
    // Fakes for the keyring and the agent: the launch's account read must not clear the
    // session's keyring item that other tests use.
    ManagerApp app(std::make_unique<LifecycleModel>(settings.open()), support.path(),
                   recordingDesktop());
    app.applicationDidFinishLaunching();
    app.openAccount();
    // The application's sheet is looked up among the children of its main window, which also shows
    // that the dialog belongs to that window.
    auto* dialog = app.window()->findChild<PortalSheetDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->view()->page(), app.model().portal().page());
    dialog->doneButton()->click();
    EXPECT_FALSE(dialog->isVisible());
}
