// Extraction: copying a file's cluster chain out of the image through the one
// output buffer, and checking and creating the output directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "platform/platform.h"

inline constexpr std::uint32_t OUT_BUFFER_SIZE = 65535;

// The one output writer: bytes held for the file open through out_open.
struct OutBuffer {
    std::uint8_t *buffer; // OUT_BUFFER_SIZE bytes while a file is open, else null
    std::uint16_t fill;   // bytes held at the start of buffer
};

HostStream *out_open(const char *path);
void out_write(const void *source, std::uint32_t size, std::uint32_t count, HostStream *stream);
void out_flush(HostStream *stream);
void out_close(HostStream *stream);

// 0 when there is nothing to look for or the directory exists; -1 when it was
// missing, whatever the user answered.
std::int16_t check_output_dir(const char *path);
// Creates every missing directory along path (no trailing separator), or ends
// the run with EXIT_MKDIR.
void make_path(const char *path);

// The extraction step of a handled entry: match, check the name, extract.
void extract_step(char *pattern, const DirEntry &entry, char *display_name, HostStream *image);
void extract_file(const DirEntry &entry, HostStream *image);
