#pragma once

#include "xlsx/NumberFormat.h"

#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

struct CivilDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int weekday = 0; // 0 is Sunday
};

// The calendar day of a serial day number. In the 1900 system day 1 is 1900-01-01 and day 60 is
// the 29th of February 1900, a day that never was but that spreadsheet programs keep for
// compatibility; from day 61 on the dates are true. In the 1904 system day 0 is 1904-01-01.
// Returns nothing outside 0 .. 9999-12-31.
std::optional<CivilDate> serialToDate(long long serial, bool date1904);
// The serial number of a date (the inverse of serialToDate for real dates).
long long dateToSerial(int year, int month, int day, bool date1904);

// An ISO 8601 date-time as stored in cells of type "d"; nothing when it does not parse.
std::optional<double> parseIsoDateTime(std::string_view text, bool date1904);

std::string formatDate(const FormatSection& section, double serial, bool date1904);

} // namespace xlsx
