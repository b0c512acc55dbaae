#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

// The screens name their icons by symbol name ("folder", "arrow.up", …). Each name maps to a
// symbolic icon of the Adwaita theme, or to a small drawing of our own where Adwaita has none
// that fits; either way the icon is drawn in one colour, the one the caller passes (usually the
// text colour), and dimmed when disabled.
namespace Symbols {

// Every symbol name the screens use.
QStringList names();
bool has(const QString& name);

// The symbol in `colour`; a null icon for a name that is not in the table.
QIcon icon(const QString& name, const QColor& colour);

} // namespace Symbols
