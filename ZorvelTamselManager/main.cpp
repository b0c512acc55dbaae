#include "AppServices.h"
#include "ApplicationInstance.h"
#include "DesktopAppearance.h"
#include "ManagerApp.h"
#include "OfficePreviews.h"
#include "QtTranslations.h"
#include "SupportFolder.h"
#include "WebEngineStartup.h"

#include <QApplication>
#include <QDBusConnection>

int main(int argc, char* argv[]) {
    // Before the application object: the web engine reads these once, when it first starts.
    WebEngineStartup::prepare();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Zorvel Tamsel"));
    QApplication::setApplicationName(QStringLiteral("Zorvel Tamsel Manager"));
    QApplication::setApplicationVersion(QStringLiteral(ZT_APP_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("zorvel-tamsel-manager"));
    QApplication::setQuitOnLastWindowClosed(true);
    QtTranslations::installChinese(application);

    // Before anything reads or writes the data folder: another start of this user over the same
    // folder only brings the running copy forward. The claim outlives the delegate, whose last
    // file work ends in its destructor.
    ApplicationInstance instance(QDBusConnection::sessionBus(), SupportFolder::standard());
    if (instance.claim() == ApplicationInstance::Claim::forwarded)
        return 0;

    DesktopAppearance appearance(QDBusConnection::sessionBus());
    ApplicationPalette palette(appearance);
    appearance.start();

    // Every file preview draws office files through this one instance, one at a time; it outlives
    // the windows, and ends a conversion still running when the application quits.
    OfficePreviews office(OfficePreviews::Settings::standard());
    OfficePreviews::setShared(&office);

    // The one place the real services are made; everything below is handed them.
    ManagerApp delegate(AppServices::standard());
    delegate.setDesktopAppearance(&appearance);
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             delegate.applicationDidBecomeActive();
                     });
    // Queued: the asking start has its answer at once, before the installations are detected.
    QObject::connect(&instance, &ApplicationInstance::activationRequested, &delegate,
                     &ManagerApp::bringForward, Qt::QueuedConnection);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
