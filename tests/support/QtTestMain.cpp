#include <gtest/gtest.h>

#include <QApplication>

// One application object for the whole test program; widgets need it, and so do timers,
// processes and network replies.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Zorvel Tamsel Tests"));
    QApplication::setApplicationName(QStringLiteral("Zorvel Tamsel Manager Tests"));
    return RUN_ALL_TESTS();
}
