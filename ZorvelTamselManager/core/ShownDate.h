#pragma once

#include <QDateTime>
#include <QString>

// How the interface writes a moment for the user: the Chinese date with the time to the second,
// in the user's time zone, such as "2026年12月17日 16:35:06". Every screen is in Chinese, so the
// date is too, whatever language the session's locale names; following the session would mix
// "17 Dec 2026" into Chinese rows.
namespace ShownDate {

QString text(const QDateTime& moment);

} // namespace ShownDate
