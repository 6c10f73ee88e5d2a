// The host services voxen was written against: MS-DOS binary streams, memory,
// process exit, console output, and the directory, key, time and attribute
// functions. Each host implements this header in a folder of its own
// (src/platform/posix, src/platform/windows), chosen in CMake by VOXEN_HOST; what is the same on
// every host (console formatting and line tracking, DOS time arithmetic) lies
// in src/platform/common, which every host links. Nothing else in the tree
// talks to the operating system.
//
// Paths handed to these services are one text in two parts (a HostPath). Its
// first `typed` bytes are the host's own text, as the user typed it (the image
// path, the destination's directory): the host takes it as it is, but for a
// drive prefix "X:" and the separators "\" and "/". The rest is code page 932
// names read from the image, joined by "\" or "/" (a 0x5C that ends a
// two-byte character is part of its name); the host turns each of them into
// one of its own names.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

// printf-style format checking where the compiler has it.
#if defined(__MINGW32__)
// mingw-w64 takes plain "printf" for the Microsoft runtime's own conversions.
#define VOXEN_PRINTF_FORMAT(format_index, first_argument)                                          \
    __attribute__((format(gnu_printf, format_index, first_argument)))
#elif defined(__GNUC__) || defined(__clang__)
#define VOXEN_PRINTF_FORMAT(format_index, first_argument)                                          \
    __attribute__((format(printf, format_index, first_argument)))
#else
#define VOXEN_PRINTF_FORMAT(format_index, first_argument)
#endif

struct HostStream;

// A path as these services take it: a view of its text (NUL-terminated) and
// how many of its first bytes are the host's own text, as the user typed it;
// the rest is code page 932 names from the image.
struct HostPath {
    const char *text;
    std::size_t typed;
};
// A path the user typed whole (an argument): all of it host text.
inline HostPath typed_host_path(const char *text) {
    return HostPath{text, std::strlen(text)};
}

// Called before anything else in a run: the host reads its environment (the
// locale, where standard output goes) afresh at each call, so that a process
// that runs more than once (a fuzzer) sees each run's.
void host_start();

// The language of the run's messages: true for English, false for Japanese.
// POSIX: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty
// names it; Japanese when that is a Japanese locale, "C" or "POSIX" (any
// codeset) or none is set, English for every other. Windows: the user's UI
// language. Asked once, at the start of a run.
bool host_messages_in_english();

// What the host's file tree allows, asked by the command line and by the
// extraction instead of fixing limits of their own.
//
// Path text of every host fits this many bytes (a host whose limit is larger
// raises it); the core sizes its path buffers for it, with a NUL after.
inline constexpr std::size_t PATH_TEXT_CAPACITY = 4096;
// The longest path the host opens, in bytes of its own form without the NUL
// (POSIX: PATH_MAX - 1), and the longest name of one component (NAME_MAX).
std::size_t host_path_max();
std::size_t host_name_max();
// True on a host whose own names are 8.3 and whose paths are DOS path text
// (MS-DOS): there the command line splits and cuts paths the DOS way, and
// the limits above are DOS limits.
bool host_cuts_names_to_8_3();
// True where an absolute path begins with "/" (POSIX): after the command
// letter, an argument that begins with "/" and holds a second "/" further on
// is a path, not an option.
bool host_slash_begins_paths();
// True when the host's own text (what the user types, the host's names) is
// code page 932 bytes, so that a 0x5C second byte in it belongs to its
// character; false for UTF-8, where every 0x5C is a backslash. A host may
// need its locale files to answer: ASCII text, whose bytes are the same
// either way, never needs to ask.
bool host_text_is_cp932();
// Whether the host can name the path: its host form is at most
// host_path_max() bytes and none of its names is longer than host_name_max().
bool host_path_fits(HostPath path);
// Typed host text as code page 932 text (the destination's pattern, which is
// matched against names on the image). False when it has no such form, would
// come back as other characters, or does not fit out_size with its NUL.
bool host_text_to_cp932(const char *typed, char *out, std::size_t out_size);

