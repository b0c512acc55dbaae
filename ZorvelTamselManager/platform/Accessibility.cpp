// The AT-SPI client library brings GLib in; its headers go before any Qt header.
#include <atspi/atspi.h>

#include "Accessibility.h"

#include "ActivationLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>

#include <algorithm>

#include <unistd.h>

namespace {

// Each call into another application waits at most this long.
constexpr int busTimeoutMs = 400;
// Each status call blocks its caller for up to this long. enable() makes up to three of them, so
// it can take about six seconds when the service does not answer.
constexpr int statusTimeoutMs = 2000;
// A chain of parents longer than this is not a real tree.
constexpr int deepestAncestor = 200;

const QString statusService = QStringLiteral("org.a11y.Bus");
const QString statusPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The setup runs once, on the first call, through the function-local static. atspi_init() has to
// come before the other AT-SPI calls, so the public entry points that fetch the desktop call this
// first.
void ready() {
    static const bool started = [] {
        atspi_init();
        // No grace period for freshly started applications either: every call is bounded.
        atspi_set_timeout(busTimeoutMs, -1);
        // From now on every application's window activations are heard of, so a target's own
        // focused window is known while ours has the focus.
        ActivationLog::follow();
        return true;
    }();
    (void)started;
}

// Takes ownership of a string the library allocated and frees it after copying. Null becomes a
// null QString, and g_free() accepts null as well.
QString taken(gchar* text) {
    const QString value = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return value;
}

// Calls `read(&error)` and drops whatever error it reported: a failed read is an empty value.
template <typename Read> auto quietly(Read&& read) {
    // GLib expects the error pointer to be null before a call. After a failure the callers see the
    // library's fallback value, so they check for null pointers and treat counts of zero or less
    // as nothing to read.
    GError* error = nullptr;
    auto value = read(&error);
    g_clear_error(&error);
    return value;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (!states)
        return false;
    // The state set comes with a reference of its own, which has to be released once the answer is
    // taken.
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

AtspiRole roleOf(AtspiAccessible* object) {
    return quietly([object](GError** error) { return atspi_accessible_get_role(object, error); });
}

bool isWindowRole(AtspiRole role) {
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG;
}

qint64 processOf(AtspiAccessible* object) {
    return quietly(
        [object](GError** error) { return atspi_accessible_get_process_id(object, error); });
}

QString executableOf(qint64 pid) {
    const QFileInfo link(QStringLiteral("/proc/%1/exe").arg(pid));
    // The link names the program file a process runs, so "/usr/bin/gedit" gives "gedit". It cannot
    // be read once the process has ended or when access is denied, and the name is then empty.
    const QString target = link.symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

QString ownExecutable() {
    static const QString own = executableOf(getpid());
    return own;
}

QVariant statusProperty() {
    QDBusMessage call = QDBusMessage::createMethodCall(statusService, statusPath,
                                                       propertiesInterface, QStringLiteral("Get"));
    call << statusInterface << QStringLiteral("IsEnabled");
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, statusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its result in a D-Bus variant, which must be unwrapped before the type
    // can be checked. A failed call has already returned an invalid QVariant, which enabled()
    // reads as off.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

} // namespace

// ---- AccessibleElement

AccessibleElement::AccessibleElement(AtspiAccessible* owned)
    : m_object(owned, [](AtspiAccessible* object) {
          if (object)
              g_object_unref(object);
      }) {
    if (!owned)
        m_object.reset();
}

QString AccessibleElement::role() const {
    if (!m_object)
        return {};
    const QString busRole = taken(quietly(
        [this](GError** error) { return atspi_accessible_get_role_name(m_object.get(), error); }));
    // One bus role, "text", covers single-line and multi-line fields, so the state decides between
    // them. The state is asked for only with that role, which spares other elements a further bus
    // call.
    return Accessibility::mappedRole(busRole, busRole == QLatin1StringView("text") &&
                                                  hasState(m_object.get(), ATSPI_STATE_MULTI_LINE));
}

// text(), press() and setText() all refuse when this is true, so a password field is neither read
// nor operated through them. Its role, name and description stay readable.
bool AccessibleElement::secure() const {
    return m_object && roleOf(m_object.get()) == ATSPI_ROLE_PASSWORD_TEXT;
}

QString AccessibleElement::name() const {
    if (!m_object)
        return {};
    return taken(quietly(
        [this](GError** error) { return atspi_accessible_get_name(m_object.get(), error); }));
}

QString AccessibleElement::description() const {
    if (!m_object)
        return {};
    return taken(quietly([this](GError** error) {
        return atspi_accessible_get_description(m_object.get(), error);
    }));
}

QString AccessibleElement::text(int limit) const {
    if (!m_object || secure())
        return {};
    AtspiText* text = atspi_accessible_get_text_iface(m_object.get());
    if (!text)
        return {};
    // Asking past the end gets nothing at all from some toolkits: ask for what is there.
    const int length =
        quietly([text](GError** error) { return atspi_text_get_character_count(text, error); });
    // With 50 characters and a limit of 200 this asks for 50; with 500 it asks for 200. An empty
    // field or a failed count skips the read.
    const int end = std::min(length, limit);
    const QString value = end <= 0 ? QString() : taken(quietly([text, end](GError** error) {
        return atspi_text_get_text(text, 0, end, error);
    }));
    g_object_unref(text);
    // The bus counts characters while QString counts UTF-16 units: ten emoji arrive as 20 units.
    // The cut holds the result to `limit` units.
    return value.left(limit);
}

QList<AccessibleElement> AccessibleElement::children(int limit) const {
    QList<AccessibleElement> children;
    if (!m_object || limit <= 0)
        return children;
    const int count = quietly(
        [this](GError** error) { return atspi_accessible_get_child_count(m_object.get(), error); });
    // The limit counts the children kept, not the indexes tried. With a limit of 3 and index 1
    // unreadable, the result holds indexes 0, 2 and 3.
    for (int i = 0; i < count && children.size() < limit; ++i) {
        AtspiAccessible* child = quietly([this, i](GError** error) {
            return atspi_accessible_get_child_at_index(m_object.get(), i, error);
        });
        if (child)
            children.append(AccessibleElement(child));
    }
    return children;
}

// Climbs from the parent, so an element that is itself a window does not return itself: a dialog
// placed under a frame gives that frame. The result is empty when the chain breaks, reaches the
// application or is too long.
AccessibleElement AccessibleElement::window() const {
    if (!m_object)
        return {};
    AccessibleElement at = *this;
    for (int depth = 0; depth < deepestAncestor; ++depth) {
        AtspiAccessible* parent = quietly([&at](GError** error) {
            return atspi_accessible_get_parent(at.m_object.get(), error);
        });
        if (!parent)
            return {};
        // The new element takes over the reference the library returned. The assignment also lets
        // go of the previous step, so the parent has to be fetched before it.
        at = AccessibleElement(parent);
        const AtspiRole role = roleOf(at.m_object.get());
        if (isWindowRole(role))
            return at;
        // Windows sit below the application in the tree, so nothing above this point can be the
        // element's window.
        if (role == ATSPI_ROLE_APPLICATION || role == ATSPI_ROLE_DESKTOP_FRAME)
            return {};
    }
    return {};
}

bool AccessibleElement::press() const {
    if (!m_object || secure())
        return false;
    AtspiAction* action = atspi_accessible_get_action_iface(m_object.get());
    if (!action)
        return false;
    bool done = false;
    const int count =
        quietly([action](GError** error) { return atspi_action_get_n_actions(action, error); });
    for (int i = 0; i < count; ++i) {
        const QString name = taken(quietly([action, i](GError** error) {
            return atspi_action_get_action_name(action, i, error);
        }));
        // Toolkits name the same action differently. The first match is the only one performed:
        // for "menu", "click", "activate" it is index 1, and the loop ends even if that action
        // fails, so one call never presses twice.
        if (name.compare(QLatin1StringView("press"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1StringView("click"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1StringView("activate"), Qt::CaseInsensitive) == 0) {
            done = quietly(
                [action, i](GError** error) { return atspi_action_do_action(action, i, error); });
            break;
        }
    }
    g_object_unref(action);
    return done;
}

bool AccessibleElement::setText(const QString& text) const {
    if (!m_object || secure())
        return false;
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(m_object.get());
    if (!editable)
        return false;
    // The bytes need a name of their own, because constData() points into them and they must live
    // until the call returns. The call replaces the field's whole content.
    const QByteArray utf8 = text.toUtf8();
    const bool done = quietly([editable, &utf8](GError** error) {
        return atspi_editable_text_set_text_contents(editable, utf8.constData(), error);
    });
    g_object_unref(editable);
    return done;
}

void AccessibleElement::clearCache() const {
    if (m_object)
        atspi_accessible_clear_cache(m_object.get());
}

bool AccessibleElement::operator==(const AccessibleElement& other) const {
    // Two empty elements are equal, and an empty one never equals a real one.
    if (!m_object || !other.m_object)
        return !m_object && !other.m_object;
    // The library's structure begins with its AtspiObject parent, which makes this cast valid. Bus
    // name and object path together identify an element, as a path alone can occur in several
    // applications. If either is missing, the elements count as different.
    const auto* mine = reinterpret_cast<const AtspiObject*>(m_object.get());
    const auto* theirs = reinterpret_cast<const AtspiObject*>(other.m_object.get());
    if (!mine->app || !theirs->app || !mine->app->bus_name || !theirs->app->bus_name ||
        !mine->path || !theirs->path)
        return false;
    return qstrcmp(mine->app->bus_name, theirs->app->bus_name) == 0 &&
           qstrcmp(mine->path, theirs->path) == 0;
}

// ---- Accessibility

bool Accessibility::enabled() {
    const QVariant value = statusProperty();
    // Only a real boolean counts. A missing reply or a value of another type reads as disabled.
    return value.metaType().id() == QMetaType::Bool && value.toBool();
}

bool Accessibility::enable() {
    if (enabled())
        return true;
    QDBusMessage call = QDBusMessage::createMethodCall(statusService, statusPath,
                                                       propertiesInterface, QStringLiteral("Set"));
    call << statusInterface << QStringLiteral("IsEnabled")
         << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(call, QDBus::Block, statusTimeoutMs);
    // The state is read again rather than taken from the reply to Set, so true means the service
    // now reports itself enabled.
    return enabled();
}

// Lists the other applications that have a window. The tests run from process id to executable to
// windows, so an entry that is ruled out early costs no walk through its children.
QList<DesktopApplication> Accessibility::applications() {
    QList<DesktopApplication> found;
    if (!enabled())
        return found;
    ready();
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return found;
    const qint64 own = getpid();
    const int count = quietly(
        [desktop](GError** error) { return atspi_accessible_get_child_count(desktop, error); });
    for (int i = 0; i < count; ++i) {
        AccessibleElement app(quietly([desktop, i](GError** error) {
            return atspi_accessible_get_child_at_index(desktop, i, error);
        }));
        if (app.isNull())
            continue;
        // Asked of the bus daemon, not of the application: safe for our own process too.
        const qint64 pid = processOf(app.m_object.get());
        if (pid <= 0 || pid == own)
            continue;
        // Another running copy of this program has a different process id, so the executable name
        // is compared too.
        const QString executable = executableOf(pid);
        // An application whose program cannot be told apart cannot be watched for quitting.
        if (executable.isEmpty() || executable == ownExecutable())
            continue;
        // Cached children could hide a window opened since the last listing, so the cache is
        // dropped before they are read.
        app.clearCache();
        bool hasWindow = false;
        for (const AccessibleElement& child : app.children(INT_MAX)) {
            if (isWindowRole(roleOf(child.m_object.get()))) {
                hasWindow = true;
                break;
            }
        }
        if (!hasWindow)
            continue;
        const QString name = app.name();
        // An empty name is stored as no name, so the receiver can tell the two cases apart without
        // testing for an empty string.
        found.append({pid, executable, name.isEmpty() ? std::nullopt : std::optional(name)});
    }
    g_object_unref(desktop);
    return found;
}

AccessibleElement Accessibility::application(const DesktopApplication& wanted) {
    // The entry may be older than the process it names. Checking the executable again keeps a
    // process id that now belongs to another program from being matched.
    if (wanted.pid <= 0 || wanted.pid == getpid() || !runs(wanted.pid, wanted.executable))
        return {};
    ready();
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return {};
    AccessibleElement match;
    const int count = quietly(
        [desktop](GError** error) { return atspi_accessible_get_child_count(desktop, error); });
    // The loop ends at the first match. If the process is running but is not on the accessibility
    // bus, the result stays empty.
    for (int i = 0; i < count && match.isNull(); ++i) {
        AccessibleElement app(quietly([desktop, i](GError** error) {
            return atspi_accessible_get_child_at_index(desktop, i, error);
        }));
        if (!app.isNull() && processOf(app.m_object.get()) == wanted.pid)
            match = app;
    }
    g_object_unref(desktop);
    return match;
}

void Accessibility::followWindowActivations() {
    // While accessibility is off nothing is started here, and the following begins with a later
    // call that reaches ready().
    if (enabled())
        ready();
}

// Chooses in three steps: the window last activated, if it is still showing; else the first one
// marked active; else the first showing frame. With A marked active and B last activated and
// showing, B is returned whichever comes first.
AccessibleElement Accessibility::activeWindow(const AccessibleElement& application) {
    if (application.isNull())
        return {};
    // Which window is active changes without the bus client hearing of it.
    application.clearCache();
    const auto* app = reinterpret_cast<const AtspiObject*>(application.m_object.get())->app;
    const AccessibleElement lastActivated(
        ActivationLog::lastActivated(app ? app->bus_name : nullptr));
    // These two are only remembered during the loop, since a later child may still prove to be the
    // last activated window, which outranks both.
    AccessibleElement activeNow;
    AccessibleElement showingFrame;
    for (const AccessibleElement& child : application.children(INT_MAX)) {
        AtspiAccessible* object = child.m_object.get();
        const AtspiRole role = roleOf(object);
        if (!isWindowRole(role))
            continue;
        const bool showing = hasState(object, ATSPI_STATE_SHOWING);
        // Still one of its windows and still shown: the window the user last looked at there.
        if (showing && !lastActivated.isNull() && child == lastActivated)
            return child;
        // Activated before activations were followed.
        if (activeNow.isNull() && hasState(object, ATSPI_STATE_ACTIVE))
            activeNow = child;
        // Dialogs and plain windows do not serve as this last resort; only a frame does.
        if (showingFrame.isNull() && role == ATSPI_ROLE_FRAME && showing)
            showingFrame = child;
    }
    return activeNow.isNull() ? showingFrame : activeNow;
}

// The test for an empty name matters because an ended process also yields an empty executable, and
// the two would otherwise compare equal.
bool Accessibility::runs(qint64 pid, const QString& executable) {
    // A reused process id runs another program: that is not the same application any more.
    return pid > 0 && !executable.isEmpty() && executableOf(pid) == executable;
}

// Translates bus role names into the role names macOS accessibility uses. The comparison is exact,
// and a role without a counterpart here passes through unchanged, so "slider" stays "slider".
QString Accessibility::mappedRole(const QString& busRole, bool multiLine) {
    if (busRole == QLatin1StringView("push button"))
        return QStringLiteral("AXButton");
    if (busRole == QLatin1StringView("text"))
        return multiLine ? QStringLiteral("AXTextArea") : QStringLiteral("AXTextField");
    if (busRole == QLatin1StringView("frame") || busRole == QLatin1StringView("window") ||
        busRole == QLatin1StringView("dialog"))
        return QStringLiteral("AXWindow");
    if (busRole == QLatin1StringView("check box"))
        return QStringLiteral("AXCheckBox");
    if (busRole == QLatin1StringView("link"))
        return QStringLiteral("AXLink");
    if (busRole == QLatin1StringView("combo box"))
        return QStringLiteral("AXComboBox");
    return busRole;
}
