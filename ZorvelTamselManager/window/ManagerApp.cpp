#include "ManagerApp.h"

#include "AccountPortal.h"
#include "ActionAlert.h"
#include "AppServices.h"
#include "ApplicationIcon.h"
#include "ArtifactLibrary.h"
#include "ArtifactStore.h"
#include "ChatOpenPanel.h"
#include "DesktopWindowTasks.h"
#include "MainMenu.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "ManagerRoot.h"
#include "ModelConfirmationSheet.h"
#include "ModelFolderPanel.h"
#include "NativeLauncher.h"
#include "NativeSessionHost.h"
#include "PortalSheet.h"
#include "WindowActivation.h"
#include "WorkbookEditor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>

namespace {

QString frameKey() {
    return QStringLiteral("windowFrame/") + ManagerApp::frameAutosaveName;
}

// The model's operations behind the composer's native button.
class ModelNativeLauncher : public NativeLauncher {
public:
    explicit ModelNativeLauncher(ManagerModel& model) : m_model(model) {}
    void installCodex() override { m_model.installCodex(); }
    void openNative(const QUrl& project, const std::optional<QString>& session,
                    const QString& draft) override {
        m_model.openNative(project, session, draft);
    }

private:
    ManagerModel& m_model;
};

} // namespace

ManagerApp::ManagerApp(AppServices services, QObject* parent)
    : ManagerApp(std::make_unique<ManagerModel>(std::move(services.model)), services.supportFolder,
                 std::move(services.desktop), parent) {
    m_model->setAgentTools(std::move(services.agentTools));
    m_model->setAgentProfile(std::move(services.agentProfile));
    m_model->setAgentSetup(std::move(services.agentSetup));
    m_model->setDesktopLookup(std::move(services.desktopLookup));
    m_model->setDesktopOperations(std::move(services.desktopApp));
    // The controller follows the account from the first read on.
    m_native = std::make_unique<ModelNativeLauncher>(*m_model);
    m_chat->setNativeLauncher(m_native.get());
    m_alert = std::make_unique<ActionAlert>();
    m_windowTasks = std::make_unique<DesktopWindowTasks>(*m_alert);
    m_chat->setTurnServices({m_scans.get(), m_answers.get(), m_windowTasks.get()});
    m_model->setChatLifecycle(m_chat);
}

ManagerApp::ManagerApp(std::unique_ptr<ManagerModel> model, const QString& supportFolder,
                       DesktopServices desktop, QObject* parent)
    : QObject(parent), m_desktop(std::make_unique<DesktopServices>(std::move(desktop))),
      m_artifacts(std::make_unique<ArtifactLibrary>(supportFolder)),
      m_scans(std::make_unique<LibraryScans>(*m_artifacts)),
      m_store(std::make_unique<LibraryArtifactStore>(*m_artifacts)),
      m_answers(std::make_unique<GatewayAnswers>()), m_model(std::move(model)),
      m_chat(new ManagerChat(*m_model, supportFolder, {m_scans.get(), m_answers.get(), nullptr},
                             m_model.get())) {
    m_model->setUrlOpener(m_desktop->urls.get());
}

ManagerApp::~ManagerApp() {
    if (m_window)
        delete m_window.data();
}

void ManagerApp::applicationDidFinishLaunching() {
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Zorvel Tamsel"));
    MainMenu::configure(window, this);
    window->setWindowIcon(ApplicationIcon::icon());
    // The artifacts panel's services: the library's store, the desktop's file handler, the save
    // panel and the workbook editor, whose preview sheet hands files to the same two.
    FileOpener& files = *m_desktop->files;
    SavePanel& savePanel = *m_desktop->savePanel;
    const ArtifactsView::Services artifacts{m_store.get(), &files, &savePanel,
                                            WorkbookEditor::factory(files, savePanel)};
    auto* root = new ManagerRoot(m_model.get(), m_chat, artifacts, *m_desktop->urls,
                                 m_windowTasks.get(), window);
    root->setAppearance(m_appearance);
    window->setCentralWidget(root);
    if (m_alert)
        m_alert->setWindow(window);
    // The sizes are the content's; here the menu bar sits inside the window, above it.
    const int menuBarHeight = window->menuBar()->sizeHint().height();
    window->setMinimumSize(minimumWidth, minimumHeight + menuBarHeight);
    window->resize(windowWidth, windowHeight + menuBarHeight);

    // Centre first; a frame saved by an earlier run then takes its place.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    const QByteArray saved = m_model->defaults().value(frameKey()).toByteArray();
    if (!saved.isEmpty())
        window->restoreGeometry(saved);
    window->installEventFilter(this);

    m_window = window;
    m_model->portal().setSheetHost(std::make_unique<PortalSheet>(m_model->portal(), window));
    m_model->setFolderPanel(std::make_unique<ModelFolderPanel>(window));
    m_openPanels = std::make_unique<ChatOpenPanel>(window);
    m_chat->setPanels(m_openPanels.get());
    m_model->setConfirmationSheet(std::make_unique<ModelConfirmationSheet>(window));
    m_model->setNativeSessions(std::make_unique<NativeSessionHost>(window));
    m_model->start(window);
    window->show();
    window->raise();
    window->activateWindow();
}

bool ManagerApp::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the window's own removal from its parent comes here while it is being
    // destroyed, when it is no longer a main window to compare with.
    if (event->type() == QEvent::Close && watched == m_window)
        saveFrame();
    return QObject::eventFilter(watched, event);
}

void ManagerApp::saveFrame() {
    if (m_window)
        m_model->defaults().setValue(frameKey(), m_window->saveGeometry());
}

void ManagerApp::applicationWillTerminate() {
    if (m_terminated)
        return;
    m_terminated = true;
    saveFrame();
    m_model->prepareForTermination();
}

void ManagerApp::applicationDidBecomeActive() {
    if (!m_window)
        return;
    m_model->applicationActivated();
}

void ManagerApp::bringForward() {
    if (!m_window)
        return;
    // The application that is already active does not become active again.
    const bool wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (m_window->isMinimized())
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) |
                                 Qt::WindowActive);
    m_window->raise();
    // Sheets open on the window stay in front of it, the last one keeping the keyboard; without a
    // window manager nothing else would put them back above the raised window.
    QList<QWidget*> sheets;
    for (QWidget* sheet = QApplication::activeModalWidget(); sheet && sheet != m_window;
         sheet = sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr)
        sheets.prepend(sheet);
    for (QWidget* sheet : std::as_const(sheets))
        sheet->raise();
    WindowActivation::activate(sheets.isEmpty() ? m_window.data() : sheets.last());
    if (wasActive)
        applicationDidBecomeActive();
}

void ManagerApp::openAccount() {
    m_model->showPortal(std::nullopt);
}

void ManagerApp::refresh() {
    m_model->refresh();
}
