#include "WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> Owned<Reply> owned(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The server's present time: the stamp of a property change on a window of this connection's own.
xcb_timestamp_t serverTime(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_window_t probe = xcb_generate_id(connection);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                        8, 0, nullptr);
    xcb_flush(connection);
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool changed = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (changed)
            now = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (changed)
            break;
    }
    xcb_destroy_window(connection, probe);
    return now;
}

// Whether a window manager runs that takes activation requests: it names its own check window on
// the root, that window still exists, and it lists the request among those it supports.
bool managerActivates(xcb_connection_t* connection, xcb_window_t root) {
    const auto check = owned(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, atom(connection, "_NET_SUPPORTING_WM_CHECK"),
                         XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!check || xcb_get_property_value_length(check.get()) != sizeof(xcb_window_t))
        return false;
    const xcb_window_t manager = *static_cast<xcb_window_t*>(xcb_get_property_value(check.get()));
    if (!owned(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, manager), nullptr)))
        return false;
    const xcb_atom_t request = atom(connection, "_NET_ACTIVE_WINDOW");
    const auto supported = owned(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0,
                         4096),
        nullptr));
    if (!supported)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    const int count = xcb_get_property_value_length(supported.get()) / int(sizeof(xcb_atom_t));
    for (int at = 0; at < count; ++at) {
        if (atoms[at] == request)
            return true;
    }
    return false;
}

// On a connection of its own: Qt's reads every event of the application's, and the time probe
// must see its one event.
bool activateOnX11(xcb_window_t window) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    const auto disconnect =
        std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>(connection, &xcb_disconnect);
    if (xcb_connection_has_error(connection))
        return false;
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; screen.rem && screenNumber > 0; --screenNumber)
        xcb_screen_next(&screen);
    if (!screen.rem)
        return false;
    const xcb_window_t root = screen.data->root;
    const xcb_timestamp_t now = serverTime(connection, root);
    if (managerActivates(connection, root)) {
        // The window manager's request: from an application, at the present time.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom(connection, "_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 1;
        message.data.data32[1] = now;
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, now);
    }
    // A round trip, so the server has acted on both before the connection goes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return true;
}

} // namespace

namespace WindowActivation {

void activate(QWidget* window) {
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window->isVisible() &&
        activateOnX11(xcb_window_t(window->winId())))
        return;
    window->activateWindow();
}

} // namespace WindowActivation
