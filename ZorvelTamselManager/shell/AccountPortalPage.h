#pragma once

// The page side of AccountPortal: the page that asks the portal about every navigation, the
// bridge on which the account script hands back its settled result, and one pending call.

#include <QObject>
#include <QString>
#include <QWebEnginePage>

#include <optional>

class AccountPortal;

class AccountPortalPage : public QWebEnginePage {
    Q_OBJECT
public:
    AccountPortalPage(QWebEngineProfile* profile, AccountPortal& portal);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // The application writes no log, and the page's console is no place for it to start.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

private:
    AccountPortal& m_portal;
};

// Registered on a channel that exists only in the page's isolated world, so only our own script
// can reach it; the page's scripts cannot see or call it.
class AccountPortalBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void settle(const QString& call, const QString& result) {
        emit settled(call, result);
    }
signals:
    void settled(const QString& call, const QString& result);
};

// One account call waiting for its script. Owned by the waiting coroutine, so it outlives the
// portal when the portal goes first.
class AccountPortalCall : public QObject {
    Q_OBJECT
public:
    explicit AccountPortalCall(QString id) : id(std::move(id)) {}

    void finish(const std::optional<QString>& settled) {
        if (done)
            return;
        done = true;
        result = settled;
        emit finished();
    }

    const QString id;
    bool done = false;
    std::optional<QString> result;

signals:
    void finished();
};
