#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include <QMainWindow>

struct AppServices;
struct DesktopServices;
class ActionAlert;
class ArtifactLibrary;
class ArtifactScans;
class ArtifactStore;
class ChatOpenPanel;
class DesktopAppearance;
class DesktopWindowTasks;
class ManagerChat;
class ManagerModel;
class NativeLauncher;
class QuickAnswers;

// The application delegate: owns the one model, builds the menus and the main window, and
// forwards activation, the account commands and termination to the model.
class ManagerApp : public QObject {
    Q_OBJECT
public:
    static inline const QString frameAutosaveName = QStringLiteral("ZorvelTamselManager");
    static constexpr int windowWidth = 1140;
    static constexpr int windowHeight = 760;
    static constexpr int minimumWidth = 800;
    static constexpr int minimumHeight = 630;

    // The model on `services`, furnished with its coding agent and desktop application, and the
    // conversation controller with the artifact library and the gateway.
    explicit ManagerApp(AppServices services, QObject* parent = nullptr);
    // A model made and furnished by the caller (tests); the controller keeps its history and the
    // artifact library in `supportFolder`. The model and the views hand links and files to
    // `desktop`.
    ManagerApp(std::unique_ptr<ManagerModel> model, const QString& supportFolder,
               DesktopServices desktop, QObject* parent = nullptr);
    ~ManagerApp() override;

    ManagerModel& model() const { return *m_model; }
    // The conversation controller (a child of the model).
    ManagerChat& chat() const { return *m_chat; }
    // The artifact library as the views reach it.
    ArtifactStore& artifactStore() const { return *m_store; }
    QMainWindow* window() const { return m_window; }

    // The desktop's appearance preferences, for the views that follow its contrast; set before
    // the window is made.
    void setDesktopAppearance(const DesktopAppearance* appearance) { m_appearance = appearance; }

    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    void applicationWillTerminate();
    void applicationDidBecomeActive();
    // Another start of the application asked this copy to come forward: the window (or the sheet
    // open on it) is raised and given the keyboard, and the activation path runs.
    void bringForward();

public slots:
    void openAccount();
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveFrame();

    // The desktop's handlers outlive the model and the window, which point to them.
    std::unique_ptr<DesktopServices> m_desktop;
    // The controller's services and the native launcher outlive the model, whose child the
    // controller is.
    std::unique_ptr<ArtifactLibrary> m_artifacts;
    std::unique_ptr<ArtifactScans> m_scans;
    std::unique_ptr<ArtifactStore> m_store;
    std::unique_ptr<QuickAnswers> m_answers;
    std::unique_ptr<NativeLauncher> m_native;
    // Window tasks and the alert they ask through; both outlive the model, whose controller
    // points to them, and every chat screen, whose composer lists the targets.
    std::unique_ptr<ActionAlert> m_alert;
    std::unique_ptr<DesktopWindowTasks> m_windowTasks;
    // The controller's open panels on the main window, once it is made; the controller points
    // to them.
    std::unique_ptr<ChatOpenPanel> m_openPanels;
    std::unique_ptr<ManagerModel> m_model;
    ManagerChat* m_chat = nullptr;
    QPointer<QMainWindow> m_window;
    const DesktopAppearance* m_appearance = nullptr;
    bool m_terminated = false;
};
