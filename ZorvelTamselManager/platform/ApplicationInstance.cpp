#include "ApplicationInstance.h"

#include "BuildConfig.h"
#include "PrivateFolder.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// A start tries again only when the copy it asked went away meanwhile; names do not change hands
// more often than copies end, so a few rounds settle it.
constexpr int claimRounds = 4;

// The folder as every start names it: created when missing, with its links resolved, so that two
// spellings of one folder give one name.
QString resolvedFolder(const QString& folder) {
    static_cast<void>(makePrivateFolder(folder));
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : resolved;
}

bool sameUser(QDBusConnectionInterface* bus, const QString& service) {
    const QDBusReply<uint> uid = bus->serviceUid(service);
    return uid.isValid() && uid.value() == ::getuid();
}

} // namespace

// The object at the copy's path on the bus. Only a caller of the same user is heard: the session
// bus of a shared machine may carry other users' programs.
class ApplicationActivation : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationActivation(ApplicationInstance& instance)
        : QObject(&instance), m_instance(instance) {}

public slots:
    // The desktop's platform data (a startup notification or activation token) has no use here:
    // Qt offers no way to hand another start's token to the window system.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData) {
        Q_UNUSED(platformData)
        if (calledFromDBus() && !sameUser(connection().interface(), message().service())) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not the same user"));
            return;
        }
        emit m_instance.activationRequested();
    }

private:
    ApplicationInstance& m_instance;
};

ApplicationInstance::ApplicationInstance(QDBusConnection bus, QString dataFolder, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_folder(resolvedFolder(dataFolder)),
      m_name(busName(::getuid(), m_folder)) {}

ApplicationInstance::~ApplicationInstance() {
    if (m_lock >= 0)
        ::close(m_lock);
}

QString ApplicationInstance::busName(uint uid, const QString& dataFolder) {
    const QByteArray key = QByteArray::number(uid) + '\0' + dataFolder.toUtf8();
    const QByteArray digest =
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return BuildConfig::text(BuildSettings::keyringServicePrefix) +
           QStringLiteral(".Manager.instance_") + QString::fromLatin1(digest);
}

QString ApplicationInstance::objectPath(const QString& busName) {
    // The interface's own rule; a path has no room for the hyphens a name may hold.
    return QLatin1Char('/') + QString(busName)
                                  .replace(QLatin1Char('.'), QLatin1Char('/'))
                                  .replace(QLatin1Char('-'), QLatin1Char('_'));
}

ApplicationInstance::Claim ApplicationInstance::claim() {
    if (m_bus.isConnected()) {
        // The object answers before the name is asked for, so whoever finds the name finds it.
        m_bus.registerObject(objectPath(m_name), new ApplicationActivation(*this),
                             QDBusConnection::ExportScriptableSlots);
        QDBusConnectionInterface* bus = m_bus.interface();
        for (int round = 0; round < claimRounds; ++round) {
            const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered =
                bus->registerService(m_name, QDBusConnectionInterface::DontQueueService,
                                     QDBusConnectionInterface::DontAllowReplacement);
            if (registered.isValid() &&
                registered.value() == QDBusConnectionInterface::ServiceRegistered)
                break;
            // Asked by its unique name, which no later copy can take over between the question
            // of who it is and the call.
            const QString owner = bus->serviceOwner(m_name).value();
            if (owner.isEmpty())
                continue;
            // Another user's program holding the name is never asked: this copy runs without
            // the name, and the lock still keeps it from another copy's files.
            if (!sameUser(bus, owner))
                break;
            if (forwardTo(owner))
                return Claim::forwarded;
        }
    }
    lockDataFolder();
    return Claim::first;
}

bool ApplicationInstance::forwardTo(const QString& owner) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        owner, objectPath(m_name), applicationInterface, QStringLiteral("Activate"));
    call << QVariantMap();
    const QDBusMessage reply = m_bus.call(call);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    // A copy too busy to answer in time still has the call in its queue and comes forward once it
    // gets to it; one that ended meanwhile never will, and this start takes its place.
    return QDBusError(reply).type() == QDBusError::NoReply &&
           m_bus.interface()->serviceOwner(m_name).value() == owner;
}

void ApplicationInstance::lockDataFolder() {
    const QByteArray path = QFile::encodeName(m_folder + QLatin1Char('/') + lockFileName);
    // Close-on-exec: a child that inherited the descriptor (the agent, a terminal, the office
    // converter) would go on holding the lock after this copy ended.
    const int lock = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A data folder that cannot hold the file cannot hold the history or the versions either:
    // there is nothing to guard, and those fail with their own messages.
    if (lock < 0)
        return;
    // Held by a copy this bus does not reach, or by one in its last moments whose name went
    // first: wait until it lets go rather than work over its files.
    int locked;
    do {
        locked = ::flock(lock, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // A file system without locks: run as before.
        ::close(lock);
        return;
    }
    m_lock = lock;
}

#include "ApplicationInstance.moc"
