#pragma once

typedef struct _AtspiAccessible AtspiAccessible;

// The window each application on the accessibility bus activated last, heard from the bus's
// "window:activate" events: the per-application focused window of the desktop, which the
// applications' own state cannot tell once another application (ours) has the focus. Events
// arrive through the GLib main loop, which Qt's event loop runs on the main thread; main thread
// only. The bus client must be set up first (Accessibility's own start).
namespace ActivationLog {

// Starts listening, once per process; later calls do nothing.
void follow();

// The window that the application on the bus connection `busName` activated last, with a
// reference of its own for the caller; null when none was heard of. Whether it still exists and
// shows is the caller's question.
AtspiAccessible* lastActivated(const char* busName);

} // namespace ActivationLog
