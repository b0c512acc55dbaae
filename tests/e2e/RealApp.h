#pragma once

#include "AtspiTree.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <memory>

// The shipped application as a user starts it, in a HOME of its own inside the test session:
// xcb, the accessibility bridge always on, Qt's own dialogs, and the pinned Codex CLI where a
// user's own installation would be.
class RealApp {
public:
    explicit RealApp(QString home);
    ~RealApp();

    // Changes the session's environment for this application only; an empty value removes the
    // variable. Takes effect at start.
    void setVariable(const QString& name, const QString& value = {});
    bool start(QString* problem);
    // Starts the process and returns at once, for a start that may end without a window.
    bool launch(QString* problem);
    // Waits up to `ms` for the process to end; its exit status, or -1 when it did not end
    // normally in that time.
    int waitForExit(int ms);
    // Ends it at once, as a crash would, and waits for it.
    void kill();
    // Quits through the application's own menu, as a user would, and waits for the exit.
    bool quit();
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    AtspiTree& tree() { return *m_tree; }
    QString output() const;

private:
    QString m_home;
    QHash<QString, QString> m_variables;
    QProcess m_process;
    std::unique_ptr<AtspiTree> m_tree;
};

// Control of the test session's shared fake gateway, which the build's origin names.
class SessionGateway {
public:
    bool available(QString* problem) const;
    QJsonObject control(const QByteArray& method, const QByteArray& name,
                        const QJsonObject& body = {}) const;
    void queueResponse(const QJsonObject& script) const;
};

// A picture of the whole virtual display, kept in the build folder for a person to look at.
void screenshot(const QString& step);
