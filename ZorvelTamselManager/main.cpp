#include "AppServices.h"
#include "ManagerApp.h"
#include "QtTranslations.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Zorvel Tamsel"));
    QApplication::setApplicationName(QStringLiteral("Zorvel Tamsel Manager"));
    QApplication::setApplicationVersion(QStringLiteral(ZT_APP_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);
    QtTranslations::installChinese(application);

    // The one place the real services are made; everything below is handed them.
    ManagerApp delegate(AppServices::standard());
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             delegate.applicationDidBecomeActive();
                     });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
