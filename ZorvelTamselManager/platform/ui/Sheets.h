#pragma once

class QWidget;

// Whether a sheet (a window-modal dialog) is attached to `window` and showing.
bool hasSheet(const QWidget* window);
