#pragma once

#include "AccountPortalHosts.h"
#include "ManagerAccount.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineProfile;
class AccountPortalBridge;
class AccountPortalCall;

// The gateway's web portal, kept in one page for the whole process: the user signs in and tops up
// there, and the account is read and the API key minted through it. The page stays on the
// portal's origin; checkout pages go to the default browser. `pageChanged` tells the model that
// the page may show another sign-in state, so the account should be read again.
class AccountPortal : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString windowStatus READ windowStatus NOTIFY windowStatusChanged)

public:
    static inline const QString readyStatus = QStringLiteral("Zorvel Tamsel 账号");
    static inline const QString failedStatus = QStringLiteral("账号页暂时无法打开");
    static inline const QString checkoutStatus = QStringLiteral("支付后回到这里查看余额");
    static inline const QString walletAnchor = QStringLiteral("wallet");
    static constexpr std::chrono::milliseconds defaultLoadTimeLimit{60000};

    // The portal of the build-time gateway origin and checkout hosts.
    explicit AccountPortal(QObject* parent = nullptr);
    // `origin` is scheme and host (and, for a test gateway, a port): no path, no trailing slash.
    AccountPortal(const QUrl& origin, const QStringList& checkoutHosts, QObject* parent = nullptr);
    ~AccountPortal() override;

    // The build-time gateway's model API base: the origin followed by "/v1".
    static QUrl api();
    QUrl origin() const { return m_origin; }
    QUrl apiBase() const;

    // The one rule behind every URL decision: https, a host in `hosts`, no user information, and
    // the port `port` (443 when the URL names none).
    static bool https(const QUrl& url, const QStringList& hosts, int port = 443);
    static bool validToken(const QString& key) { return ManagerAccount::validToken(key); }

    // The portal page, made on first use; it lives as long as the portal.
    QWebEnginePage* page();
    QString windowStatus() const { return m_windowStatus; }
    bool checkoutOpen() const { return m_checkoutOpen; }
    bool atAccountPage() const;

    // Loads the account page, with `anchor` as its fragment, within the load time limit.
    void navigateToAccount(const std::optional<QString>& anchor = std::nullopt);
    // The account page again: reloaded past every cache when it is showing, loaded otherwise.
    void reloadAccount();
    // The application became active: after a checkout the account page is loaded again so the
    // new balance is read; otherwise a loaded page is read as it is.
    void becameActive();
    // Shows the sheet, on the account page with `anchor` ("wallet" for top-up) or, without one,
    // on whatever portal page is showing. Does nothing without a main window or while another
    // sheet is attached to it.
    void show(const std::optional<QString>& anchor = std::nullopt);

    // Reads the signed-in account through the page; with `tokenName` also the key of that token,
    // made when no enabled one exists; with `expectedName`, fails with accountChanged when
    // someone else is signed in.
    QCoro::Task<AccountResult> account(std::optional<QString> tokenName = std::nullopt,
                                       std::optional<QString> expectedName = std::nullopt);

    // The portal takes ownership of both. Without an opener, checkout links stay unopened.
    void setSheetHost(std::unique_ptr<PortalSheetHost> host);
    void setUrlOpener(std::unique_ptr<UrlOpener> opener);
    void setLoadTimeLimit(std::chrono::milliseconds limit) { m_loadTimeLimit = limit; }

public slots:
    // The sheet's buttons.
    void loadAccount() { navigateToAccount(std::nullopt); }
    void closeSheet();
    // Called by the sheet host whenever the sheet ends.
    void sheetEnded() { emit pageChanged(); }

signals:
    void pageChanged();
    void windowStatusChanged();

private:
    friend class AccountPortalPage;
    bool decideNavigation(const QUrl& url, bool isMainFrame);
    void openNewWindow(QWebEngineNewWindowRequest& request);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void openCheckout(const QUrl& url);
    void setWindowStatus(const QString& status);
    bool onOrigin(const QUrl& url) const;
    bool readable() const;
    void settle(const QString& call, const std::optional<QString>& result);
    void abandonCalls();
    QString program(const QString& call, const QString& tokenName,
                    const QString& expectedName) const;

    QUrl m_origin;
    QStringList m_checkoutHosts;
    std::unique_ptr<PortalSheetHost> m_sheetHost;
    std::unique_ptr<UrlOpener> m_urlOpener;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    AccountPortalBridge* m_bridge = nullptr;
    QHash<QString, QPointer<AccountPortalCall>> m_calls;
    QString m_windowStatus = readyStatus;
    bool m_checkoutOpen = false;
    bool m_errorPage = false;
    bool m_loadTimedOut = false;
    QUrl m_timedLoad; // the load the time limit watches
    std::chrono::milliseconds m_loadTimeLimit = defaultLoadTimeLimit;
    QTimer m_loadTimer;
};
