#include "ManagerApp.h"

#include "AccountPortal.h"
#include "CodexAdapter.h"
#include "MainMenu.h"
#include "ManagerChat.h"
#include "ManagerModel.h"
#include "ManagerRoot.h"
#include "PortalSheet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>

namespace {

QString frameKey() {
    return QStringLiteral("windowFrame/") + ManagerApp::frameAutosaveName;
}

// The model's view of the installed coding agent, from the adapter of the running user.
class CodexAgentTools : public AgentTools {
public:
    std::optional<CLI> installed() const override {
        const std::optional<CodexAdapter::Installation> found = m_codex.installed();
        if (!found)
            return std::nullopt;
        return CLI{found->path, found->label};
    }

    QCoro::Task<std::optional<QList<ModelControls>>> controls(CLI cli) const override {
        return catalog(m_codex, std::move(cli));
    }

    std::optional<QString> configuredModel() const override { return m_codex.configuredModel(); }

private:
    // The adapter is a value: the query keeps its own copy, whatever becomes of this object.
    static QCoro::Task<std::optional<QList<ModelControls>>> catalog(CodexAdapter codex, CLI cli) {
        // Named: g++ 12 destroys a braced temporary inside an awaited call twice.
        const CodexAdapter::Installation installation{cli.path, cli.label, false};
        try {
            QList<ModelControls> entries = co_await codex.controls(installation);
            co_return entries;
        } catch (const AdapterError&) {
            // Tried again at the next detection.
            co_return std::nullopt;
        }
    }

    CodexAdapter m_codex;
};

} // namespace

// The model's conversation controller, made on its first use: the first account read.
class ManagerApp::ChatOfModel : public ChatLifecycle {
public:
    explicit ChatOfModel(ManagerModel& model) : m_model(model) {}
    void setAccount(const std::optional<QString>& account) override {
        m_model.chat().setAccount(account);
    }
    void shutdown() override { m_model.chat().shutdown(); }

private:
    ManagerModel& m_model;
};

ManagerApp::ManagerApp(QSettings* defaults, QObject* parent)
    : ManagerApp(std::make_unique<ManagerModel>(defaults), parent) {
    m_model->setAgentTools(std::make_unique<CodexAgentTools>());
    m_chat = std::make_unique<ChatOfModel>(*m_model);
    m_model->setChatLifecycle(m_chat.get());
}

ManagerApp::ManagerApp(std::unique_ptr<ManagerModel> model, QObject* parent)
    : QObject(parent), m_model(std::move(model)) {}

ManagerApp::~ManagerApp() {
    if (m_window)
        delete m_window.data();
}

void ManagerApp::applicationDidFinishLaunching() {
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Zorvel Tamsel"));
    MainMenu::configure(window, this);
    window->setCentralWidget(new ManagerRoot(m_model.get(), window));
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->resize(windowWidth, windowHeight);

    // Centre first; a frame saved by an earlier run then takes its place.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), QSize(windowWidth, windowHeight));
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    const QByteArray saved = m_model->defaults().value(frameKey()).toByteArray();
    if (!saved.isEmpty())
        window->restoreGeometry(saved);
    window->installEventFilter(this);

    m_window = window;
    m_model->portal().setSheetHost(std::make_unique<PortalSheet>(m_model->portal(), window));
    m_model->start(window);
    window->show();
    window->raise();
    window->activateWindow();
}

bool ManagerApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close)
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

void ManagerApp::openAccount() {
    m_model->showPortal(std::nullopt);
}

void ManagerApp::refresh() {
    m_model->refresh();
}
