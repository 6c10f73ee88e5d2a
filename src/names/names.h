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
// A name that would lead an output path out of its directory, written in a
// form that stays inside it: each "/", ":" and "\\" that is no second byte
// of a two-byte character becomes "=" and its two upper-case hex digits, and
// so does "=" itself, so that the form is reversible and no name that needed
// none can look like one; a name of dots alone gets every dot so ("=2E=2E":
// no dot is left at its end for a host to drop). What else a host cannot hold ("*", "?", control
// bytes on Windows) is the host's to write in its own form. In place, when the result fits in
// `size` bytes; true when the name changed.
inline constexpr char NAME_ESCAPE = '=';
// Whether the byte at position is one the escaped form replaces.
bool needs_name_escape(const char *name, int position);
bool escape_output_name(char *name, std::size_t size);
// Drops blanks, tabs and double quotes, keeping blanks inside quotes.
void strip_blanks(char *text);
// Cuts the last component (and its trailing separator) off a path text.
void trim_last_component(char *text);

inline constexpr std::size_t TEMPLATE_SIZE = 14;
// The 8+3 comparison template of a name or pattern; upper-cases in place.
void make_match_template(char *text, char *match_template);
// 0 when the name matches the pattern, -1 when not; upper-cases both.
std::int16_t match_pattern(char *pattern, char *name);
