#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include <QMainWindow>
class QSettings;
class ActionAlert;
class DesktopAppearance;
class DesktopWindowTasks;
class ManagerChat;
class ManagerModel;
class NativeLauncher;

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

    // The model of the installed coding agent; `defaults` replaces the standard preferences store
    // (tests), and the model takes ownership of it.
    explicit ManagerApp(QSettings* defaults = nullptr, QObject* parent = nullptr);
    // A model made and furnished by the caller (tests).
    explicit ManagerApp(std::unique_ptr<ManagerModel> model, QObject* parent = nullptr);
    ~ManagerApp() override;

    ManagerModel& model() const { return *m_model; }
    // The conversation controller (a child of the model).
    ManagerChat& chat() const { return *m_chat; }
    QMainWindow* window() const { return m_window; }

    // The desktop's appearance preferences, for the views that follow its contrast; set before
    // the window is made.
    void setDesktopAppearance(const DesktopAppearance* appearance) { m_appearance = appearance; }

    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    void applicationWillTerminate();
    void applicationDidBecomeActive();

public slots:
    void openAccount();
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveFrame();

    std::unique_ptr<NativeLauncher> m_native; // outlives the model, whose controller points to it
    // Window tasks and the alert they ask through; both outlive the model, whose controller
    // points to them, and every chat screen, whose composer lists the targets.
    std::unique_ptr<ActionAlert> m_alert;
    std::unique_ptr<DesktopWindowTasks> m_windowTasks;
    std::unique_ptr<ManagerModel> m_model;
    ManagerChat* m_chat = nullptr;
    QPointer<QMainWindow> m_window;
    const DesktopAppearance* m_appearance = nullptr;
    bool m_terminated = false;
};