// Binary streams. Modes "rb", "wb" and "ab" as in MS-DOS. Null when the file
// cannot be opened. A read stream is read by position, so only a regular
// file or a block device opens for reading; anything else (a FIFO, a socket,
// a terminal, a directory) fails at once, without waiting for a writer.
// "wb" writes a new file under a temporary name in the file's directory,
// which host_close puts in place of the name: a file there before (a
// read-only one, one of several hard links) is replaced, never written
// through, and the name never holds half a file; a stream still open at
// host_close_all is unfinished, and its temporary file goes. "wb" fails when
// a directory or a symbolic link is at the name. "ab" appends in place: an
// existing file whose write permission is gone (read-only) cannot be opened
// with it, not even by a privileged user, nor through a symbolic link at the
// file's own name.
HostStream *host_open(HostPath path, const char *mode);
// A write stream on standard output (--stdout): its bytes as they are, no
// time or attributes; closing it leaves standard output open. Null when it
// cannot be had.
HostStream *host_open_stdout();
// The directory output goes below. Every directory below it is entered, and
// created, without following a symbolic link; the directory itself may be
// one. Called once per run, before anything is written.
void host_set_output_root(HostPath path);
// True when the path names the very file that the stream reads (under any
// name, through a hard link too), so that it is never opened for writing.
bool host_same_file(HostStream *stream, HostPath path);
// Whole items: the number of complete items transferred. An item size of 0
// reads none, and writes all of them.
std::size_t host_read(void *dst, std::size_t size, std::size_t count, HostStream *stream);
std::size_t host_write(const void *src, std::size_t size, std::size_t count, HostStream *stream);
// The current position, or -1 when the host cannot tell.
std::int64_t host_tell(HostStream *stream);
// From the start of the stream; a position past the end is no error (any
// 64-bit position a file of the host may have: an image may pass 4 GiB).
// 0, or -1 when the host cannot place the stream there.
int host_seek(HostStream *stream, std::uint64_t offset);
// The length of the stream's file in bytes (a regular file or a block
// device), or -1 when the host cannot tell.
std::int64_t host_size(HostStream *stream);
// 0, or -1 when the stream's bytes could not all be kept (a "wb" file then
// goes, and the name keeps what it had).
int host_close(HostStream *stream);
// Closes every stream still open, as the normal exit path does.
void host_close_all();
// A file as the host knows it under any of its names (device and inode,
// volume and file index).
struct HostFileId {
    std::uint64_t volume;
    std::uint64_t file;
};
// The file open for writing under the stream; false when the host cannot
// tell.
bool host_stream_file_id(HostStream *stream, HostFileId *id);
// What the last component of a path names, a link there not followed: for a
// regular file also its identity.
enum HostNameKind { HOST_NAME_NONE, HOST_NAME_FILE, HOST_NAME_DIRECTORY, HOST_NAME_OTHER };
HostNameKind host_name_kind(HostPath path, HostFileId *id);

// Memory. A request for 0 bytes fails (null); a block's bytes are undefined.
void *host_alloc(std::size_t size);
void host_free(void *block);

// Ends the process through the normal path: console text is flushed and
// every stream closed. It lives in a source file of its own, so that a build
// that must observe exits (the fuzzers) can replace it.
[[noreturn]] void host_exit(int code);

// Console output, standard output. Bytes are Shift-JIS text.
void con_write(const char *bytes, std::size_t length);
void con_text(const char *text);
// Text in the host's own character set (an argument as the user typed it),
// written as it is, on a terminal and in a pipe alike.
void con_host_write(const char *bytes, std::size_t length);
void con_host_text(const char *text);
void con_printf(const char *format, ...) VOXEN_PRINTF_FORMAT(1, 2);
void con_vprintf(const char *format, va_list args) VOXEN_PRINTF_FORMAT(1, 0);
void con_flush();
// The last flush, at exit.
void con_close();
// Ends a line left open (a row of the wide listing), so that what follows
// starts a line of its own.
void con_begin_line();
// True when standard output (or where con_set_target sent the console) is a
// terminal.
bool con_is_terminal();
// Where console text goes from now on, what is held for the old place
// written out first: standard output (the start of every run), standard
// error, or the terminal (standard error when it is one, else the process's
// terminal). False, the place unchanged, when there is no terminal.
enum ConsoleTarget { CON_STDOUT, CON_STDERR, CON_TERMINAL };
bool con_set_target(ConsoleTarget target);
// True when standard input is a terminal and standard output is not: a
// question printed on standard output alone would go unseen.
bool host_question_unseen();
// A write to standard output that fails (a full disk, a descriptor closed at
// start) ends the run at the next flush or at exit: one line on standard
// error, every stream closed, and this exit status (EXIT_STDOUT). A closed
// pipe ends it by SIGPIPE's default action where the host has one.
inline constexpr int HOST_EXIT_STDOUT = 11;
// True when the console's bytes reach a pipe or a file as they are: code page
// 932, not converted, and read by no terminal (POSIX: standard output is no
// terminal and the locale is not UTF-8; Windows: a pipe or a file).
bool con_keeps_raw_bytes();
// True when the console turns its code page 932 text into UTF-8 on the way
// out, where a byte that is no character shows as U+FFFD (POSIX: under a
// UTF-8 locale).
bool con_writes_utf8();
// Text read from the image, on its way to the console. A byte that a terminal
// would act on (the C0 controls, DEL, and unless con_writes_utf8() 0x80 to
// 0x9F where they begin no two-byte character, which a terminal of 8-bit
// text takes as C1 controls) shows as "?",
// one for one so that columns stay, wherever the text reaches a terminal or
// is written as UTF-8; where con_keeps_raw_bytes() the bytes pass as they
// are. Spans (long names) pass whole: their text is made safe where it is
// made. con_shown gives `text` itself when nothing in it changes, else a copy
// in `buffer` (cut to size - 1 bytes).
void con_image_write(const char *bytes, std::size_t length);
void con_image_text(const char *text);
const char *con_shown(const char *text, char *buffer, std::size_t size);

