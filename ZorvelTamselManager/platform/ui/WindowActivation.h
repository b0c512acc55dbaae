#pragma once

class QWidget;

// Gives a window of this application the keyboard at another program's request, as the desktop
// would after a click in its task bar.
//
// Qt stamps an activation request with the time of the last event this application saw. Asked
// from outside, after the user has worked in another window, that time lies before the user's last
// action there: a window manager then only marks the window as wanting attention, and without one
// the X server ignores the focus change. On X11 the request is stamped with the server's present
// time instead; elsewhere Qt's own request is made.
namespace WindowActivation {

void activate(QWidget* window);

} // namespace WindowActivation
