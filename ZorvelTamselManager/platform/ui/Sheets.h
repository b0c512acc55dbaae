#pragma once

class QWidget;

// Whether a sheet (a window-modal dialog) is attached to `window` and showing.
bool hasSheet(const QWidget* window);

// Places `sheet` over the middle of the window it belongs to. A window manager would do it for a
// dialog; without one (or with one that places dialogs at the pointer) it lands anywhere.
void centreOnWindow(QWidget* sheet);
