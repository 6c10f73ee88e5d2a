// DOS dates and times on Windows: local time of the date under that year's
// rule of the zone, fields that name no real moment carried over, dates past
// 2038 and up to 2107; and the stack that the deepest walks need.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/windows/windows_host.h"

namespace {

std::uint16_t dos_date(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
std::uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// The local time that a file time shows under the zone's rule for its year.
SYSTEMTIME local_time_of(const FILETIME &when) {
    SYSTEMTIME utc, local{};
    FileTimeToSystemTime(&when, &utc);
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone);
    SystemTimeToTzSpecificLocalTime(&zone, &utc, &local);
    return local;
}

struct StampCase {
    const char *name;
    std::uint16_t time;
    std::uint16_t date;
    int year, month, day, hour, minute, second; // the local time it shows
};

TEST(WindowsTimes, DosFieldsBecomeTheLocalTimeTheyName) {
    const StampCase cases[] = {
        {"june", dos_time(15, 30, 58), dos_date(2021, 6, 15), 2021, 6, 15, 15, 30, 58},
        {"january", dos_time(15, 30, 58), dos_date(2021, 1, 15), 2021, 1, 15, 15, 30, 58},
        {"epoch", 0, dos_date(1980, 1, 1), 1980, 1, 1, 0, 0, 0},
        {"after_2038", dos_time(3, 14, 8), dos_date(2038, 1, 19), 2038, 1, 19, 3, 14, 8},
        {"year_2100", dos_time(12, 0, 0), dos_date(2100, 3, 1), 2100, 3, 1, 12, 0, 0},
        {"last", 0xBF7D, 0xFF9F, 2107, 12, 31, 23, 59, 58},
        // Fields that name no real moment carry over, as mktime carries them.
        {"february_30", 0, dos_date(2021, 2, 30), 2021, 3, 2, 0, 0, 0},
        {"month_0", 0, dos_date(1995, 0, 1), 1994, 12, 1, 0, 0, 0},
        {"month_13", 0, dos_date(1995, 13, 1), 1996, 1, 1, 0, 0, 0},
        {"day_0", 0, dos_date(2000, 3, 0), 2000, 2, 29, 0, 0, 0},
        {"hour_24", dos_time(24, 0, 0), dos_date(1999, 12, 31), 2000, 1, 1, 0, 0, 0},
        {"minute_60", dos_time(23, 60, 0), dos_date(1999, 12, 31), 2000, 1, 1, 0, 0, 0},
        {"second_62", dos_time(23, 59, 62), dos_date(1999, 12, 31), 2000, 1, 1, 0, 0, 2},
    };
    for (const StampCase &c : cases) {
        SCOPED_TRACE(c.name);
        FILETIME when;
        ASSERT_TRUE(dos_to_file_time(c.time, c.date, when));
        SYSTEMTIME local = local_time_of(when);
        EXPECT_EQ(local.wYear, c.year);
        EXPECT_EQ(local.wMonth, c.month);
        EXPECT_EQ(local.wDay, c.day);
        EXPECT_EQ(local.wHour, c.hour);
        EXPECT_EQ(local.wMinute, c.minute);
        EXPECT_EQ(local.wSecond, c.second);
    }
}

// In a zone with daylight saving, a summer date and a winter date are
// converted each with its own offset, whatever the season today.
TEST(WindowsTimes, EachDateTakesItsOwnDaylightSavingOffset) {
    TIME_ZONE_INFORMATION zone;
    if (!GetTimeZoneInformationForYear(2021, nullptr, &zone) || zone.DaylightBias == 0 ||
        zone.DaylightDate.wMonth == 0) {
        GTEST_SKIP() << "this zone has no daylight saving (the Wine run under "
                        "TZ=Europe/Berlin covers it)";
    }
    FILETIME summer, winter;
    ASSERT_TRUE(dos_to_file_time(dos_time(12, 0, 0), dos_date(2021, 7, 1), summer));
    ASSERT_TRUE(dos_to_file_time(dos_time(12, 0, 0), dos_date(2021, 1, 1), winter));
    auto as_minutes = [](const FILETIME &f) {
        return ((static_cast<std::int64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 600000000;
    };
    // From noon to noon is a whole number of days, less the hour of daylight
    // saving that summer's noon came earlier.
    std::int64_t apart = as_minutes(summer) - as_minutes(winter);
    EXPECT_EQ(apart % 1440, (1440 + zone.DaylightBias) % 1440);
}

// The walk recurses once per directory level; the deepest trees need about
// 1.5 MiB of stack, which voxen.exe reserves in its header.
TEST(WindowsStack, VoxenExeReservesTwoMebibytes) {
    std::FILE *exe = std::fopen(VOXEN_EXE, "rb");
    ASSERT_NE(exe, nullptr) << VOXEN_EXE;
    unsigned char header[4096];
    std::size_t got = std::fread(header, 1, sizeof header, exe);
    std::fclose(exe);
    ASSERT_GT(got, 0x40u);
    std::uint32_t pe = header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 |
                       static_cast<std::uint32_t>(header[0x3F]) << 24;
    ASSERT_LT(pe + 0x70, got);
    ASSERT_EQ(std::string(reinterpret_cast<char *>(header + pe), 4), std::string("PE\0\0", 4));
    const unsigned char *optional = header + pe + 24;
    bool pe32_plus = (optional[0] | optional[1] << 8) == 0x20B;
    // SizeOfStackReserve lies at 72 in both forms of the optional header.
    EXPECT_TRUE(pe32_plus || (optional[0] | optional[1] << 8) == 0x10B);
    const unsigned char *reserve = optional + 72;
    std::uint64_t size = reserve[0] | reserve[1] << 8 | reserve[2] << 16 |
                         static_cast<std::uint64_t>(reserve[3]) << 24;
    EXPECT_GE(size, 2u << 20);
}

} // namespace
