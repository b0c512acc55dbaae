// The forms the stored files share: dates since 2001, canonical UUIDs, JSON strings.

#include "CanonicalUuid.h"
#include "JsonText.h"
#include "ReferenceDate.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

// A negative number counts back from the start of 2001, so -0.5 is 23:59:59.500 on the last day of
// 2000. For the 2026 date, 9481 whole days make 819,158,400 seconds, and 11:30:15.250 adds
// 41,415.25.
TEST(ReferenceDate, CountsSecondsFrom2001WithTheirFraction) {
    EXPECT_EQ(ReferenceDate::date(0), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(ReferenceDate::date(-0.5),
              QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 500), Qt::UTC));
    const QDateTime date(QDate(2026, 12, 17), QTime(11, 30, 15, 250), Qt::UTC);
    EXPECT_DOUBLE_EQ(ReferenceDate::seconds(date), 819'199'815.25);
    EXPECT_EQ(ReferenceDate::date(ReferenceDate::seconds(date)), date);
}

// The limit lies between 9.0e12 and 9.1e12 seconds on both sides of zero. NaN needs its own case
// because every ordered comparison with it is false, so a check that only rejects values beyond a
// bound would let it through.
TEST(ReferenceDate, RefusesNumbersNoDateCanBe) {
    EXPECT_TRUE(ReferenceDate::date(9.0e12));
    EXPECT_TRUE(ReferenceDate::date(-9.0e12));
    for (const double seconds : {9.1e12, -9.1e12, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(), 1e300})
        EXPECT_FALSE(ReferenceDate::date(seconds)) << seconds;
}

TEST(CanonicalUuid, TakesOnlyTheThirtySixCharacterForm) {
    const QString upper = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(CanonicalUuid::parse(upper), QUuid::fromString(upper));
    EXPECT_EQ(CanonicalUuid::parse(upper.toLower()), QUuid::fromString(upper));
    // QUuid's own parser accepts the braced form, so handing the text straight to it would not be
    // strict enough. The others lack hyphens, are one character short, end in a space, hold a
    // non-hex G, or are empty.
    for (const QString& text :
         {QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
          QStringLiteral("6F9619FF8B86D011B42D00C04FC964FF"),
          QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964F"),
          QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF "),
          QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FG"), QString()}) {
        EXPECT_FALSE(CanonicalUuid::matches(text)) << text.toStdString();
        EXPECT_FALSE(CanonicalUuid::parse(text)) << text.toStdString();
    }
}

TEST(JsonText, EscapesWhatJsonRequiresAndReadsBackUnchanged) {
    // JSON requires escapes only for the quote, the backslash and characters below 0x20. So 0x7f,
    // the slash and "<" stay as they are, Chinese is written as plain UTF-8, and a null string
    // becomes a pair of quotes.
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("say \"hi\" \\ now"), R"("say \"hi\" \\ now")"},
        {QStringLiteral("a\nb\tc\rd\be\ff"), R"("a\nb\tc\rd\be\ff")"},
        {QString(QChar(1)) + QChar(0x1f) + QChar(0x7f), "\"\\u0001\\u001f\x7f\""},
        {QStringLiteral("中文 / <b>"), "\"\xE4\xB8\xAD\xE6\x96\x87 / <b>\""},
        {QString(), "\"\""},
    };
    for (const auto& [text, expected] : cases) {
        QByteArray out;
        JsonText::appendString(out, text);
        EXPECT_EQ(out, expected);
    }

    // Every character below 0x80 and a few beyond survive a round trip through a JSON reader.
    QString all;
    // Starts at zero, so a NUL inside the text must be escaped and must not end it.
    for (char16_t c = 0; c < 0x80; ++c)
        all.append(QChar(c));
    all += QStringLiteral("é中😀");
    // The array gives the reader a top level it accepts, and shows that appendString adds to what
    // the buffer already holds.
    QByteArray array("[");
    JsonText::appendString(array, all);
    array.append(']');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(array, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(document.array().at(0).toString(), all);
}
