// The one way out of a failed run, and the guarded operations: each calls
// its host service and either succeeds or ends the run through that way out;
// none returns a failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guarded/exit_codes.h"
#include "media/media.h"
#include "platform/platform.h"

// Ends the run: on a line of its own (a wide listing may have left one
// open), the message and its detail (printf-style console text; none when
// null); after an error of the command line (EXIT_USAGE) the usage text;
// then the process exits with code through host_exit, so all text already
// printed reaches standard output. A null message prints none.
[[noreturn]] void fail(ExitCode code, const char *message, const char *detail_format = nullptr, ...)
    VOXEN_PRINTF_FORMAT(3, 4);
// A path in a message: its first typed bytes the user's own text, shown as
// typed; the rest, and `after`, names from the image, shown as console text.
// Host text alone (an argument as the user typed it, typed_host_path) is
// shown exactly as typed.
void con_path(HostPath path, const char *after = "");
// The way out for a failure whose detail is a path, between "[ " and " ]".
[[noreturn]] void fail(ExitCode code, const char *message, HostPath path, const char *after = "");

HostStream *open_or_die(HostPath path, const char *mode);
// size is the program's 16-bit request; 0 fails like an exhausted heap.
void *alloc_or_die(std::uint32_t size);
std::size_t write_or_die(const void *src, std::uint32_t size, std::uint32_t count,
                         HostStream *stream);
int set_time_or_die(HostStream *stream, std::uint16_t dos_time, std::uint16_t dos_date);

// The image, read through the media layer (image_stream.cpp). A container
// that cannot be read at all ends the run with one line naming its format.
MediaStream *open_image_or_die(HostPath path, std::uint32_t disk);
std::size_t read_or_die(void *dst, std::uint32_t size, std::uint32_t count, MediaStream *image);
// Positions are byte offsets from the start of the image, 64 bits wide: a
// hard-disk volume may lie past 4 GiB.
int seek_or_die(MediaStream *image, std::int64_t offset);
// The one read of a file's data or a subdirectory's entries: unguarded, since
// such a read failing costs only the item being read. Returns the bytes read;
// fewer than size means the item is damaged there, and its caller reports it.
std::size_t read_item_bytes(void *dst, std::uint32_t size, MediaStream *image);

// The read error's message and exit, for a read that cannot be made at all
// (a file on a volume whose clusters hold no bytes).
[[noreturn]] void read_failed(std::uint32_t size, std::uint32_t items_read);
