// Long file names: the slots (entries of attribute 0x0F) that Windows 95 and
// later, and Linux, write in front of an 8.3 entry, read as careful readers
// read them, and the forms a long name takes on the console and as a host
// file name. Also the lower-case flags that Windows NT and Linux set in byte
// 12 of an 8.3 entry instead of writing slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/records.h"

inline constexpr std::uint8_t ATTR_LONG_NAME = 0x0F;
inline constexpr std::uint8_t SLOT_FIRST_MARK = 0x40; // on the first slot of a set
inline constexpr int SLOT_COUNT_MAX = 20;
inline constexpr int SLOT_UNITS = 13;
inline constexpr std::size_t LONG_NAME_UNITS_MAX = 255;
// Byte 12 of an 8.3 entry: the base name and the extension are lower case.
inline constexpr std::uint8_t LOWER_CASE_BASE = 0x08;
inline constexpr std::uint8_t LOWER_CASE_EXT = 0x10;

// At most three bytes of UTF-8 per UTF-16 unit (a pair's four bytes are
// two units).
inline constexpr std::size_t LONG_NAME_UTF8_SIZE = LONG_NAME_UNITS_MAX * 3 + 1;

// The slots met since the last 8.3 entry of the directory being walked. The
// slots of a set come last part first: the one marked 0x40 carries the
// count and the name's last units, the one numbered 1 its first units.
struct LongNameSlots {
    std::uint16_t units[SLOT_COUNT_MAX * SLOT_UNITS];
    std::uint8_t count;    // slots the first one announced; 0 while no set is open
    std::uint8_t next;     // the number the next slot must carry; 0 once slot 1 came
    std::uint8_t checksum; // the checksum every slot of the set carries
    bool broken;           // a slot broke a rule: the set names no entry
};

// A long name ready for use: the UTF-16 units and their number (0: none).
struct LongName {
    std::uint16_t units[LONG_NAME_UNITS_MAX];
    std::size_t length;
};

bool is_long_name_slot(const DirEntry &entry);
// The checksum of the 11 name bytes as stored (a 0x05 first byte included).
std::uint8_t short_name_checksum(const DirEntry &entry);

// Drops whatever set is open: it was followed by something other than its
// 8.3 entry (a deleted entry, a label, the end of the directory).
void slots_drop(LongNameSlots &slots);
void slots_add(LongNameSlots &slots, const DirEntry &slot);
// Closes the open set. When it is the long name of `entry` (every rule
// holds), the name goes to `name`; otherwise name.length is 0.
void slots_take_name(LongNameSlots &slots, const DirEntry &entry, LongName &name);

// The form for showing a name, never for naming a file: every control
// character and unpaired surrogate shows as "?". NUL-terminated, at most
// LONG_NAME_UTF8_SIZE bytes with the NUL. The console shows it in code page
// 932 where the terminal does not speak UTF-8.
void long_name_shown_utf8(const LongName &name, char *out);
// The columns the shown form takes on a terminal.
std::size_t long_name_columns(const LongName &name);
// The form for naming a file: false when the name cannot name one (a
// control character, an unpaired surrogate) or is not safe as an output
// name (a "/", "\" or ":" anywhere, or "." or ".." alone). Whether the host
// takes it is the host's to say.
bool long_name_file_utf8(const LongName &name, char *out);

// The display name with the case that the lower-case flags of byte 12 give
// the base name and the extension. Single-byte letters only: a second byte
// of a Shift-JIS character stays as it is.
void format_case_name(const DirEntry &entry, char *display_name);
