/*
 * Drives a fake settings portal on the session bus and checks what the reader makes of its values:
 * a colour preference, high contrast, animations, and through them the application's palette and
 * Qt's effect switch. The portal has to be registered before the reader starts. Later changes
 * travel over the bus, so the tests poll for them, or wait a fixed time where nothing should
 * happen. Palette and effect switch belong to the whole application and outlive a test, which is
 * why they are put back where a test changes them.
 */
#include "Appearance.h"
#include "DesktopAppearance.h"
#include "FakeDesktopPortal.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QApplication>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

// Each test reads through a connection of its own, so nothing one test subscribed to reaches
// the next.
QDBusConnection readerBus(const char* name) {
    // Qt keeps a named connection open until disconnectFromBus() is called with that name, and
    // asking for the same name again returns the existing one. So each test needs an unused name
    // and closes it at its end.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(name));
}

} // namespace

TEST(DesktopAppearance, ADarkDesktopGivesADarkPaletteAndALightOneTheStandardPalette) {
    FakeDesktopPortal portal;
    ASSERT_TRUE(portal.registered()) << "needs the test session's private bus";
    // Set before the reader exists, so these values must come from its first read and not from a
    // change signal.
    portal.set(QStringLiteral("color-scheme"), 1);
    portal.set(QStringLiteral("contrast"), 1);

    const QPalette standard = QGuiApplication::palette();
    // If the starting palette were already dark, the dark check below would pass without any
    // switch having happened.
    ASSERT_FALSE(Appearance::isDark(standard));
    {
        DesktopAppearance appearance(readerBus("reader-dark"));
        ApplicationPalette palette(appearance);
        appearance.start();
        // The preference is an optional that stays empty until the portal has answered, so it is
        // dereferenced only after this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.prefersDark().has_value(); }, 5000));
        EXPECT_TRUE(*appearance.prefersDark());
        EXPECT_TRUE(QTest::qWaitFor([&] { return appearance.highContrast(); }, 5000));
        EXPECT_TRUE(Appearance::isDark(QGuiApplication::palette()));

        // The desktop switches back while the application runs.
        portal.set(QStringLiteral("color-scheme"), 2);
        // An empty optional does not equal false, so this waits for an explicit light preference.
        // The value 0 further down means no preference, and there the test is for an empty
        // optional instead.
        ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.prefersDark() == false; }, 5000));
        // Read without another wait: the palette must already have followed by the time the new
        // preference is visible.
        EXPECT_EQ(QGuiApplication::palette(), standard);

        portal.set(QStringLiteral("color-scheme"), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.prefersDark() == true; }, 5000));
        EXPECT_TRUE(Appearance::isDark(QGuiApplication::palette()));
        portal.set(QStringLiteral("color-scheme"), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !appearance.prefersDark(); }, 5000));
        EXPECT_EQ(QGuiApplication::palette(), standard);
    }
    // The reader and the palette object ended with the block above, so neither can replace the
    // palette restored here or still use the connection closed next.
    QGuiApplication::setPalette(standard);
    QDBusConnection::disconnectFromBus(QStringLiteral("reader-dark"));
}

TEST(DesktopAppearance, APortalWithoutTheSettingsLeavesItToThePalette) {
    FakeDesktopPortal portal; // holds the name, so no other test's portal answers
    ASSERT_TRUE(portal.registered());
    const QPalette standard = QGuiApplication::palette();
    DesktopAppearance appearance(readerBus("reader-none"));
    ApplicationPalette palette(appearance);
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    appearance.start();
    // An absent signal cannot be polled for, so a fixed time is left for any reply to arrive.
    QTest::qWait(300);
    EXPECT_EQ(changed.count(), 0);
    // Empty, not false: a portal without the setting must not count as one asking for a light
    // desktop.
    EXPECT_FALSE(appearance.prefersDark().has_value());
    EXPECT_FALSE(appearance.highContrast());
    EXPECT_EQ(QGuiApplication::palette(), standard);
    QDBusConnection::disconnectFromBus(QStringLiteral("reader-none"));
}

TEST(DesktopAppearance, ChangesToOtherSettingsAndValuesOfAnotherTypeAreIgnored) {
    FakeDesktopPortal portal;
    ASSERT_TRUE(portal.registered());
    DesktopAppearance appearance(readerBus("reader-other"));
    QSignalSpy changed(&appearance, &DesktopAppearance::changed);
    appearance.start();
    // Leaves time for the first read, so that the settings below arrive as changes.
    QTest::qWait(200);
    portal.set(QStringLiteral("accent-color"), 1);
    portal.set(QStringLiteral("color-scheme"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 5000));
    EXPECT_TRUE(appearance.prefersDark().value_or(false));
    // The wait above ends at the first signal. This one gives a second signal, such as one for the
    // accent colour, time to show up and break the count.
    QTest::qWait(200);
    EXPECT_EQ(changed.count(), 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("reader-other"));
}

TEST(DesktopAppearance, AnimationsRunUnlessTheDesktopTurnsThemOff) {
    FakeDesktopPortal portal;
    ASSERT_TRUE(portal.registered());
    const QString gnome = DesktopAppearance::gnomeInterfaceNamespace;
    portal.set(gnome, QStringLiteral("enable-animations"), false);
    QApplication::setEffectEnabled(Qt::UI_General, false); // Qt's own answer without a theme
    {
        DesktopAppearance appearance(readerBus("reader-motion"));
        appearance.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !appearance.animations(); }, 5000));
        EXPECT_FALSE(QApplication::isEffectEnabled(Qt::UI_General));
        portal.set(gnome, QStringLiteral("enable-animations"), true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.animations(); }, 5000));
        EXPECT_TRUE(QApplication::isEffectEnabled(Qt::UI_General));
        // A value of another type changes nothing.
        portal.set(gnome, QStringLiteral("enable-animations"), 0u);
        // An unsigned 0 would convert to false, so a reader that did not check the type would
        // switch animations off during this wait.
        QTest::qWait(200);
        EXPECT_TRUE(appearance.animations());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("reader-motion"));
    {
        // A desktop that says nothing: motion is on, even though Qt started with it off.
        FakeDesktopPortal silent;
        // Off again, so that finding it on below can only be the reader's doing.
        QApplication::setEffectEnabled(Qt::UI_General, false);
        DesktopAppearance appearance(readerBus("reader-motion-none"));
        appearance.start();
        // No events have been processed since start(), so the effect must come on without waiting
        // for an answer from the bus.
        EXPECT_TRUE(QApplication::isEffectEnabled(Qt::UI_General));
        QTest::qWait(200);
        EXPECT_TRUE(appearance.animations());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("reader-motion-none"));
    QApplication::setEffectEnabled(Qt::UI_General, false);
}
