/*
 * Drives and inspects another process's user interface over the accessibility bus with libatspi.
 * An instance finds its application by process id on each read, walks the object tree into flat
 * node copies, and the lookups search that fresh list. The static actions work on a node's held
 * object, either through its bus interfaces or through real key and pointer input. Window
 * activations take a separate path: a callback appends them to one process-wide list, which fills
 * only after listening has been started and while events are being dispatched.
 */
#include "AtspiTree.h"

#include <atspi/atspi.h>

#include <QProcess>

#include <optional>

namespace {

// Takes over one reference the caller already holds, without adding its own, so the object must
// not be unreferenced elsewhere. A null object is accepted and gives an empty-valued pointer.
std::shared_ptr<AtspiAccessible> owned(AtspiAccessible* object) {
    return std::shared_ptr<AtspiAccessible>(object, [](AtspiAccessible* o) {
        if (o)
            g_object_unref(o);
    });
}

// Copies the text before freeing it, so callers can pass a libatspi getter's result straight in.
// Null, as from a failed call, becomes a null QString, and g_free accepts null.
QString taken(gchar* text) {
    const QString value = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return value;
}

// The function-local static makes the library start once per process, however many trees are
// built. The timeouts are in milliseconds: 3 seconds for a call, 10 seconds of allowance for an
// application that is starting up.
void ready() {
    static const bool started = [] {
        atspi_init();
        atspi_set_timeout(3000, 10000);
        return true;
    }();
    (void)started;
}

// One list for the whole process, because the event callback is a plain function with no tree to
// store into.
std::vector<AtspiActivation>& heard() {
    static std::vector<AtspiActivation> activations;
    return activations;
}

void activated(AtspiEvent* event, void*) {
    if (event->source) {
        GError* error = nullptr;
        AtspiActivation activation;
        // Only two event names are registered for this callback, so anything other than activate
        // is a deactivate and leaves the window marked as not active.
        activation.active = QByteArray(event->type) == "window:activate";
        activation.pid = atspi_accessible_get_process_id(event->source, &error);
        // GLib expects a null error pointer going into each call, so the error is cleared before
        // the variable is reused. A failed query just leaves its field with the fallback value.
        g_clear_error(&error);
        activation.role = taken(atspi_accessible_get_role_name(event->source, &error));
        g_clear_error(&error);
        activation.name = taken(atspi_accessible_get_name(event->source, &error));
        g_clear_error(&error);
        heard().push_back(activation);
    }
    // The callback owns the event, so it is released on both paths, including when there was no
    // source to record.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

bool showing(AtspiAccessible* object) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (!states)
        return false;
    const bool shown = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    g_object_unref(states);
    return shown;
}

// Appends the object and then its children, giving parent-before-child order. The object passed in
// is not itself tested for showing; the test is made on each child before descending, so one
// hidden child drops its whole subtree. `web` and `hidden` each switch that test off for
// everything below.
void collect(const std::shared_ptr<AtspiAccessible>& object, int depth,
             std::vector<AtspiNode>& nodes, bool web = false, bool hidden = false) {
    // Levels 0 to 60 are read and deeper ones dropped, which bounds the recursion even if a tree
    // refers back to itself.
    if (depth > 60)
        return;
    GError* error = nullptr;
    AtspiNode node;
    node.object = object;
    node.role = taken(atspi_accessible_get_role_name(object.get(), &error));
    g_clear_error(&error);
    node.name = taken(atspi_accessible_get_name(object.get(), &error));
    g_clear_error(&error);
    node.description = taken(atspi_accessible_get_description(object.get(), &error));
    g_clear_error(&error);
    // Only objects with a text interface have text; the interface is a reference of its own. The
    // range 0 to -1 means the whole text.
    if (AtspiText* text = atspi_accessible_get_text_iface(object.get())) {
        node.text = taken(atspi_text_get_text(text, 0, -1, &error));
        g_clear_error(&error);
        g_object_unref(text);
    }
    nodes.push_back(node);
    // A web page's objects do not all carry the showing state; its whole tree counts.
    web = web || node.role == QLatin1String("document web");
    const int count = atspi_accessible_get_child_count(object.get(), &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object.get(), i, &error);
        g_clear_error(&error);
        if (!child)
            continue;
        // Owned before the showing test, so a skipped child is released as well.
        auto held = owned(child);
        if (web || hidden || showing(child))
            collect(held, depth + 1, nodes, web, hidden);
    }
}

} // namespace

