/*
 * Checks that the management view recolours itself while it is open, once for the application's
 * palette and once for the desktop's contrast setting. A test shows the view, changes the setting
 * from outside, lets events run, then compares label palettes and a grabbed border pixel with
 * exact colours. The palette and the bus connection outlive a single view, so the tests put back
 * or close what they changed.
 */
#include "ManagerViewFixture.h"

#include "DesktopAppearance.h"
#include "FakeDesktopPortal.h"
#include "ManagerCard.h"

#include <QDBusConnection>
#include <QLabel>

namespace {

// Only tells the view that the application is dark: the window here is 50, 50, 50, yet the page is
// expected at its own 23, 25, 30.
QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    return palette;
}

// The colour of the card's border where it crosses the middle of its top edge.
QColor borderOf(QWidget* card) {
    const QImage image = card->grab().toImage();
    return image.pixelColor(image.width() / 2, 0);
}

} // namespace

class ManagerAppearanceTest : public ManagerViewFixture {};

TEST_F(ManagerAppearanceTest, TheApplicationsDarkPaletteTurnsThePagesDark) {
    // Kept so that the last step can return to it and show the change back to light.
    const QPalette standard = QApplication::palette();
    ManagerView& v = show();
    EXPECT_FALSE(v.colors().dark);
    EXPECT_EQ(v.palette().color(QPalette::Window), QColor(246, 247, 249));
    QApplication::setPalette(darkPalette());
    settle();
    EXPECT_TRUE(v.colors().dark);
    EXPECT_EQ(v.palette().color(QPalette::Window), QColor(23, 25, 30));
    auto* title = v.findChild<QLabel*>(QStringLiteral("destinationTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(241, 242, 244));
    EXPECT_EQ(borderOf(v.integrationPanel()), QColor(60, 63, 69));
    QApplication::setPalette(standard);
    settle();
    EXPECT_FALSE(v.colors().dark);
}

TEST_F(ManagerAppearanceTest, TheDesktopsIncreasedContrastChangesLinesAndMutedText) {
    FakeDesktopPortal portal;
    ASSERT_TRUE(portal.registered()) << "needs the test session's private bus";
    const QString connection = QStringLiteral("manager-contrast");
    {
        // A named connection of its own, which the name can close at the end.
        DesktopAppearance appearance(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection));
        appearance.start();
        ManagerView& v = show();
        v.setAppearance(&appearance);
        EXPECT_FALSE(v.colors().highContrast);
        EXPECT_EQ(borderOf(v.integrationPanel()), QColor(224, 226, 231));

        portal.set(QStringLiteral("contrast"), 1);
        // The change travels over the bus, so it is polled for rather than read at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return v.colors().highContrast; }, 5000));
        settle();
        EXPECT_EQ(borderOf(v.integrationPanel()), QColor(144, 149, 160));
        auto* notice = v.findChild<QLabel*>(QStringLiteral("profileNotice"));
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->palette().color(QPalette::WindowText), QColor(54, 59, 68));

        portal.set(QStringLiteral("contrast"), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !v.colors().highContrast; }, 5000));
        // The view was given a pointer to the appearance, which dies with this block, so the view
        // has to go first.
        view.reset();
    }
    QDBusConnection::disconnectFromBus(connection);
}
