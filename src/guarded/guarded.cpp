// Every file and memory operation whose failure ends the run. Each prints its
// one line, on a line of its own (a wide listing may have left one open), and
// leaves through host_exit, so all text already printed reaches standard
// output.
#include "guarded/guarded.h"

#include <cstdint>

#include "guarded/messages.h"

HostStream *open_or_die(const char *path, const char *mode) {
    HostStream *stream = host_open(path, mode);
    if (stream != nullptr) {
        return stream;
    }
    con_begin_line();
    con_text(MSG_ERR_OPEN);
    con_printf("[ %s ]\n", path);
    host_exit(EXIT_OPEN);
}

void *alloc_or_die(std::uint32_t size) {
    void *block = host_alloc(size);
    if (block != nullptr) {
        return block;
    }
    con_begin_line();
    con_text(MSG_ERR_MEMORY);
    host_exit(EXIT_MEMORY);
}

void read_failed(std::uint32_t size, std::uint32_t items_read) {
    con_begin_line();
    con_text(MSG_ERR_READ);
    con_printf("size = %u  n = %u\n", size, items_read);
    host_exit(EXIT_READ);
}

std::size_t read_or_die(void *dst, std::uint32_t size, std::uint32_t count, HostStream *stream) {
    std::size_t got = host_read(dst, size, count, stream);
    if (got == count && size != 0) {
        return got;
    }
    read_failed(size, static_cast<std::uint32_t>(got));
}

std::size_t write_or_die(const void *src, std::uint32_t size, std::uint32_t count,
                         HostStream *stream) {
    std::size_t put = host_write(src, size, count, stream);
    if (put == count) {
        return put;
    }
    con_begin_line();
    con_text(MSG_ERR_WRITE);
    host_exit(EXIT_WRITE);
}

int seek_or_die(HostStream *stream, std::int64_t offset) {
    if (offset >= 0 && offset <= UINT32_MAX &&
        host_seek(stream, static_cast<std::uint32_t>(offset)) == 0) {
        return 0;
    }
    con_begin_line();
    con_text(MSG_ERR_SEEK);
    host_exit(EXIT_SEEK);
}

int set_time_or_die(int handle, std::uint16_t dos_time, std::uint16_t dos_date) {
    if (host_set_file_time(handle, dos_time, dos_date) == 0) {
        return 0;
    }
    con_begin_line();
    con_text(MSG_ERR_SETTIME);
    host_exit(EXIT_SETTIME);
}
