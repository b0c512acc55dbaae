/*
 * Turns spreadsheet serial day numbers into calendar dates and formatted text, and dates back into
 * serials. Both directions go through a count of days since 1970-01-01, shifted by the epoch of
 * the workbook's 1900 or 1904 system. formatDate first settles precision and clock from the
 * section's tokens, then rounds the serial once and takes the date and time fields from that one
 * rounded total, so they agree with one another.
 */
#include "xlsx/DateFormat.h"

#include <cmath>
#include <cstdio>

namespace xlsx {
namespace {

using Kind = FormatToken::Kind;

constexpr long long kLastSerial1900 = 2958465; // 9999-12-31

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts a leap day at the end; January and February
    // therefore belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted to get the floor. An era is
    // 400 years, or 146097 days.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 days lie between 0000-03-01 and 1970-01-01. For 1970-01-01 itself: era 4, yoe 369,
    // doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days gathered so far, so that dividing by 365 gives a year from 0 to 399
    // even on the last day of an era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long year = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(year + (m <= 2));
}

// Counting from 1899-12-30 makes dates from 1900-03-01 on come out right: that day is 61 days
// later and has serial 61.
const long long kEpoch1899 = daysFromCivil(1899, 12, 30);
const long long kEpoch1904 = daysFromCivil(1904, 1, 1);

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
const char* const kChineseMonths[] = {"一月", "二月", "三月", "四月", "五月",   "六月",
                                      "七月", "八月", "九月", "十月", "十一月", "十二月"};
const char* const kChineseDays[] = {"日", "一", "二", "三", "四", "五", "六"};

std::string twoDigits(long long value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02lld", value);
    return buffer;
}

std::string padded(long long value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}

} // namespace

std::optional<CivilDate> serialToDate(long long serial, bool date1904) {
    CivilDate date;
    if (serial < 0)
        return std::nullopt;
    if (date1904) {
        // 1904-01-01 is serial 1462 in the 1900 system, so the same last day has a number lower by
        // 1462 here.
        if (serial > kLastSerial1900 - 1462)
            return std::nullopt;
        civilFromDays(kEpoch1904 + serial, date.year, date.month, date.day);
        date.weekday = static_cast<int>((serial + 5) % 7);
        return date;
    }
    if (serial > kLastSerial1900)
        return std::nullopt;
    // Day 1 falls on a Sunday here, though 1900-01-01 was a Monday: the extra 29 February shifts
    // the weekdays before it, and they are true again from day 61, a Thursday.
    date.weekday = static_cast<int>((serial + 6) % 7);
    // Day 0 has no calendar date. It keeps month 1, so that looking up a month name still works.
    if (serial == 0) {
        date.year = 1900, date.month = 1, date.day = 0;
    } else if (serial == 60) {
        date.year = 1900, date.month = 2, date.day = 29;
    } else if (serial < 60) {
        civilFromDays(daysFromCivil(1900, 1, 1) + serial - 1, date.year, date.month, date.day);
    } else {
        civilFromDays(kEpoch1899 + serial, date.year, date.month, date.day);
    }
    return date;
}

long long dateToSerial(int year, int month, int day, bool date1904) {
    const long long days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    if (date1904)
        return days - kEpoch1904;
    const long long serial = days - kEpoch1899;
    // Dates before 1900-03-01 sit one day lower, behind the day that never was.
    return serial < 61 ? serial - 1 : serial;
}

