#include <gtest/gtest.h>

#if ZT_TEST_APPLICATION == 2
#include <QApplication>
using TestApplication = QApplication;
#elif ZT_TEST_APPLICATION == 1
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

// One application object for the whole test program: timers, processes and network replies need
// it. Model tests get a QCoreApplication, so a model that reaches for a widget or a screen fails
// here; the web engine's page needs a QGuiApplication and widgets a QApplication.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication application(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("Zorvel Tamsel Tests"));
    TestApplication::setApplicationName(QStringLiteral("Zorvel Tamsel Manager Tests"));
    return RUN_ALL_TESTS();
}
