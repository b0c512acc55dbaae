// Shows the management pages in a main window in a chosen state and saves a picture of them once
// they have drawn their first frames.
//
//   manager_screenshot [--page overview|integrations|account] [--dark] [--size 1140x760]
//                      [--account signedin|signedout|checking] [--desktop] [--busy]
//                      [--contrast] --out FILE.png
//
// --desktop chooses the desktop application (found) in the integration card; --busy shows an
// install running; --contrast draws the increased-contrast palette. Preferences live in a
// throw-away folder, never the user's own.

#include "DesktopAppearance.h"
#include "FakeDesktopPortal.h"
#include "ManagerModel.h"
#include "ModelServices.h"
#include "ManagerPages.h"
#include "ManagerView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// The model in a state its own lifecycle and operations would leave it in.
class ShownModel : public ManagerModel {
public:
    // The using-declarations below make these setters public, so main can put the model straight
    // into a state without running the operations that lead there.
    explicit ShownModel(QSettings* defaults) : ManagerModel(modelServices(defaults)) {}
    using ManagerModel::setAccountName;
    using ManagerModel::setAccountState;
    using ManagerModel::setBalance;
    using ManagerModel::setBusy;
    using ManagerModel::setDesktopAvailable;
    using ManagerModel::setImportedModel;
    using ManagerModel::setInstallation;
    using ManagerModel::setIsInstalled;
    using ManagerModel::setStatus;
};

// Searches all descendants of the root for a button whose text is exactly the title; without a
// match nothing happens. It returns after the first click, because the click's handlers may delete
// widgets that the list still points to.
void click(QWidget* root, const QString& title) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->text() == title) {
            button->click();
            return;
        }
    }
}

} // namespace

