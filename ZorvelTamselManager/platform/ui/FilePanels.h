#pragma once

#include <QString>

class QFileDialog;

// What Qt's own file panel needs beyond its options, so that it reads as the rest of the
// interface. The desktop's own panel, when Qt uses one, is left as the desktop made it.
namespace FilePanels {

// Modification dates in Chinese. Qt writes them in the system's language, whatever the
// application's, and the test session's and many servers' language is English.
void localise(QFileDialog* panel);

// `title` shown inside the panel, above its folders: without a window manager a panel's
// window title is shown nowhere.
void showTitle(QFileDialog* panel, const QString& title);

} // namespace FilePanels
