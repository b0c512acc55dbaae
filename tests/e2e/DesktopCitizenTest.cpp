#include "FakeDesktopPortal.h"
#include "RealApp.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The mean lightness (0-255) of the window's empty background between its header and the
// welcome banner, just above the display's middle where the centred window lies.
int middleLightness() {
    const QString file = qEnvironmentVariable("ZT_SESSION_DIR") + QStringLiteral("/middle.png");
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), file});
    const QImage image(file);
    if (image.isNull())
        return -1;
    const QRect middle(image.width() / 2 - 300, image.height() / 2 - 280, 600, 80);
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = middle.top(); y <= middle.bottom(); y += 4) {
        for (int x = middle.left(); x <= middle.right(); x += 4) {
            sum += QColor(image.pixel(x, y)).lightness();
            ++count;
        }
    }
    return count ? int(sum / count) : -1;
}

} // namespace

// The README's run command as root: the web engine refuses root with its sandbox on, so the
// application turns it off itself, without the test session's variable.
TEST(DesktopCitizen, StartsAsRootWithoutTheSessionsSandboxSwitch) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root runs the engine without its sandbox";
    QTemporaryDir home(qEnvironmentVariable("ZT_SESSION_DIR") + QStringLiteral("/root-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    RealApp app(home.path());
    app.setVariable(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    QString problem;
    ASSERT_TRUE(app.start(&problem)) << problem.toStdString();
    // The portal page starts loading off-screen at launch, which is when the engine would stop
    // the process.
    QTest::qWait(6000);
    screenshot(QStringLiteral("started-as-root"));
    ASSERT_TRUE(app.running()) << app.output().toStdString();
    EXPECT_TRUE(app.quit()) << app.output().toStdString();
}

// A dark desktop, as its portal states it, gives a dark window, and a change while the
// application runs is followed.
TEST(DesktopCitizen, TheDesktopPortalsColourSchemeChoosesTheAppearance) {
    FakeDesktopPortal portal;
    ASSERT_TRUE(portal.registered()) << "needs the test session's private bus";
    portal.set(QStringLiteral("color-scheme"), 1);

    QTemporaryDir home(qEnvironmentVariable("ZT_SESSION_DIR") + QStringLiteral("/dark-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    RealApp app(home.path());
    QString problem;
    ASSERT_TRUE(app.start(&problem)) << problem.toStdString();
    int lightness = -1;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            lightness = middleLightness();
            return lightness >= 0 && lightness < 100;
        },
        15000))
        << "lightness " << lightness;
    screenshot(QStringLiteral("dark-from-portal"));

    portal.set(QStringLiteral("color-scheme"), 2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            lightness = middleLightness();
            return lightness > 160;
        },
        15000))
        << "lightness " << lightness;
    screenshot(QStringLiteral("light-from-portal"));
    EXPECT_TRUE(app.quit()) << app.output().toStdString();
}
