// Guarded operations: each calls its host service and either succeeds or ends
// the run with one "ERROR:" line and its exit code; none returns a failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_USAGE = 1,
    EXIT_OPEN = 2,
    EXIT_MEMORY = 3,
    EXIT_READ = 4,
    EXIT_WRITE = 5,
    EXIT_SEEK = 6,
    // 7 is not used.
    EXIT_MKDIR = 8,
    EXIT_SETTIME = 9,
};

HostStream *open_or_die(const char *path, const char *mode);
// size is the program's 16-bit request; 0 fails like an exhausted heap.
void *alloc_or_die(std::uint32_t size);
std::size_t read_or_die(void *dst, std::uint32_t size, std::uint32_t count, HostStream *stream);
std::size_t write_or_die(const void *src, std::uint32_t size, std::uint32_t count,
                         HostStream *stream);
// Positions are unsigned 32-bit byte offsets from the start of the image.
int seek_or_die(HostStream *stream, std::int64_t offset);
int set_time_or_die(int handle, std::uint16_t dos_time, std::uint16_t dos_date);

// The read error's message and exit, for reads that the caller refuses to
// make (a chain that leaves the file's clusters).
[[noreturn]] void read_failed(std::uint32_t size, std::uint32_t items_read);
