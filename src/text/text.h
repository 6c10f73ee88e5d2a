// Byte text as every module handles it: the Shift-JIS byte classes, where a
// path separates its components, bounded copies into fixed buffers, and DOS
// paths split into drive, directory, name and extension. A leaf: it needs
// nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// DOS path text and the pattern: 99 bytes and a NUL. (A path as the host
// has it, typed by the user, is as long as the host allows.)
inline constexpr std::size_t PATH_TEXT_SIZE = 100;

// Copies text into a fixed buffer; false (and an empty buffer) when it does
// not fit: a path is never silently cut.
template <std::size_t N> bool copy_text(char (&dst)[N], const char *src) {
    std::size_t length = std::strlen(src);
    if (length >= N) {
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, src, length + 1);
    return true;
}
// Appends text; false (buffer unchanged) when the result would not fit.
template <std::size_t N> bool append_text(char (&dst)[N], const char *src) {
    std::size_t have = std::strlen(dst);
    std::size_t length = std::strlen(src);
    if (have + length >= N) {
        return false;
    }
    std::memcpy(dst + have, src, length + 1);
    return true;
}

// Shift-JIS byte classes: 0 single byte, 1 first byte, 2 second byte, -1
// neither (or at or past the end of the text).
std::int16_t sjis_byte_type(const char *text, int position);
bool is_sjis_first_byte(unsigned char byte);
bool is_sjis_second_byte(unsigned char byte);

// "\" or "/", the bytes that can separate path components, whatever stands
// before them.
bool is_separator_byte(char c);
// Whether the byte at position separates components of Shift-JIS path text:
// "/" always, as it never occurs inside a two-byte character; "\" unless it
// is the second byte of one (as in the katakana so), also after a lone first
// byte.
bool is_separator_at(const char *text, int position);

// Separators of a path whose first typed_bytes bytes the user typed and
// whose rest is names read from the image, each part classified from its own
// start: "/" always; "\\" unless it ends a two-byte character of the image's
// names, or of the typed part when that is code page 932 text too
// (typed_is_cp932: the host says so).
bool is_separator_in(const char *path, std::size_t typed_bytes, bool typed_is_cp932,
                     std::size_t position);
// True when the first `length` bytes hold one of 0x80 or more. Only then can
// the typed part's code page matter (ASCII has no first bytes), so only then
// need the host be asked whether its text is code page 932.
bool holds_non_ascii(const char *text, std::size_t length);
// Where the last component of typed text begins: after its last separator,
// or after a drive prefix "X:".
std::size_t last_component_start(const char *typed, bool typed_is_cp932);

inline constexpr std::size_t DRIVE_SIZE = 3;
inline constexpr std::size_t DIRECTORY_SIZE = 66;
inline constexpr std::size_t NAME_SIZE = 9;
inline constexpr std::size_t EXTENSION_SIZE = 5;
inline constexpr std::size_t PATH_EXAMINED = 80;

// A DOS path in its four parts, each NUL-terminated: drive (2 bytes, "A:"),
// directory (65), name (8) and extension (4, with its dot).
struct DosPath {
    char drive[DRIVE_SIZE];
    char directory[DIRECTORY_SIZE];
    char name[NAME_SIZE];
    char extension[EXTENSION_SIZE];
};

// Splits a DOS path into its parts. cut, when given, tells whether the
// directory was longer than its 65 bytes or the path longer than the 80
// examined.
void split_path(const char *path, DosPath &parts, bool *cut = nullptr);
// Joins the parts again: at most 80 bytes and the NUL.
void merge_path(char (&path)[PATH_TEXT_SIZE], const DosPath &parts);
