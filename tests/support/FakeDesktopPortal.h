#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>

// The desktop portal's settings, as a desktop would publish them, on the test session's private
// bus: Read answers from a table and a change is announced with SettingChanged.
class FakeDesktopPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // A connection of its own to the session bus, so the application under test (this process or
    // another) reaches it as it would reach a real portal.
    FakeDesktopPortal();
    ~FakeDesktopPortal() override;

    // False when the bus is missing or another portal already owns the name.
    bool registered() const { return m_registered; }

    // Sets "org.freedesktop.appearance" `key` and announces it.
    void set(const QString& key, uint value);
    // Sets `key` of another namespace (a desktop's own, such as GNOME's interface settings).
    void set(const QString& group, const QString& key, const QVariant& value);

public slots:
    QDBusVariant Read(const QString& group, const QString& key);

private:
    QDBusConnection m_bus;
    QMap<QString, QVariantMap> m_groups;
    bool m_registered = false;
};
