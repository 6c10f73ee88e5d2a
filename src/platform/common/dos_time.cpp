// DOS date and time arithmetic, the same on every host.
#include <cstdint>
#include <ctime>

#include "platform/platform.h"

// Seconds since 1970 of fields read as UTC, carried as timegm and mktime
// carry them: a month outside 0 to 11 moves the year, and days, hours,
// minutes and seconds simply add up. Days from the civil date after Howard
// Hinnant's algorithm, on years that start in March.
std::int64_t utc_seconds(const struct tm &t) {
    std::int64_t year = 1900 + static_cast<std::int64_t>(t.tm_year) + t.tm_mon / 12;
    int month = t.tm_mon % 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    year -= month < 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t year_of_era = year - era * 400;
    std::int64_t day_of_year = (153 * ((month + 10) % 12) + 2) / 5;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    std::int64_t days = era * 146097 + day_of_era - 719468 + (t.tm_mday - 1);
    return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

struct tm dos_local_fields(std::uint16_t dos_time, std::uint16_t dos_date) {
    struct tm when {};
    when.tm_year = 80 + (dos_date >> 9);
    when.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    when.tm_mday = dos_date & 0x1F;
    when.tm_hour = dos_time >> 11;
    when.tm_min = (dos_time >> 5) & 0x3F;
    when.tm_sec = (dos_time & 0x1F) * 2;
    when.tm_isdst = -1;
    return when;
}