std::optional<double> parseIsoDateTime(std::string_view text, bool date1904) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    const std::string copy(text);
    int consumed = 0;
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &consumed) != 3)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    // A date alone leaves the time at zero. In the 1900 system 2024-01-01T12:00:00 gives 45292.5.
    if (static_cast<size_t>(consumed) < copy.size() && copy[static_cast<size_t>(consumed)] == 'T')
        std::sscanf(copy.c_str() + consumed, "T%2d:%2d:%lf", &hour, &minute, &second);
    return static_cast<double>(dateToSerial(year, month, day, date1904)) +
           (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::string formatDate(const FormatSection& section, double serial, bool date1904) {
    int subSecondDigits = 0;
    bool twelveHour = false;
    for (const FormatToken& token : section.tokens) {
        if (token.kind == Kind::SubSecond)
            subSecondDigits = std::max(subSecondDigits, token.count);
        if (token.kind == Kind::AmPm)
            twelveHour = true;
    }
    // Time is rounded to the shown precision: whole seconds, or the shown fraction of one.
    long long unitsPerSecond = 1;
    for (int i = 0; i < subSecondDigits; ++i)
        unitsPerSecond *= 10;
    const long long unitsPerDay = 86400 * unitsPerSecond;
    // Checked before llround, whose result is unspecified for values it cannot hold; serialToDate
    // applies the exact upper limit below.
    if (!std::isfinite(serial) || serial < 0 || serial > 3.0e6)
        return formatGeneral(serial);
    // Rounding the whole serial lets a carry reach the date: 0.999999 at whole seconds is
    // 86399.9136, becomes 86400, and shows as midnight of day 1, not as second 60.
    const long long totalUnits = std::llround(serial * static_cast<double>(unitsPerDay));
    const long long days = totalUnits / unitsPerDay;
    const long long dayUnits = totalUnits % unitsPerDay;
    const long long secondsOfDay = dayUnits / unitsPerSecond;
    const long long fraction = dayUnits % unitsPerSecond;
    const std::optional<CivilDate> date = serialToDate(days, date1904);
    if (!date)
        return formatGeneral(serial);
    const long long hour = secondsOfDay / 3600;
    const long long minute = secondsOfDay / 60 % 60;
    const long long second = secondsOfDay % 60;
    // Elapsed fields count from day 0 rather than within the day: 1.5 has 129600 seconds, so 36
    // hours.
    const long long totalSeconds = totalUnits / unitsPerSecond;

    std::string out;
    for (const FormatToken& token : section.tokens) {
        switch (token.kind) {
        case Kind::Literal:
            out += token.text;
            break;
        case Kind::Year:
            out += token.count <= 2 ? twoDigits(date->year % 100) : padded(date->year, 4);
            break;
        case Kind::Month:
            // Chinese sections write a count of 3 as the number with 月 and longer ones as the full
            // name; the single initial for a count of 5 applies to the other sections.
            if (token.count == 1)
                out += std::to_string(date->month);
            else if (token.count == 2)
                out += twoDigits(date->month);
            else if (section.chinese)
                out += token.count == 3 ? std::to_string(date->month) + "月"
                                        : kChineseMonths[date->month - 1];
            else if (token.count == 3)
                out += std::string(kMonths[date->month - 1]).substr(0, 3);
            else if (token.count == 5)
                out += kMonths[date->month - 1][0];
            else
                out += kMonths[date->month - 1];
            break;
        case Kind::Day:
            if (token.count == 1)
                out += std::to_string(date->day);
            else if (token.count == 2)
                out += twoDigits(date->day);
            else if (section.chinese)
                out += std::string(token.count == 3 ? "周" : "星期") + kChineseDays[date->weekday];
            else if (token.count == 3)
                out += std::string(kDays[date->weekday]).substr(0, 3);
            else
                out += kDays[date->weekday];
            break;
        case Kind::Hour: {
            long long h = hour;
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += token.count >= 2 ? twoDigits(h) : std::to_string(h);
            break;
        }
        case Kind::Minute:
            out += token.count >= 2 ? twoDigits(minute) : std::to_string(minute);
            break;
        case Kind::Second:
            out += token.count >= 2 ? twoDigits(second) : std::to_string(second);
            break;
        case Kind::SubSecond:
            out += '.';
            // The fraction is padded to the longest precision before it is cut: 50 of 1000 becomes
            // 050, so a two-digit token shows 05, not 50.
            out += padded(fraction, subSecondDigits).substr(0, static_cast<size_t>(token.count));
            break;
        case Kind::ElapsedHour:
            out += padded(totalSeconds / 3600, token.count);
            break;
        case Kind::ElapsedMinute:
            out += padded(totalSeconds / 60, token.count);
            break;
        case Kind::ElapsedSecond:
            out += padded(totalSeconds, token.count);
            break;
        case Kind::AmPm: {
            const bool pm = hour >= 12;
            // A marker in neither of these forms is taken as one letter, a separator and one
            // letter, so a/p gives a or p in the case it was written.
            if (token.text == "上午/下午" || (section.chinese && token.text == "AM/PM"))
                out += pm ? "下午" : "上午";
            else if (token.text == "AM/PM")
                out += pm ? "PM" : "AM";
            else
                out += pm ? token.text.substr(2, 1) : token.text.substr(0, 1);
            break;
        }
        default:
            break;
        }
    }
    return out;
}

} // namespace xlsx
