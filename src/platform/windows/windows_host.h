// What the files of the Windows host share among themselves: code page 932
// and UTF-16 at the host boundary, DOS path text as wide Win32 paths, and the
// open streams. Nothing outside src/platform/windows includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <windows.h>

// The shared half's list: spans, the console's buffer, the read cache.
#include "platform/common/host_common.h"
#include "platform/platform.h"
#include "text/text.h"

// A wide Win32 path: room for the longest path text the core hands over
// (PATH_TEXT_CAPACITY bytes) in its "\\?\" form, resolved in the current
// directory.
constexpr std::size_t WIDE_PATH_SIZE = 8192;
// What NTFS and FAT allow in one name, in UTF-16 units.
constexpr std::size_t WINDOWS_NAME_MAX = 255;

struct WidePath {
    wchar_t text[WIDE_PATH_SIZE];
    // The last component was given another form: Windows cannot hold it.
    bool changed;
};

// A path as platform.h hands it over to a Win32 path: its first typed bytes
// are what the user typed (UTF-8, the host's own text), taken as they
// are; the rest are names from the image (code page 932), each given the
// form Windows can hold. False when it does not fit.
bool to_wide_path(HostPath given, WidePath &out);
// The same, as given: relative paths stay relative, none takes the "\\?\"
// form. What the host's limits are counted on.
bool to_wide_text(HostPath given, WidePath &out);

// One path component (no separator) in the form Windows can hold, written to
// out (NUL-terminated); the number of wide characters, or 0 when it does not
// fit. *changed tells whether anything was changed.
std::size_t windows_name(const unsigned char *name, std::size_t length, wchar_t *out,
                         std::size_t out_size, bool *changed);

// Code page 932 text of one character (1 or 2 bytes) to its UTF-16 unit, or
// false when it has no Unicode form.
bool cp932_char_to_wide(const unsigned char *bytes, std::size_t length, wchar_t *out);

// The Win32 handle an open stream reads or writes through.
HANDLE win32_handle_of(HostStream *stream);
// The attributes a stream's file is given before it is closed: a "wb" file
// keeps its read-only bit back for after it is moved into place.
DWORD attributes_before_close(HostStream *stream, DWORD attributes);
// True when a directory of the path below its typed part is a link (a
// reparse point: a symbolic link or a junction): nothing is written or
// created through one, as the POSIX host refuses to.
bool reaches_through_link(HostPath given);

// The warning line for an entry written under another name.
void warn_name_changed(HostPath given);

// A DOS time and date as the UTC file time of that local time; false when
// Windows cannot convert it.
bool dos_to_file_time(std::uint16_t dos_time, std::uint16_t dos_date, FILETIME &out);

// The attribute bits that SetFileAttributesW is given for a DOS byte.
DWORD windows_attributes(std::uint8_t attributes);
