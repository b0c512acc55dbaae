#include "ShownDate.h"

QString ShownDate::text(const QDateTime& moment) {
    // Digits only: QDateTime's own patterns need no locale for them, so no setting can change
    // the result.
    return moment.toLocalTime().toString(QStringLiteral("yyyy年M月d日 HH:mm:ss"));
}
