// Long file names: the slots (entries of attribute 0x0F) that Windows 95 and
// later, and Linux, write in front of an 8.3 entry, read as careful readers
// read them, and the forms a long name takes on the console and as a host
// file name. Also the lower-case flags that Windows NT and Linux set in byte
// 12 of an 8.3 entry instead of writing slots. The slot records themselves
// are in image/records.h, where the run record can hold them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/records.h"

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

// Deleted slots (first byte 0xE5, their order number lost): gathered as they
// lie in front of a deleted 8.3 entry, all with one checksum, their order
// given by their places alone (the last part of the name first).
void deleted_slots_add(LongNameSlots &slots, const DirEntry &slot);
// Closes the gathered set. True, with the name in `name`, when the slots
// hold a whole name and the checksum fits the deleted entry's name with a
// first byte that could have begun it: the checksum fixes that byte alone,
// and when the long name begins with an ASCII letter or digit it must be
// that character in upper case (the 8.3 name made from a long name starts
// so); otherwise any byte that can begin an 8.3 name.
bool deleted_slots_take_name(LongNameSlots &slots, const DirEntry &entry, LongName &name);

// The form for showing a name, never for naming a file: every control
// character (C0, DEL, C1, the bidirectional overrides and isolates, the line
// and paragraph separators) and unpaired surrogate shows as "?". NUL-terminated, at most
// LONG_NAME_UTF8_SIZE bytes with the NUL. The console shows it in code page
// 932 where the terminal does not speak UTF-8.
void long_name_shown_utf8(const LongName &name, char *out);
// The form for reports (DFXML, JSON): every character as itself but control
// characters, "/" and "\" as "\xNN" and each unpaired surrogate as "\uNNNN"
// (upper-case hexadecimal), so that no unit is lost and none is emitted raw.
// NUL-terminated in at most LONG_NAME_REPORT_SIZE bytes; returns its length.
inline constexpr std::size_t LONG_NAME_REPORT_SIZE = LONG_NAME_UNITS_MAX * 6 + 1;
std::size_t long_name_report_utf8(const LongName &name, char *out);
// The columns the shown form takes on a terminal.
std::size_t long_name_columns(const LongName &name);
// The form for naming a file: false when the name cannot name one (a
// control character as above, an unpaired surrogate) or is not safe as an output
// name (a "/", "\" or ":" anywhere, or "." or ".." alone). Whether the host
// takes it is the host's to say.
bool long_name_file_utf8(const LongName &name, char *out);

// The display name with the case that the lower-case flags of byte 12 give
// the base name and the extension. Single-byte letters only: a second byte
// of a Shift-JIS character stays as it is.
void format_case_name(const DirEntry &entry, char *display_name);
