// The AT-SPI client library brings GLib in; its headers go before any Qt header.
#include <atspi/atspi.h>

#include "ActivationLog.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace {

// Applications come and go all day; only this many of the most recent are remembered.
constexpr std::size_t mostApplications = 64;

struct Activation {
    AtspiAccessible* window = nullptr; // one reference held here
    std::uint64_t order = 0;
};

std::unordered_map<std::string, Activation>& activations() {
    static std::unordered_map<std::string, Activation> byBus;
    return byBus;
}

const char* busNameOf(AtspiAccessible* object) {
    const auto* atspiObject = reinterpret_cast<const AtspiObject*>(object);
    return atspiObject && atspiObject->app ? atspiObject->app->bus_name : nullptr;
}

void forgetOldest() {
    auto& byBus = activations();
    auto oldest = byBus.begin();
    for (auto at = byBus.begin(); at != byBus.end(); ++at) {
        if (at->second.order < oldest->second.order)
            oldest = at;
    }
    if (oldest == byBus.end())
        return;
    g_object_unref(oldest->second.window);
    byBus.erase(oldest);
}

// Only what the event itself carries is read: a call back into the application here could wait
// on our own main thread.
void activated(AtspiEvent* event, void*) {
    static std::uint64_t next = 0;
    const char* bus = event->source ? busNameOf(event->source) : nullptr;
    if (bus && *bus) {
        auto& byBus = activations();
        Activation& entry = byBus[bus];
        if (entry.window)
            g_object_unref(entry.window);
        g_object_ref(event->source);
        entry.window = event->source;
        entry.order = ++next;
        if (byBus.size() > mostApplications)
            forgetOldest();
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

} // namespace

namespace ActivationLog {

void follow() {
    static const bool listening = [] {
        GError* error = nullptr;
        const bool registered = atspi_event_listener_register_from_callback(
            activated, nullptr, nullptr, "window:activate", &error);
        g_clear_error(&error);
        return registered;
    }();
    (void)listening;
}

AtspiAccessible* lastActivated(const char* busName) {
    if (!busName)
        return nullptr;
    const auto found = activations().find(busName);
    if (found == activations().end())
        return nullptr;
    g_object_ref(found->second.window);
    return found->second.window;
}

} // namespace ActivationLog
