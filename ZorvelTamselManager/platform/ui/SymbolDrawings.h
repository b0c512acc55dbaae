#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QPainter;

// Small icons drawn with the painter where the theme has nothing that fits. Each draws in the
// painter's current pen and brush colour (the caller tints the result) inside a 16 by 16 box, the
// grid of the theme's symbolic icons, so both kinds line up.
namespace SymbolDrawings {

using Drawing = std::function<void(QPainter&)>;

// The names that have a drawing.
QStringList names();

// The drawing for a symbol name, or an empty function when there is none.
Drawing find(const QString& name);

} // namespace SymbolDrawings
