#pragma once

#include "AgentServices.h"
#include "CredentialServices.h"
#include "LifecycleServices.h"
#include "ManagerServices.h"
#include "ModelControls.h"
#include "OperationServices.h"
#include "PendingAccountRead.h"
#include "ProjectOptions.h"
#include "UrlOpener.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AccountPortal;

// The central model: the signed-in account as the portal reports it, the models that account may
// use, the state of the coding-agent installations and the user's per-model choices. One per
// process; every member runs on the main thread.
class ManagerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString accountName READ accountNameText NOTIFY accountNameChanged)
    Q_PROPERTY(AccountState accountState READ accountState NOTIFY accountStateChanged)
    Q_PROPERTY(QString balance READ balanceText NOTIFY balanceChanged)
    Q_PROPERTY(QStringList models READ models NOTIFY modelsChanged)
    Q_PROPERTY(
        QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(QString installation READ installation NOTIFY installationChanged)
    Q_PROPERTY(bool isInstalled READ isInstalled NOTIFY isInstalledChanged)
    Q_PROPERTY(bool desktopAvailable READ desktopAvailable NOTIFY desktopAvailableChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString importedModel READ importedModelText NOTIFY importedModelChanged)

public:
    enum class AccountState { checking, signedIn, signedOut, unavailable };
    Q_ENUM(AccountState)

    // Preference keys, exactly as stored.
    static inline const QString selectedModelKey = QStringLiteral("selectedModel");
    static inline const QString projectPreferencesKey = QStringLiteral("projectModelPreferences");
    static inline const QString quickPreferencesKey = QStringLiteral("quickReasoningPreferences");
    static inline const QString configuredAccountKey = QStringLiteral("configuredAccount");
    static inline const QString configuredCLIAccountKey = QStringLiteral("configuredCLIAccount");
    static inline const QString lastProjectKey = QStringLiteral("lastProject");
    static inline const QString installationIDKey = QStringLiteral("installationID");

    static QStringList zorvelModels();
    static inline const QString defaultModel = QStringLiteral("gpt-6-sol");
    static inline const QString noInstallation = QStringLiteral("未检测到 Codex CLI");
    // How long a verified quick-question key is used again without a new one.
    static constexpr std::chrono::seconds quickKeyLifetime{300};

    // The model owns its services; every one must be given.
    explicit ManagerModel(ManagerServices services, QObject* parent = nullptr);
    ~ManagerModel() override;

    std::optional<QString> accountName() const { return m_accountName; }
    QString accountNameText() const { return m_accountName.value_or(QString()); }
    AccountState accountState() const { return m_accountState; }
    std::optional<QString> balance() const { return m_balance; }
    QString balanceText() const { return m_balance.value_or(QString()); }
    QStringList models() const { return m_models; }
    QString selectedModel() const { return m_selectedModel; }
    QString installation() const { return m_installation; }
    bool isInstalled() const { return m_isInstalled; }
    bool desktopAvailable() const { return m_desktopAvailable; }
    bool busy() const { return m_busy; }
    QString status() const { return m_status; }
    std::optional<QString> importedModel() const { return m_importedModel; }
    QString importedModelText() const { return m_importedModel.value_or(QString()); }
    const QHash<QString, ModelControls>& modelControls() const { return m_modelControls; }

    // A picker's choice; persists nothing.
    void setSelectedModel(const QString& model);

    QStringList quickEfforts() const;
    std::optional<QString> quickEffort() const;
    void setQuickEffort(const QString& effort);

    ProjectOptions projectOptions() const;
    void setProjectOptions(const ProjectOptions& options);

    QSettings& defaults() const { return *m_defaults; }
    // The account portal; the UI installs its sheet host here and the lifecycle listens to its
    // pageChanged().
    AccountPortal& portal() const { return *m_portal; }

    // Lifecycle hooks reached by the application delegate and the views.
    void start(QObject* window);
    void applicationActivated();
    void prepareForTermination();
    void refresh();
    void showPortal(const std::optional<QString>& anchor = std::nullopt);
    // The conversation controller reads the account again after a turn.
    void rereadAccount() { readAccount(); }

    // What the lifecycle drives outside the shell. Without agent tools no CLI is ever found;
    // without a desktop lookup no desktop application is. The controller is not
    // owned; one set while an account is shown is handed that account at once.
    void setAgentTools(std::unique_ptr<AgentTools> tools) { m_agent = std::move(tools); }
    void setDesktopLookup(std::unique_ptr<DesktopLookup> lookup) { m_desktop = std::move(lookup); }
    void setChatLifecycle(ChatLifecycle* chat);
    // The private agent profile and the native terminal sheet; without a profile nothing can be
    // prepared for the agent, without native sessions none is opened.
    void setAgentProfile(std::unique_ptr<AgentProfile> profile) { m_profile = std::move(profile); }
    void setNativeSessions(std::unique_ptr<NativeSessions> sessions) {
        m_nativeSessions = std::move(sessions);
    }

    // The installer and terminal launch of the coding agent, and the main window's folder panel;
    // without them nothing is installed or launched.
    void setAgentSetup(std::unique_ptr<AgentSetup> setup) { m_setup = std::move(setup); }
    void setFolderPanel(std::unique_ptr<FolderPanel> panel) { m_folderPanel = std::move(panel); }
    // The desktop application's import and opening, the main window's confirmation sheet, and
    // where the coding agent's public page is handed (not owned). Without them nothing is
    // imported, confirmed or opened.
    void setDesktopOperations(std::unique_ptr<DesktopOperations> desktop) {
        m_desktopApp = std::move(desktop);
    }
    void setConfirmationSheet(std::unique_ptr<ConfirmationSheet> sheet) {
        m_confirmation = std::move(sheet);
    }
    void setUrlOpener(UrlOpener* opener) { m_urlOpener = opener; }

    // User-started operations (ManagerModelOperations.cpp), one at a time through perform().
    // Installs the pinned CLI, then detects the installations again.
    void installCodex();
    // Writes the private profile for the selected model once the account's key may use it;
    // without an account it shows the portal.
    void importCodex();
    // Asks for a project folder and opens the CLI in a terminal there; imports instead while the
    // profile is written for another model, and the user starts the launch again.
    void launchCodex();
    // Asks for confirmation, then imports the gateway provider and the selected model into the
    // desktop application (ManagerModelDesktop.cpp). Without the application it opens the coding
    // agent's public page; without an account it shows the portal.
    void importDesktop();
    // Opens the desktop application, or the public page when it is missing; not an operation of
    // its own, so it runs also while busy and only a failure changes the status.
    void openDesktop();

    // Readies the CLI, the account's key in the keyring and the agent profile for `model`
    // (ManagerModelAgent.cpp). Fails with `accountChanged` when `account` is not the one shown,
    // before or after any wait, and also when no CLI is found: callers check isInstalled() first.
    // A sign-in failure signs the model out and shows the portal while `account` is still shown.
    QCoro::Task<ManagerResult<PreparedAgent>> prepareChat(QString account, QString model,
                                                          CancelToken cancel = {});
    // The account's gateway key for quick questions and window tasks: verified anew, or the one
    // verified less than `quickKeyLifetime` of uptime ago for the same account and a model it
    // could use then, confirmed with the portal. Never written to the keyring here.
    QCoro::Task<ManagerResult<QString>> quickToken(QString account, QString model,
                                                   CancelToken cancel = {});
    // Forgets the cached quick key when it belongs to `account`.
    void invalidateQuickToken(const QString& account);
    // Opens the agent's own terminal interface on `project`, branching from `session`, with the
    // controller's draft, or `draft` when that is empty, pasted into it. Does nothing while busy,
    // while a turn runs, without an account or a main window, or while the window shows a sheet.
    void openNative(const QUrl& project, const std::optional<QString>& session,
                    const QString& draft);

signals:
    void accountNameChanged();
    void accountStateChanged();
    void balanceChanged();
    void modelsChanged();
    void selectedModelChanged();
    void installationChanged();
    void isInstalledChanged();
    void desktopAvailableChanged();
    void busyChanged();
    void statusChanged();
    void importedModelChanged();
    void modelControlsChanged();
    // The stored per-model choices changed: what quickEffort() or projectOptions() answer.
    void quickPreferencesChanged();
    void projectPreferencesChanged();

protected:
    // Setters for the lifecycle and operations that follow the account and the installations.
    void setAccountName(const std::optional<QString>& name);
    void setAccountState(AccountState state);
    void setBalance(const std::optional<QString>& balance);
    void setModels(const QStringList& models);
    void setInstallation(const QString& label);
    void setIsInstalled(bool installed);
    void setDesktopAvailable(bool available);
    void setBusy(bool busy);
    void setStatus(const QString& status);
    void setImportedModel(const std::optional<QString>& model);
    void setModelControls(const QHash<QString, ModelControls>& controls);

    // The installation's gateway key: its token name, the keyring item that keeps it, and the
    // checks that it belongs to the account shown and may use a model (ManagerModelCredential.cpp).
    // Each asynchronous step fails with `accountChanged` when, after a wait, the account it
    // started for is no longer the one shown, so nothing is stored or narrowed for another one.
    static inline const QString credentialAccount = QStringLiteral("zorvel-cli");
    static inline const QString credentialLabel = QStringLiteral("Zorvel Tamsel · Codex");
    static KeyringQuery keychainQuery();
    CredentialServices& credentialServices() { return m_credential; }
    QString mintName();
    ManagerResult<void> saveCredential(const QString& key);
    void clearCredential();
    QCoro::Task<ManagerResult<QSet<QString>>> availableModels(QString token);
    QCoro::Task<ManagerResult<ManagerAccount>> verifiedCredential(QString model,
                                                                  CancelToken cancel = {});
    QCoro::Task<ManagerResult<ManagerAccount>> prepareCredential(QString model,
                                                                 CancelToken cancel = {});
    QCoro::Task<ManagerResult<void>> verifyAccount(QString name, CancelToken cancel = {});
    QCoro::Task<ManagerResult<void>> restoreCredentialIfMissing(QString account, QString model,
                                                                CancelToken cancel = {});

    // The account lifecycle (ManagerModelLifecycle.cpp). A read applies its result only while its
    // identity is still `readID`; a newer read and clearAccount() make every older one stale.
    void detectApps();
    void readAccount();
    void updateAccount(const ManagerAccount& account);
    void clearAccount();
    QUuid readID() const { return m_readID; }
    std::shared_ptr<PendingAccountRead> pendingAccountRead() const { return m_pendingAccountRead; }
    std::optional<QString> controlsCLI() const { return m_controlsCLI; }

    // After a wait: the work goes on only while it was not cancelled and the model (gone: none)
    // still shows `name`.
    static ManagerResult<void> stillFor(const QPointer<ManagerModel>& model, const QString& name,
                                        const CancelToken& cancel);

    // One operation of the model at a time: while it runs `busy` is set and `status` shows
    // `progress`; a failure ends as its sentence in `status` ("操作未完成，请重试。" without one)
    // and a sign-in failure also shows the portal. A second operation while busy is dropped.
    void perform(const QString& progress,
                 std::function<QCoro::Task<ManagerResult<void>>()> operation);

    // The quick-question key, cached for a while; dropped with the account.
    struct QuickAccess {
        QString name;
        QString token;
        QSet<QString> models;
        std::chrono::steady_clock::time_point expires; // uptime, without time asleep
    };
    const std::optional<QuickAccess>& quickAccess() const { return m_quickAccess; }
    void setQuickAccess(std::optional<QuickAccess> access) { m_quickAccess = std::move(access); }
    // Time since start-up without time asleep, as the quick key's expiry counts it (tests set
    // their own clock).
    using Uptime = std::function<std::chrono::steady_clock::time_point()>;
    void setUptime(Uptime uptime) { m_uptime = std::move(uptime); }

    // The open native terminal session; the model closes it on a change of account, on sign-out
    // and at termination.
    std::shared_ptr<NativeSessionControl> nativeSession() const { return m_nativeSession; }
    void setNativeSession(std::shared_ptr<NativeSessionControl> session) {
        m_nativeSession = std::move(session);
    }

private:
    Keyring& keyring() { return *m_credential.keyring; }
    QCoro::Task<ManagerResult<PreparedAgent>> preparingChat(QString account, QString model,
                                                            CancelToken cancel);
    QCoro::Task<ManagerResult<QString>> fetchingQuickToken(QString account, QString model,
                                                           CancelToken cancel);
    // Signs out after a sign-in failure of work for `account`, while that account is shown.
    void signInFailed(const ManagerFailure& failure, const QString& account);
    static QCoro::Task<> performing(QPointer<ManagerModel> model,
                                    std::function<QCoro::Task<ManagerResult<void>>()> operation);
    QCoro::Task<ManagerResult<void>> openingNative(QString account, QString model,
                                                   ProjectOptions options, QUrl project,
                                                   std::optional<QString> session, QString draft);
    AccountSource& accounts();
    QCoro::Task<ManagerResult<void>> installingCodex();
    QCoro::Task<ManagerResult<void>> importingCodex(QString model);
    QCoro::Task<ManagerResult<void>> launchingCodex(QString folder, QString model);
    QCoro::Task<ManagerResult<void>> finishDesktopImport(QString model);
    void openAgentPage();

    std::optional<ModelControls> controlsForSelected() const;
    void loadPreferences();
    void closeNativeSession();
    QCoro::Task<> loadControls(AgentTools::CLI cli);
    static QCoro::Task<> readPortal(AccountSource& source,
                                    std::shared_ptr<PendingAccountRead> pending);
    QCoro::Task<> applyRead(QUuid id, std::shared_ptr<PendingAccountRead> pending);
    void showReadOutcome(const QString& status);

    std::optional<QString> m_accountName;
    AccountState m_accountState = AccountState::checking;
    std::optional<QString> m_balance;
    QStringList m_models;
    QString m_selectedModel = defaultModel;
    QString m_installation = noInstallation;
    bool m_isInstalled = false;
    bool m_desktopAvailable = false;
    bool m_busy = false;
    QString m_status;
    std::optional<QString> m_importedModel;

    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<AccountPortal> m_portal;
    QPointer<QObject> m_window; // the main window, where sheets attach
    QUuid m_readID = QUuid::createUuid();
    std::shared_ptr<PendingAccountRead> m_pendingAccountRead; // the account read in flight
    bool m_confirmedSignOut = false;
    std::optional<QuickAccess> m_quickAccess;
    std::shared_ptr<NativeSessionControl> m_nativeSession;
    std::unique_ptr<AgentTools> m_agent;
    std::unique_ptr<AgentProfile> m_profile;
    std::unique_ptr<NativeSessions> m_nativeSessions;
    std::unique_ptr<AgentSetup> m_setup;
    std::unique_ptr<FolderPanel> m_folderPanel;
    std::unique_ptr<DesktopOperations> m_desktopApp;
    std::unique_ptr<ConfirmationSheet> m_confirmation;
    UrlOpener* m_urlOpener = nullptr;
    Uptime m_uptime = [] { return std::chrono::steady_clock::now(); };
    std::unique_ptr<DesktopLookup> m_desktop;
    ChatLifecycle* m_chatLifecycle = nullptr;
    std::optional<QString> m_controlsCLI;  // the CLI whose catalog modelControls holds
    std::optional<QString> m_catalogQuery; // the CLI whose catalog is being read
    QHash<QString, ModelControls> m_modelControls;
    QHash<QString, ProjectOptions> m_projectPreferences;
    QHash<QString, QString> m_quickPreferences;
    CredentialServices m_credential;
};
