#include "ManagerModel.h"

#include <QPointer>

// Opening looks at the conversation controller's turn and draft.
void ManagerModel::openNative(const QUrl& project, const std::optional<QString>& session,
                              const QString& draft) {
    if (m_busy || (m_chatLifecycle && m_chatLifecycle->running()) || !m_accountName ||
        !m_nativeSessions || !m_nativeSessions->canPresent())
        return;
    // Everything the session is opened with is taken now.
    const QString account = *m_accountName;
    const QString model = m_selectedModel;
    const ProjectOptions options = projectOptions();
    perform(QStringLiteral("正在打开 Codex 原生会话…"),
            [this, account, model, options, project, session, draft] {
                return openingNative(account, model, options, project, session, draft);
            });
}

QCoro::Task<ManagerResult<void>> ManagerModel::openingNative(QString account, QString model,
                                                             ProjectOptions options, QUrl project,
                                                             std::optional<QString> fork,
                                                             QString draft) {
    const QPointer<ManagerModel> self(this);
    // Named: g++ 12 destroys a default-argument temporary inside an awaited call twice.
    const CancelToken uncancelled;
    const ManagerResult<PreparedAgent> prepared = co_await prepareChat(account, model, uncancelled);
    if (!prepared.ok())
        co_return prepared.failure();
    if (!self || m_accountName != account || (m_chatLifecycle && m_chatLifecycle->running()) ||
        !m_nativeSessions || !m_nativeSessions->canPresent())
        co_return ManagerError::accountChanged;
    const ManagerResult<QString> home = m_profile->accountHome(account);
    if (!home.ok())
        co_return home.failure();

    NativeSessions::Launch launch;
    launch.cli = prepared.value().cli;
    launch.home = home.value();
    launch.project = project;
    launch.model = model;
    launch.options = options;
    launch.fork = fork;
    // What the user typed meanwhile wins over the text the session was asked for with.
    const QString composer = m_chatLifecycle ? m_chatLifecycle->draft() : QString();
    launch.draft = composer.isEmpty() ? draft : composer;

    // Closing re-reads the account, unless the model has opened another session since.
    struct Opened {
        std::weak_ptr<NativeSessionControl> session;
        bool closed = false;
    };
    const auto opened = std::make_shared<Opened>();
    const auto onClose = [self, opened] {
        opened->closed = true;
        if (!self || self->m_nativeSession != opened->session.lock())
            return;
        self->m_nativeSession.reset();
        self->readAccount();
    };
    const std::shared_ptr<NativeSessionControl> session =
        m_nativeSessions->present(launch, onClose);
    opened->session = session;
    // A session that ended while it was being shown is not kept.
    if (!opened->closed)
        m_nativeSession = session;
    setStatus(QString());
    co_return ManagerResult<void>();
}