AtspiTree::AtspiTree(qint64 pid) : m_pid(pid) {
    ready();
}

std::shared_ptr<AtspiAccessible> AtspiTree::application() {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return {};
    auto held = owned(desktop);
    // libatspi caches what it has read; without clearing, an application that joined or left the
    // bus since the last call could be missed.
    atspi_accessible_clear_cache(desktop);
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
        g_clear_error(&error);
        if (!app)
            continue;
        auto child = owned(app);
        const guint pid = atspi_accessible_get_process_id(app, &error);
        g_clear_error(&error);
        // Widened to the signed 64-bit type of the stored id, so the comparison does not mix
        // signedness. The first match wins, and no match gives an empty pointer.
        if (qint64(pid) == m_pid)
            return child;
    }
    return {};
}

bool AtspiTree::found() {
    return application() != nullptr;
}

std::vector<AtspiNode> AtspiTree::read() {
    std::vector<AtspiNode> nodes;
    const auto app = application();
    if (!app)
        return nodes;
    // Drops cached names, states and children, so repeated reads while polling see the interface
    // change.
    atspi_accessible_clear_cache(app.get());
    collect(app, 0, nodes);
    return nodes;
}

std::vector<AtspiNode> AtspiTree::readAll() {
    std::vector<AtspiNode> nodes;
    const auto app = application();
    if (!app)
        return nodes;
    atspi_accessible_clear_cache(app.get());
    // The last argument lifts the showing test for the entire tree.
    collect(app, 0, nodes, false, true);
    return nodes;
}

std::optional<AtspiNode> AtspiTree::findIf(const std::function<bool(const AtspiNode&)>& test) {
    for (const AtspiNode& node : read()) {
        if (test(node))
            return node;
    }
    return std::nullopt;
}

// An empty role matches any role, but the name is always compared exactly, so an empty name finds
// only unnamed objects.
std::optional<AtspiNode> AtspiTree::find(const QString& role, const QString& name) {
    return findIf([&](const AtspiNode& node) {
        return (role.isEmpty() || node.role == role) && node.name == name;
    });
}

QStringList AtspiTree::words() {
    QStringList all;
    for (const AtspiNode& node : read()) {
        if (!node.name.isEmpty())
            all << node.name;
        if (!node.description.isEmpty())
            all << node.description;
        // A label often reports the same string as name and text. Name "Save" with text "Save"
        // adds one entry; name "Task" with text "Save" adds two. Repeats across different objects
        // stay.
        if (!node.text.isEmpty() && node.text != node.name)
            all << node.text;
    }
    return all;
}

QStringList AtspiTree::labels(const AtspiNode& node) {
    QStringList names;
    GError* error = nullptr;
    GArray* relations = atspi_accessible_get_relation_set(node.object.get(), &error);
    g_clear_error(&error);
    if (!relations)
        return names;
    // The array holds a reference to each relation, and freeing the array releases only its
    // storage. Each relation is therefore unreferenced here, whatever its type.
    for (guint i = 0; i < relations->len; ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY) {
            for (gint t = 0; t < atspi_relation_get_n_targets(relation); ++t) {
                auto target = owned(atspi_relation_get_target(relation, t));
                names << taken(atspi_accessible_get_name(target.get(), &error));
                g_clear_error(&error);
            }
        }
        g_object_unref(relation);
    }
    g_array_free(relations, TRUE);
    return names;
}

