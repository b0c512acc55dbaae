/*
 * Follows the desktop's settings portal over D-Bus and turns its colour preference into the
 * application's palette. start subscribes to changes and then asks for the current values; replies
 * and signals both end in apply, which stores a value and emits changed only when it differs from
 * the one held. ApplicationPalette listens for that signal and switches between the dark palette
 * and the one it saved at construction.
 */
#include "DesktopAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QApplication>
#include <QGuiApplication>

namespace {

const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString contrastKey = QStringLiteral("contrast");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal's Read answers a variant holding the variant of the value; a newer portal's
// signal carries the value's variant alone. Unwrap however many layers arrive.
QVariant unwrapped(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// An empty result keeps an unreadable value apart from a real 0, which apply would take as a
// change to no preference.
std::optional<uint> asCount(const QVariant& value) {
    bool ok = false;
    const uint number = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

// The window colour's lightness is 50, below the 128 that Appearance::isDark tests, so views that
// pick their own colours turn dark along with this palette. Base and accent match the dark values
// in Appearance and should change together with them.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x32, 0x32, 0x32);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor text(0xf2, 0xf2, 0xf2);
    const QColor muted(0x8c, 0x8c, 0x8c);
    const QColor accent(0x0a, 0x84, 0xff);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2a));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3c, 0x3c, 0x3c));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Midlight, QColor(0x46, 0x46, 0x46));
    palette.setColor(QPalette::Mid, QColor(0x2c, 0x2c, 0x2c));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x41, 0x9c, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xa8, 0x7c, 0xff));
    // setColor without a group writes all groups, so the disabled colours have to come after the
    // general ones or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return palette;
}

} // namespace

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

void DesktopAppearance::start() {
    // The screens' short transitions run unless the desktop asks for none.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setEffectEnabled(Qt::UI_General, m_animations);
    if (!m_bus.isConnected())
        return;
    // The slot's variant argument must be a known type before the connection is checked, or the
    // connection is refused and every later change is missed.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing comes before the reads so that a change made while they are under way is not
    // missed. If a signal and a reply bring the same value, apply drops the second.
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                  this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(appearanceNamespace, colorSchemeKey);
    read(appearanceNamespace, contrastKey);
    read(gnomeInterfaceNamespace, animationsKey);
}

void DesktopAppearance::read(const QString& group, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << group << key;
    // Asynchronous: a portal that is slow to start must not hold the window back.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                if (reply.isError())
                    return; // no portal, or a portal without this setting: the palette decides
                apply(key, reply.value().variant());
            });
}

void DesktopAppearance::settingChanged(const QString& group, const QString& key,
                                       const QDBusVariant& value) {
    // apply sees only the key, so the group has to be checked here: a contrast key from another
    // namespace would otherwise change the appearance.
    if ((group == appearanceNamespace && (key == colorSchemeKey || key == contrastKey)) ||
        (group == gnomeInterfaceNamespace && key == animationsKey))
        apply(key, value.variant());
}

void DesktopAppearance::apply(const QString& key, const QVariant& value) {
    if (key == animationsKey) {
        const QVariant on = unwrapped(value);
        // Only a true boolean counts; a number or string is dropped rather than converted, which
        // leaves the effects as they are.
        if (on.userType() != QMetaType::Bool || on.toBool() == m_animations)
            return;
        m_animations = on.toBool();
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::setEffectEnabled(Qt::UI_General, m_animations);
        emit changed();
        return;
    }
    const std::optional<uint> number = asCount(unwrapped(value));
    if (!number)
        return;
    if (key == colorSchemeKey) {
        // 1 prefers dark, 2 prefers light, 0 (and anything newer) states no preference.
        std::optional<bool> dark;
        if (*number == 1)
            dark = true;
        else if (*number == 2)
            dark = false;
        // No preference and light are distinct states: going from 1 to 0 clears the stored true
        // and signals a change, and so does going from 0 to 2, although paletteFor answers both
        // with the standard palette.
        if (dark == m_prefersDark)
            return;
        m_prefersDark = dark;
    } else {
        // start and settingChanged let through three keys, so the one left here is contrast. Any
        // number other than 1 counts as normal contrast.
        const bool high = *number == 1;
        if (high == m_highContrast)
            return;
        m_highContrast = high;
    }
    // The new value is stored before this signal because listeners such as
    // ApplicationPalette::sync read it back from the object.
    emit changed();
}

QPalette DesktopAppearance::paletteFor(std::optional<bool> prefersDark, const QPalette& standard) {
    return prefersDark.value_or(false) ? darkPalette() : standard;
}

// The standard palette must be saved before the first sync, which may replace it with the dark
// one; otherwise there would be nothing to return to. The appearance is held by reference and must
// outlive this object.
ApplicationPalette::ApplicationPalette(DesktopAppearance& appearance, QObject* parent)
    : QObject(parent), m_appearance(appearance), m_standard(QGuiApplication::palette()) {
    connect(&appearance, &DesktopAppearance::changed, this, &ApplicationPalette::sync);
    sync();
}

void ApplicationPalette::sync() {
    QGuiApplication::setPalette(
        DesktopAppearance::paletteFor(m_appearance.prefersDark(), m_standard));
}
