#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>

#include <optional>

// The desktop's own appearance preferences, read from the desktop portal's settings. Qt 6.4 has
// no colour-scheme source on Linux without a platform theme, so a dark desktop would otherwise
// never get a dark window.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString settingsInterface =
        QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
    // GNOME's interface settings, which the portal also publishes: "enable-animations".
    static inline const QString gnomeInterfaceNamespace =
        QStringLiteral("org.gnome.desktop.interface");

    explicit DesktopAppearance(QDBusConnection bus, QObject* parent = nullptr);

    // Asks the portal once and follows its changes from then on. Without a portal nothing is
    // known and the palette decides, as before.
    void start();

    // True for a dark preference, false for a light one, none when the desktop states none.
    std::optional<bool> prefersDark() const { return m_prefersDark; }
    // True when the desktop asks for increased contrast.
    bool highContrast() const { return m_highContrast; }
    // False when the desktop turned animations off. Qt without a platform theme reports its
    // effects off whatever the desktop says, so `start()` turns them on and this setting
    // (applied to Qt's general effects) is what turns them off again.
    bool animations() const { return m_animations; }

    // The palette the application shows under `prefersDark`: a dark one for a dark preference,
    // otherwise `standard` (what the style gave at start).
    static QPalette paletteFor(std::optional<bool> prefersDark, const QPalette& standard);

signals:
    void changed();

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& group, const QString& key);
    void apply(const QString& key, const QVariant& value);

    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
    bool m_highContrast = false;
    bool m_animations = true;
};

// Keeps the application's palette in step with the desktop's preference.
class ApplicationPalette : public QObject {
    Q_OBJECT
public:
    explicit ApplicationPalette(DesktopAppearance& appearance, QObject* parent = nullptr);

private:
    void sync();

    DesktopAppearance& m_appearance;
    QPalette m_standard;
};