// Runs the first action with a known pressing name, ignoring case. With actions "focus", "Click"
// it chooses index 1; with only "toggle" it falls back to index 0; with none it returns false
// without calling anything.
bool AtspiTree::press(const AtspiNode& node) {
    AtspiAction* action = atspi_accessible_get_action_iface(node.object.get());
    if (!action)
        return false;
    GError* error = nullptr;
    const int count = atspi_action_get_n_actions(action, &error);
    g_clear_error(&error);
    int chosen = -1;
    for (int i = 0; i < count && chosen < 0; ++i) {
        const QString name = taken(atspi_action_get_action_name(action, i, &error));
        g_clear_error(&error);
        if (name.compare(QLatin1String("press"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("click"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("activate"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("jump"), Qt::CaseInsensitive) == 0)
            chosen = i;
    }
    if (chosen < 0 && count > 0)
        chosen = 0;
    const bool done = chosen >= 0 && atspi_action_do_action(action, chosen, &error);
    g_clear_error(&error);
    g_object_unref(action);
    return done;
}

bool AtspiTree::editable(const AtspiNode& node) {
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(node.object.get());
    if (editable)
        g_object_unref(editable);
    return editable != nullptr;
}

bool AtspiTree::setText(const AtspiNode& node, const QString& text) {
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(node.object.get());
    if (!editable)
        return false;
    GError* error = nullptr;
    const bool done =
        atspi_editable_text_set_text_contents(editable, text.toUtf8().constData(), &error);
    g_clear_error(&error);
    g_object_unref(editable);
    return done;
}

bool AtspiTree::type(const AtspiNode& node, const QString& text) {
    AtspiComponent* component = atspi_accessible_get_component_iface(node.object.get());
    if (!component)
        return false;
    GError* error = nullptr;
    // Key events go to whatever has the focus, not to a given object, so nothing is typed unless
    // the focus was granted.
    const bool focused = atspi_component_grab_focus(component, &error);
    g_clear_error(&error);
    g_object_unref(component);
    if (!focused)
        return false;
    // Through the display's test extension, as keys: first away with what the field holds.
    constexpr long end = 0xff57, backspace = 0xff08;
    // End puts the cursor after the text so that backspace can remove it. The 64 backspaces clear
    // up to 64 characters, and extra ones do nothing in an empty field. The first failed key stops
    // the rest.
    bool sent = atspi_generate_keyboard_event(end, nullptr, ATSPI_KEY_SYM, &error);
    g_clear_error(&error);
    for (int i = 0; i < 64 && sent; ++i) {
        sent = atspi_generate_keyboard_event(backspace, nullptr, ATSPI_KEY_SYM, &error);
        g_clear_error(&error);
    }
    sent = sent &&
           atspi_generate_keyboard_event(0, text.toUtf8().constData(), ATSPI_KEY_STRING, &error);
    g_clear_error(&error);
    return sent;
}

bool AtspiTree::click(const AtspiNode& node) {
    AtspiComponent* component = atspi_accessible_get_component_iface(node.object.get());
    if (!component)
        return false;
    GError* error = nullptr;
    AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_clear_error(&error);
    g_object_unref(component);
    if (!box)
        return false;
    // The middle is worked out before the box is freed. A box at 100,200 sized 50 by 20 gives
    // 125,210. An object without area has no point to click and is refused.
    const int x = box->x + box->width / 2, y = box->y + box->height / 2;
    const bool sized = box->width > 0 && box->height > 0;
    g_free(box);
    if (!sized)
        return false;
    // Blocks until xdotool ends; a missing program or a failure gives a non-zero result and so
    // false.
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                              QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

bool AtspiTree::keys(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

void AtspiTree::followActivations() {
    // This is static and can be called before any tree exists, so the library is started here too.
    ready();
    // Registered once per process; a second registration would record each event twice.
    static const bool listening = [] {
        bool registered = true;
        for (const char* event : {"window:activate", "window:deactivate"}) {
            GError* error = nullptr;
            // The call stands before `&&`, so the second event is registered even if the first
            // failed.
            registered = atspi_event_listener_register_from_callback(activated, nullptr, nullptr,
                                                                     event, &error) &&
                         registered;
            g_clear_error(&error);
        }
        return registered;
    }();
    (void)listening;
}

const std::vector<AtspiActivation>& AtspiTree::activations() {
    return heard();
}
