// What the files of the POSIX host share among themselves: the charset
// state, the stream record, and DOS path text turned into host paths.
// Nothing outside src/platform/posix includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <limits.h>
#include <sys/types.h>

// The shared half's list: spans, the console's buffer, the read cache.
#include "platform/common/host_common.h"
#include "platform/platform.h"

// The kernel takes paths of up to PATH_MAX bytes with their NUL, and names
// of up to NAME_MAX bytes.
inline constexpr std::size_t HOST_PATH_SIZE = PATH_MAX;
static_assert(HOST_PATH_SIZE - 1 <= PATH_TEXT_CAPACITY);

// Text at the host boundary. The program works on code page 932 bytes; a
// host whose locale speaks UTF-8 gets UTF-8 in file names and on a terminal,
// and gives UTF-8 arguments. glibc's "CP932" is used, not "SHIFT_JIS": only
// CP932 maps 0x5C and 0x7E to "\" and "~" (SHIFT_JIS makes them the yen sign
// and an overline, which would change every ASCII path), and 0x8160 and
// 0x817C to the full-width tilde and minus that Windows and PC-98 text means.
struct Charset {
    bool started;
    bool locale_read; // the locale is read at the first text that needs it
    bool utf8;
    bool opened;       // the converters are tried at the first text that needs them
    bool missing;      // they could not be opened
    iconv_t to_utf8;   // CP932 -> UTF-8
    iconv_t from_utf8; // UTF-8 -> CP932
};
extern Charset charset;

// Whether the user's locale speaks UTF-8, read at the first call of a run.
// Only text with a byte of 0x80 or more asks: for ASCII the answer changes
// nothing, so a run that meets none never loads the locale.
bool locale_is_utf8();
// Where standard output goes is looked at again for every run: a process
// that runs more than one (a fuzzer) may move it between runs.
void console_start();

// ASCII is the same bytes in code page 932 and in UTF-8, both ways, so text
// without a byte of 0x80 or more is never handed to iconv. Opening the
// converters loads a gconv module; a run whose names and messages are ASCII
// never pays for it.
bool is_ascii_text(const char *text, std::size_t length);
// True when both converters are there. When they cannot be opened the host
// is taken as not speaking UTF-8, from then on: all text before was ASCII,
// the same either way.
bool converters_ready();
// Converts a NUL-terminated text; false when any byte does not convert or the
// result does not fit.
bool convert_text(iconv_t cd, const char *in, char *out, std::size_t out_size);

// A directory as the kernel names it (fstat's device and inode).
struct DirId {
    bool known;
    dev_t device;
    ino_t inode;
    // Made by this run (its identity not asked for): it holds no name that
    // a file opened before it was made had.
    bool made;
};

// A path as platform.h hands it over (its first typed bytes typed by the
// user, the rest names from the image) in the host's form. False when
// the result does not fit.
bool to_host_path(HostPath given, char (&host)[HOST_PATH_SIZE]);

// The directory that holds a host path's last component, each level below
// the output root entered without following a symbolic link; `leaf` points
// at that component, and `id` (when given) gets the directory's identity.
// The descriptor stays owned by the host (the next call for the same
// directory, or one next to it, finds the levels it shares open); -1 on
// failure.
int open_parent(const char *path, const char **leaf, DirId *id = nullptr);
// The directory itself, in the same way and owned by the host too.
int open_directory(const char *path);
// Long names: spans of UTF-8 in DOS text (platform.h), found by the shared
// half (common/host_common.h).
// The bytes of the UTF-8 character at text (1 to 4, fewer at a NUL).
std::size_t utf8_char_length(const char *text);
// The code page 932 bytes of one UTF-8 character (1 or 2), or 0 when it has
// no form there that reads back as itself.
std::size_t cp932_char(const char *utf8, std::size_t length, char *out);
// Appends one name of the image's part of a path to a host path: in UTF-8
// where the locale speaks it, its bytes kept where they do not convert.
// put_image_name takes the text of any span in it as it is. False when the
// result does not fit.
bool put_code_page_name(const char *name, std::size_t length, char (&host)[HOST_PATH_SIZE],
                        std::size_t &n);
bool put_image_name(const char *name, std::size_t length, char (&host)[HOST_PATH_SIZE],
                    std::size_t &n);

// A "wb" file is written under a temporary name in its directory, at most
// this long with its NUL: ".voxen-" PID "-" N ".tmp".
inline constexpr std::size_t TEMP_NAME_SIZE = 48;

struct HostStream {
    HostStream *next_open; // every open stream, so that exit can close them
    int fd;
    bool writing;
    // "wb": the directory (a descriptor of the stream's own), the temporary
    // name the bytes go to, and the name host_close puts them under.
    bool replacing;
    int dir_fd;
    char temp_name[TEMP_NAME_SIZE];
    char leaf[NAME_MAX + 1];
    std::uint64_t position;
    // Read streams only, made at the first read: a write stream never needs
    // it, and the blocks are never zeroed, only filled.
    ReadCache *cache;
    // Read streams: the file, as fstat named it at the open, to know it again
    // under another name; how many names it had, and the directory that
    // holds the one it was opened under.
    dev_t device;
    ino_t inode;
    nlink_t links;
    DirId parent;
};

// The open streams, newest first.
extern HostStream *open_streams;