// Exits with 0 once the picture is written, 2 for unusable arguments, and 1 when the contrast
// setting does not arrive or the picture cannot be saved.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Zorvel Tamsel"));
    QApplication::setApplicationName(QStringLiteral("Zorvel Tamsel Manager"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption pageOption(QStringLiteral("page"), QStringLiteral("page"),
                                        QStringLiteral("page"), QStringLiteral("overview"));
    const QCommandLineOption darkOption(QStringLiteral("dark"), QStringLiteral("dark appearance"));
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("window size WxH"),
                                        QStringLiteral("size"), QStringLiteral("1140x760"));
    const QCommandLineOption accountOption(QStringLiteral("account"),
                                           QStringLiteral("signedin, signedout or checking"),
                                           QStringLiteral("state"), QStringLiteral("signedin"));
    const QCommandLineOption desktopOption(QStringLiteral("desktop"),
                                           QStringLiteral("the desktop destination, found"));
    const QCommandLineOption busyOption(QStringLiteral("busy"), QStringLiteral("an install runs"));
    const QCommandLineOption contrastOption(QStringLiteral("contrast"),
                                            QStringLiteral("increased contrast"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("PNG to write"),
                                       QStringLiteral("file"));
    parser.addOptions({pageOption, darkOption, sizeOption, accountOption, desktopOption, busyOption,
                       contrastOption, outOption});
    parser.process(application);
    // "1140x760" becomes "1140" and "760", converted to numbers when the window is resized. A
    // value without an "x" gives one part and ends in the usage message.
    const QStringList size = parser.value(sizeOption).split(u'x');
    const QString out = parser.value(outOption);
    // An unknown page name gives an empty optional, which the check below turns into the usage
    // message, so the page can be dereferenced later without another test.
    const std::optional<ManagerPage> page = [&]() -> std::optional<ManagerPage> {
        const QString name = parser.value(pageOption);
        if (name == QStringLiteral("overview"))
            return ManagerPage::overview;
        if (name == QStringLiteral("integrations"))
            return ManagerPage::integrations;
        if (name == QStringLiteral("account"))
            return ManagerPage::account;
        return std::nullopt;
    }();
    if (out.isEmpty() || size.size() != 2 || !page) {
        std::fputs("manager_screenshot [--page overview|integrations|account] [--dark] "
                   "[--size WxH] --out FILE.png\n",
                   stderr);
        return 2;
    }

    // The style is set before the palette because the standard palette passed on below is asked of
    // the current style, which has to be Fusion by then.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The application's own dark palette, as a dark desktop gives it.
    QApplication::setPalette(DesktopAppearance::paletteFor(
        parser.isSet(darkOption), QApplication::style()->standardPalette()));

    // Declared before the model, so it is destroyed after it and the settings file's folder exists
    // for as long as the model does.
    QTemporaryDir settingsDir;
    ShownModel model(
        new QSettings(settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    const QString account = parser.value(accountOption);
    // "checking" matches neither branch, so the account state stays as the model's constructor
    // left it. Only a signed-in account gets a name, a balance and an imported model.
    if (account == QStringLiteral("signedin")) {
        model.setAccountName(QStringLiteral("演示账号"));
        model.setAccountState(ManagerModel::AccountState::signedIn);
        model.setBalance(QStringLiteral("¥1,234.56"));
        model.setImportedModel(ManagerModel::defaultModel);
    } else if (account == QStringLiteral("signedout")) {
        model.setAccountState(ManagerModel::AccountState::signedOut);
    }
    model.setInstallation(QStringLiteral("官方 Codex CLI 0.175.0"));
    model.setIsInstalled(true);
    model.setDesktopAvailable(parser.isSet(desktopOption));
    // A running install takes precedence over the signed-in status text: with both, the page shows
    // the download message.
    if (parser.isSet(busyOption)) {
        model.setBusy(true);
        model.setStatus(QStringLiteral("正在下载并核验官方 Codex CLI…"));
    } else if (account == QStringLiteral("signedin")) {
        model.setStatus(QStringLiteral("已导入 gpt-6-sol，可以启动 Codex。"));
    }

    // Increased contrast comes from the desktop portal, here the test session's own.
    std::unique_ptr<FakeDesktopPortal> portal;
    // Uses a session bus connection of its own, named "shot". The object exists in every run,
    // since the pages are given its address, but it is started only for increased contrast.
    DesktopAppearance appearance(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("shot")));
    if (parser.isSet(contrastOption)) {
        portal = std::make_unique<FakeDesktopPortal>();
        // The contrast value is in place before the appearance starts, so it is there from the
        // start's first look at the portal.
        portal->set(QStringLiteral("contrast"), 1);
        appearance.start();
        // Waits up to 5 seconds with the event loop running, which lets the bus messages be
        // delivered. Giving up here avoids saving a picture with the wrong contrast.
        if (!QTest::qWaitFor([&] { return appearance.highContrast(); }, 5000)) {
            std::fputs("the desktop portal's contrast did not arrive\n", stderr);
            return 1;
        }
    }
    // Declared after the model and the appearance, so it is destroyed before them, and with it the
    // pages, which were given pointers to both.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zorvel Tamsel"));
    SystemUrlOpener urls;
    auto* pages = new ManagerView(
        &model, urls, [] {}, &window);
    // The window takes ownership of the pages, so they are not deleted by hand.
    window.setCentralWidget(pages);
    window.resize(size.at(0).toInt(), size.at(1).toInt());
    pages->setAppearance(&appearance);
    pages->setPage(*page);
    // The button is looked for among the pages' widgets, so this comes after they are built, and
    // before the window is shown so that the first frame already has the choice.
    if (parser.isSet(desktopOption))
        click(pages, QStringLiteral("Codex 桌面版"));
    window.show();

    // Starts as a failure and becomes 0 only after a successful save.
    int status = 1;
    // The delay of 900 ms gives the event loop time to lay out and draw the window. The lambda may
    // capture locals by reference because it runs inside exec below, while main's variables still
    // exist. It quits whether or not the save worked, so the tool does not hang on an unwritable
    // path.
    QTimer::singleShot(900, &application, [&] {
        if (window.grab().save(out, "PNG"))
            status = 0;
        else
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        QApplication::quit();
    });
    QApplication::exec();
    return status;
}
