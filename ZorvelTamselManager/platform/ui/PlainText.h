#pragma once

#include <QString>

class QLabel;
class QWidget;

// Text that comes from users, files or peers (titles, names, paths, messages) is shown as it is:
// never read as markup, never as a mnemonic.
namespace PlainText {

// A label that shows `text` literally.
QLabel* label(const QString& text, QWidget* parent = nullptr);
// A button or action title: "&" doubled so that it is drawn and not taken as a shortcut marker.
QString forButton(const QString& text);
// A tooltip that shows `text` literally even when it looks like markup.
QString tooltip(const QString& text);

} // namespace PlainText
