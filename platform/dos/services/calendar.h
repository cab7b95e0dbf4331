// The calendar clock from the DOS date and time: seconds since 1 January
// 1970, counted in 32 bits (a real-mode program has no 64-bit division).
// DOS keeps local time and knows no time zone, so the local date and
// time are counted as they stand.
#pragma once

#include <cstdint>

namespace voskarin::dos {

struct date_and_time {
    uint16_t year;   // 1980 to 2099, as DOS gives it
    uint8_t month;   // 1 to 12
    uint8_t day;     // 1 to 31
    uint8_t hour;    // 0 to 23
    uint8_t minute;  // 0 to 59
    uint8_t second;  // 0 to 59
};

// Leap years from year 1 up to and including `year`.
constexpr uint32_t leap_years_through(uint32_t year) { return year / 4 - year / 100 + year / 400; }

constexpr bool is_leap_year(uint32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days of a common year before the first of each month.
inline constexpr uint16_t days_before_month_in_common_year[12] = {0,   31,  59,  90,  120, 151,
                                                                  181, 212, 243, 273, 304, 334};

constexpr uint32_t days_before_month(uint32_t year, uint32_t month) {
    const uint32_t days = days_before_month_in_common_year[(month - 1) % 12];
    return days + (month > 2 && is_leap_year(year) ? 1 : 0);
}

constexpr uint32_t seconds_since_1970(const date_and_time& when) {
    const uint32_t year = when.year;
    const uint32_t days = (year - 1970) * 365 + leap_years_through(year - 1) - leap_years_through(1969) +
                          days_before_month(year, when.month) + (when.day - 1u);
    return ((days * 24 + when.hour) * 60 + when.minute) * 60 + when.second;
}

static_assert(seconds_since_1970({1970, 1, 1, 0, 0, 0}) == 0);
static_assert(seconds_since_1970({2000, 3, 1, 0, 0, 0}) == 951868800);

}  // namespace voskarin::dos
