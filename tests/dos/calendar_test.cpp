// The DOS build's calendar clock counts seconds since 1970 from the DOS
// date and time in 32 bits; every day DOS can hold is checked against the
// host's own conversion.
#include "platform/dos/services/calendar.h"

#include <gtest/gtest.h>

#include <ctime>

namespace voskarin::dos {
namespace {

time_t host_seconds(int year, int month, int day, int hour, int minute, int second) {
    struct tm broken_down {};
    broken_down.tm_year = year - 1900;
    broken_down.tm_mon = month - 1;
    broken_down.tm_mday = day;
    broken_down.tm_hour = hour;
    broken_down.tm_min = minute;
    broken_down.tm_sec = second;
    return timegm(&broken_down);
}

TEST(calendar_test, every_day_from_1980_to_2099_matches_the_host) {
    const time_t first = host_seconds(1980, 1, 1, 0, 0, 0);
    const time_t last = host_seconds(2099, 12, 31, 0, 0, 0);
    for (time_t day = first; day <= last; day += 86400) {
        struct tm date {};
        gmtime_r(&day, &date);
        const date_and_time when{
            uint16_t(date.tm_year + 1900), uint8_t(date.tm_mon + 1), uint8_t(date.tm_mday), 23, 59, 58};
        ASSERT_EQ(seconds_since_1970(when), uint32_t(day + 86398))
            << when.year << "-" << int(when.month) << "-" << int(when.day);
    }
}

}  // namespace
}  // namespace voskarin::dos
