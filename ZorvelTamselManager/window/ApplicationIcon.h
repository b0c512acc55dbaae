#pragma once

#include <QIcon>
#include <QString>

// The brand mark as the application's icon; the same name the desktop entry and the installed
// icon theme files use, so a launcher and the window show one picture.
namespace ApplicationIcon {

inline const QString name = QStringLiteral("zorvel-tamsel-manager");

QIcon icon();

} // namespace ApplicationIcon
