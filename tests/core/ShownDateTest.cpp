// The one way the interface writes a moment, whatever locale the session names.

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

TEST(ShownDate, WritesTheChineseDateWithSecondsUnderAnySessionLocale) {
    struct Case {
        QDateTime moment;
        QString text;
    };
    const QList<Case> cases = {
        {QDateTime(QDate(2026, 12, 17), QTime(16, 35, 6)),
         QStringLiteral("2026年12月17日 16:35:06")},
        // Month and day without a leading zero, hours with one; the day's first second.
        {QDateTime(QDate(2027, 1, 5), QTime(0, 0, 0)), QStringLiteral("2027年1月5日 00:00:00")},
        {QDateTime(QDate(2026, 3, 9), QTime(9, 4, 3, 999)),
         QStringLiteral("2026年3月9日 09:04:03")},
        // An afternoon hour stays on the 24-hour clock, never "PM".
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)),
         QStringLiteral("2026年12月31日 23:59:59")},
    };
    for (const QLocale& session :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c(),
          QLocale(QLocale::English, QLocale::UnitedKingdom),
          QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Chinese, QLocale::China)}) {
        const SessionLocale scope(session);
        for (const Case& c : cases)
            EXPECT_EQ(ShownDate::text(c.moment), c.text) << session.name().toStdString();
    }
}

TEST(ShownDate, WritesAStoredUtcMomentInTheUsersTimeZone) {
    // Eight hours east of UTC, written the POSIX way so no zone database is needed.
    const QByteArray old = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "CST-8");
    tzset();
    EXPECT_EQ(ShownDate::text(QDateTime(QDate(2026, 12, 17), QTime(8, 35, 6), Qt::UTC)),
              QStringLiteral("2026年12月17日 16:35:06"));
    // The evening of the last day in UTC is already the next year there.
    EXPECT_EQ(ShownDate::text(QDateTime(QDate(2026, 12, 31), QTime(20, 0, 0), Qt::UTC)),
              QStringLiteral("2027年1月1日 04:00:00"));
    if (had)
        qputenv("TZ", old);
    else
        qunsetenv("TZ");
    tzset();
}
