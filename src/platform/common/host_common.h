// Inside the host layer: the small list of what each host supplies to the
// shared half in src/platform/common (its way to the file and to standard
// output), and what that half gives the hosts back (the read cache, the
// console's buffer, the long-name spans). Only src/platform/ includes this
// header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// ---- What each host supplies.

// One read of the file at `offset` into the parts one after another, as
// preadv makes it: the bytes read (fewer at the end of the file), or -1 when
// the read failed.
struct ReadPart {
    unsigned char *bytes;
    std::size_t length;
};
std::int64_t host_read_parts(HostStream *stream, const ReadPart *parts, unsigned count,
                             std::uint64_t offset);

// The console's bytes as they are, to where host_console_target sent them
// (standard output at the start of a run). A failed write to standard output
// is noted for host_stdout_failed (a closed pipe ends the run by SIGPIPE
// where the host has one); standard error's and the terminal's are ignored.
void host_console_bytes(const char *bytes, std::size_t length);
// As con_set_target, the buffer already written out.
bool host_console_target(ConsoleTarget target);
// A write to standard output failed, or it was closed at start.
bool host_stdout_failed();
// Whether console bytes are converted on their way out (pending: a first
// byte of a two-byte character waits for its second).
bool host_console_converts(const char *bytes, std::size_t length, bool pending);
// The conversion, one character (one byte, or the two of a two-byte
// character) at a time, each byte that is no character shown as U+FFFD;
// host_console_chars_end writes out what was gathered.
void host_console_char(const unsigned char *bytes, std::size_t count);
void host_console_chars_end();
// U+FFFD, in the converted form: for a first byte whose second never came.
void host_console_replacement();
// A long name's text (the inside of a span, UTF-8) on the console.
void host_console_span(const char *text, std::size_t length);
// Whether typed text (the host's own character set) is written apart from
// the buffer, through host_console_typed_out; otherwise it joins the buffer.
bool host_console_typed_apart();
void host_console_typed_out(const char *bytes, std::size_t length);

// ---- What the shared half gives the hosts.

// The read cache of a stream (read_cache.cpp): a few aligned blocks of the
// file, made at the first read. Reads up to `length` bytes at *position,
// which moves on by the bytes read; those are returned.
struct ReadCache;
std::size_t cached_read(HostStream *stream, ReadCache **cache, std::uint64_t *position,
                        unsigned char *dst, std::size_t length);
void cache_free(ReadCache *cache);

// The console buffer (console.cpp): bytes into it, written out when full
// and after every write to a terminal; a first byte still waiting for its
// second ended as U+FFFD.
void console_write_plain(const char *bytes, std::size_t length);
void console_end_pending();

// Long-name spans (long_names.cpp), honoured once the run asked for long
// names: whether one opens at p, its bytes with both marks (a span that is
// never closed runs on to `left`), and the bytes of its text.
extern bool spans_on;
bool is_span_open(const char *p);
std::size_t span_length(const char *p, std::size_t left);
std::size_t span_inner_length(const char *p, std::size_t span);
// The span of `length` bytes of text, NUL-terminated, in out; false when it
// does not fit in `size` bytes.
bool put_span(const char *text, std::size_t length, char *out, std::size_t size);
