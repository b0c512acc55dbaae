/*
 * Appends the application's folder name to the generic data location; creates nothing.
 */
#include "SupportFolder.h"

#include <QStandardPaths>

QString SupportFolder::standard() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zorvel Tamsel Manager");
}
