#include "ShownDate.h"

QString ShownDate::text(const QDateTime& moment, const QLocale& locale) {
    const QDateTime local = moment.toLocalTime();
    // The locale's own time formats leave out the seconds or add the zone's name; the seconds
    // tell two versions of one minute apart.
    return locale.toString(local.date(), QLocale::ShortFormat) + u' ' +
           local.time().toString(QStringLiteral("HH:mm:ss"));
}
