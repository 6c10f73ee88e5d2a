// Time stamps and attributes on Windows: a DOS date and time become the file's
// last write and last access time, and the attribute byte goes to the file,
// both through the handle the copy was written with.
#include <ctime>

#include "platform/windows/windows_host.h"

namespace {

// The local time of a DOS date and time as a real calendar moment: fields
// that name none (month 0, day 0, February 30, 24:00, 60 minutes) carry into
// the next unit, as mktime carries them on POSIX.
bool local_fields(std::uint16_t dos_time, std::uint16_t dos_date, SYSTEMTIME &out) {
    __time64_t as_utc = utc_seconds(dos_local_fields(dos_time, dos_date));
    struct tm t;
    if (_gmtime64_s(&t, &as_utc) != 0) {
        return false;
    }
    out = SYSTEMTIME{};
    out.wYear = static_cast<WORD>(1900 + t.tm_year);
    out.wMonth = static_cast<WORD>(t.tm_mon + 1);
    out.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    out.wDay = static_cast<WORD>(t.tm_mday);
    out.wHour = static_cast<WORD>(t.tm_hour);
    out.wMinute = static_cast<WORD>(t.tm_min);
    out.wSecond = static_cast<WORD>(t.tm_sec);
    return true;
}

} // namespace

// The local time of that date under that year's rule of the time zone:
// LocalFileTimeToFileTime would apply today's daylight saving to every date.
bool dos_to_file_time(std::uint16_t dos_time, std::uint16_t dos_date, FILETIME &out) {
    SYSTEMTIME local;
    TIME_ZONE_INFORMATION zone;
    SYSTEMTIME utc;
    if (!local_fields(dos_time, dos_date, local) ||
        !GetTimeZoneInformationForYear(local.wYear, nullptr, &zone) ||
        !TzSpecificLocalTimeToSystemTime(&zone, &local, &utc)) {
        return false;
    }
    return SystemTimeToFileTime(&utc, &out) != 0;
}

int host_set_file_time(HostStream *stream, std::uint16_t dos_time, std::uint16_t dos_date) {
    FILETIME when;
    if (!dos_to_file_time(dos_time, dos_date, when)) {
        return -1;
    }
    return SetFileTime(win32_handle_of(stream), nullptr, &when, &when) ? 0 : -1;
}

int host_set_dir_time(HostPath given, std::uint16_t dos_time, std::uint16_t dos_date) {
    WidePath path;
    FILETIME when;
    if (!to_wide_path(given, path) || !dos_to_file_time(dos_time, dos_date, when)) {
        return -1;
    }
    HANDLE dir = CreateFileW(path.text, FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) {
        return -1;
    }
    BOOL set = SetFileTime(dir, nullptr, &when, &when);
    CloseHandle(dir);
    return set ? 0 : -1;
}

// The DOS bits that Windows keeps: read-only, hidden, system and archive.
// The volume label and directory bits are no file's, and bits 6 and 7 have
// no meaning there.
DWORD windows_attributes(std::uint8_t attributes) {
    DWORD kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    return kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
}

// Through the handle the copy was written with: the attributes hold once it
// is closed, read-only included.
int host_set_attributes(HostStream *stream, std::uint8_t attributes) {
    FILE_BASIC_INFO info{};
    // Times of 0 stay as they are.
    info.FileAttributes = attributes_before_close(stream, windows_attributes(attributes));
    return SetFileInformationByHandle(win32_handle_of(stream), FileBasicInfo, &info, sizeof info)
               ? 0
               : -1;
}
