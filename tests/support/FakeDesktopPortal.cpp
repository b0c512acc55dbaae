/*
 * Plays the settings part of the desktop portal on the session bus, keeping the values in a table
 * of groups. The constructor exports the object and then blocks until it owns the portal's
 * well-known name, so check registered() before relying on it. After that, set() changes the table
 * and broadcasts the change, while clients fetch values through Read.
 */
#include "FakeDesktopPortal.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
} // namespace

FakeDesktopPortal::FakeDesktopPortal()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                          QStringLiteral("zt-fake-desktop-portal"))) {
    if (!m_bus.isConnected() || !m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots))
        return;
    // Tests of several processes share the session bus: wait in the bus's queue for the name
    // rather than fail while another test's portal holds it.
    QDBusConnectionInterface* bus = m_bus.interface();
    // Being queued also counts as a reply, so the call's return does not prove ownership; the loop
    // below asks the bus who the owner is. Refusing replacement keeps another process from taking
    // the name in the middle of a test.
    bus->registerService(service, QDBusConnectionInterface::QueueService,
                         QDBusConnectionInterface::DontAllowReplacement);
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        // The owner is reported as a unique connection name, so it is compared with this
        // connection's own.
        if (bus->serviceOwner(service).value() == m_bus.baseService()) {
            m_registered = true;
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
}

FakeDesktopPortal::~FakeDesktopPortal() {
    if (m_registered) {
        // Giving up the name lets the next portal waiting in the bus's queue take it.
        m_bus.unregisterService(service);
        m_bus.unregisterObject(path);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("zt-fake-desktop-portal"));
}

void FakeDesktopPortal::set(const QString& key, uint value) {
    set(appearance, key, value);
}

void FakeDesktopPortal::set(const QString& group, const QString& key, const QVariant& value) {
    // Stored before the signal goes out, so a client that answers the signal with a Read gets the
    // new value.
    m_groups[group].insert(key, value);
    QDBusMessage signal =
        QDBusMessage::createSignal(path, interface, QStringLiteral("SettingChanged"));
    // The value is wrapped so that it travels as a D-Bus variant, as the portal's signal declares
    // it, and not as a bare integer or string.
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    m_bus.send(signal);
}

QDBusVariant FakeDesktopPortal::Read(const QString& group, const QString& key) {
    if (!m_groups.value(group).contains(key)) {
        // The error reply takes the place of the normal one, so the empty variant returned next is
        // not sent to the client.
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return {};
    }
    // The portal's Read wraps the value's variant in another variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(m_groups.value(group).value(key))));
}
