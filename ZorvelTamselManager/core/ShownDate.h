#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// How the interface writes a moment for the user: the session locale's short date, then the time
// to the second, in the user's time zone ("17/12/2026 16:35:06" in a British session,
// "2026/12/17 16:35:06" in a Chinese one). The date follows the user's own locale settings, as
// the system's other dates do, even though the words around it are Chinese. The application's
// default locale is Chinese for Qt's own texts, so the user's locale is asked for by name.
namespace ShownDate {

QString text(const QDateTime& moment, const QLocale& locale = QLocale::system());

} // namespace ShownDate
