#pragma once

class QWidget;

// Whether a sheet (a window-modal dialog) is attached to `window` and showing.
bool hasSheet(const QWidget* window);

// Keeps `sheet` over the middle of the window it belongs to each time it is shown. A window
// manager would place a dialog; without one (or with one that places dialogs at the pointer) it
// lands anywhere. The sheet is placed when it shows and again as it takes its final size (a
// message box fits its text, a layout settles), never once the user could have moved it. Call
// before the sheet is first shown; calling again changes nothing.
void centreOnWindow(QWidget* sheet);
