// Names and patterns: display names of directory entries, path text trimming
// and cutting, and DOS wildcard matching. Byte text throughout; Shift-JIS
// two-byte characters are never split by these operations where it matters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/records.h"

// NAME.EXT without filler blanks, at most 12 bytes. Needs 13 bytes of buffer.
void format_entry_name(const DirEntry &entry, char *display_name);
// False for names that would lead an output path out of its directory.
bool is_safe_output_name(const char *display_name);
// Drops blanks, tabs and double quotes, keeping blanks inside quotes.
void strip_blanks(char *text);
// Cuts the last component (and its trailing separator) off a path text.
void trim_last_component(char *text);

inline constexpr std::size_t TEMPLATE_SIZE = 14;
// The 8+3 comparison template of a name or pattern; upper-cases in place.
void make_match_template(char *text, char *match_template);
// 0 when the name matches the pattern, -1 when not; upper-cases both.
std::int16_t match_pattern(char *pattern, char *name);
