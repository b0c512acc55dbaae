// The one way the interface writes a moment: in the session's locale, to the second.

#include "ShownDate.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <ctime>

namespace {

// Runs with `locale` as the session's locale and puts the old one back.
class SessionLocale {
public:
    explicit SessionLocale(const QLocale& locale) : m_old(QLocale()) {
        QLocale::setDefault(locale);
    }
    ~SessionLocale() { QLocale::setDefault(m_old); }

private:
    QLocale m_old;
};

} // namespace

TEST(ShownDate, WritesTheSessionLocalesDateWithTheTimeToTheSecond) {
    struct Case {
        QLocale session;
        QDateTime moment;
        QString text;
    };
    const QList<Case> cases = {
        {QLocale(QLocale::English, QLocale::UnitedKingdom),
         QDateTime(QDate(2026, 12, 17), QTime(16, 35, 6)), QStringLiteral("17/12/2026 16:35:06")},
        {QLocale(QLocale::Chinese, QLocale::China),
         QDateTime(QDate(2026, 12, 17), QTime(16, 35, 6)), QStringLiteral("2026/12/17 16:35:06")},
        {QLocale(QLocale::German, QLocale::Germany), QDateTime(QDate(2027, 1, 5), QTime(0, 0, 0)),
         QStringLiteral("05.01.27 00:00:00")},
        // An afternoon hour stays on the 24-hour clock, never "PM", and milliseconds are dropped.
        {QLocale(QLocale::English, QLocale::UnitedStates),
         QDateTime(QDate(2026, 3, 9), QTime(21, 4, 3, 999)), QStringLiteral("3/9/26 21:04:03")},
    };
    // The application's own default locale is Chinese; the user's locale still decides.
    const SessionLocale application(QLocale(QLocale::Chinese, QLocale::China));
    for (const Case& c : cases)
        EXPECT_EQ(ShownDate::text(c.moment, c.session), c.text) << c.session.name().toStdString();
}

TEST(ShownDate, WritesAStoredUtcMomentInTheUsersTimeZone) {
    // Eight hours east of UTC, written the POSIX way so no zone database is needed.
    const QByteArray old = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "CST-8");
    tzset();
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    EXPECT_EQ(ShownDate::text(QDateTime(QDate(2026, 12, 17), QTime(8, 35, 6), Qt::UTC), chinese),
              QStringLiteral("2026/12/17 16:35:06"));
    // The evening of the last day in UTC is already the next year there.
    EXPECT_EQ(ShownDate::text(QDateTime(QDate(2026, 12, 31), QTime(20, 0, 0), Qt::UTC), chinese),
              QStringLiteral("2027/1/1 04:00:00"));
    if (had)
        qputenv("TZ", old);
    else
        qunsetenv("TZ");
    tzset();
}