// Report bytes, UTF-8 text, written to standard output as they are, never
// converted. False when they could not all be written.
bool host_write_standard_output(const char *bytes, std::size_t length);
// The image's part of an output path (names from the image, no typed part)
// in the host's own bytes, as the extraction would name the file: what a
// digest manifest lists, so that the host's own tools find the files; names
// are joined by "/" on every host. False when the host cannot name it, or it
// does not fit out_size with its NUL.
bool host_path_text(const char *path, char *out, std::size_t out_size);

// One code page 932 character (1 or 2 bytes) as UTF-8, whatever the locale:
// the bytes written to out (at most 4), or 0 when it has no Unicode form.
std::size_t host_cp932_char_to_utf8(const char *bytes, std::size_t length, char *out);

// Digests of file bytes, MD5, SHA-1 and SHA-256 at once, computed by the
// host's cryptographic library (OpenSSL's libcrypto on POSIX, CNG on
// Windows). One set is open at a time: begin, add the bytes, end.
struct DigestSet {
    std::uint8_t md5[16];
    std::uint8_t sha1[20];
    std::uint8_t sha256[32];
};
// False when the library cannot give the digests.
bool host_digests_begin();
bool host_digests_add(const void *bytes, std::size_t length);
bool host_digests_end(DigestSet *out);

// Find-first with the directory mask: 0 when anything of that name exists
// (a plain file too), -1 when nothing does.
int host_find_first(HostPath path);
// 0 when the directory was created, -1 when not.
int host_make_dir(HostPath path);
// One key from standard input, without echo and without Ctrl-C handling: its
// byte (0 to 255). End of input gives -1. At a terminal, what was typed
// before the question is discarded first; from a pipe or a file, line ends
// (CR, LF) are passed over, so that one answer per line works.
int host_read_key();
// Stamps the file open for writing under the stream with a packed DOS time
// and date. Called after the stream's last write, it is the time the file
// keeps once the stream is closed: no second opening of the file is needed.
// 0 or -1.
int host_set_file_time(HostStream *stream, std::uint16_t dos_time, std::uint16_t dos_date);
// Stamps the named directory with a packed DOS time and date. 0 or -1.
int host_set_dir_time(HostPath path, std::uint16_t dos_time, std::uint16_t dos_date);
// True when the path names a directory (a link to one counts).
bool host_is_directory(HostPath path);
// Gives the file open for writing under the stream a DOS attribute byte,
// before the stream is closed; read-only does not keep the stream from being
// closed normally. 0 or -1.
int host_set_attributes(HostStream *stream, std::uint8_t attributes);

// Long names. Once host_use_long_names is called, code page 932 text (the
// console's, and the image's part of a path) may hold spans of UTF-8 text:
// HOST_SPAN_OPEN, the text, HOST_SPAN_CLOSE. Nothing else there holds those
// two bytes together: a display name read from the image never holds a
// double quote, and UTF-8 never a 0xFF; typed text is never searched for
// spans. A span in a path is part of its name, its text taken as it is. On
// the console a span shows as it is on a terminal that speaks UTF-8, and
// elsewhere in code page 932, each character without a form there as "?".
inline constexpr char HOST_SPAN_OPEN[] = "\"\xFF";
inline constexpr char HOST_SPAN_CLOSE = '\xFF';
void host_use_long_names();
// The path component that names a file `utf8_name` (a long name) on this
// host: a span of the name where file names are UTF-8, else its code page
// 932 bytes when every character has a form there that reads back as
// itself. False when the host cannot name a file so, or the name is longer
// than the host's names (255 bytes). The component takes at most
// 2 + 765 + 1 + 1 bytes.
bool host_file_name(const char *utf8_name, char *component, std::size_t size);

// What each host gives the shared sources of src/platform/common, and what
// those give the hosts. Nothing outside the host layer calls these.

// The console's bytes on their way out; con_write notes where lines end and
// hands them on.
void host_console_write(const char *bytes, std::size_t length);
// The same for text in the host's own character set (con_host_write), which
// is never converted.
void host_console_write_typed(const char *bytes, std::size_t length);
// A packed DOS time and date as the fields of a local time (tm_isdst -1);
// fields that name no real moment (month 0, day 0, 24:00) are left for the
// conversion to carry into the next unit.
struct tm dos_local_fields(std::uint16_t dos_time, std::uint16_t dos_date);
// Seconds since 1970 of fields read as UTC, carried as timegm carries them.
std::int64_t utc_seconds(const struct tm &t);
