// The one way out of a failed run, and every file and memory operation whose
// failure ends the run through it.
#include "guarded/guarded.h"

#include <cstdarg>
#include <cstdint>

#include "guarded/messages.h"
#include "run/run_state.h"

namespace {

void begin_failure(const char *message) {
    con_begin_line();
    if (message != nullptr) {
        con_text(message);
    }
}

// Only a usage error gets the usage text, printed after the message and any detail so that it
// comes last.
[[noreturn]] void end_failure(ExitCode code) {
    if (code == EXIT_USAGE) {
        con_text(MSG_USAGE);
    }
    host_exit(code);
}

} // namespace

// The message is printed as plain text; only the detail is a format. Since neither overload
// returns, callers such as alloc_or_die need no return after the call.
void fail(ExitCode code, const char *message, const char *detail_format, ...) {
    begin_failure(message);
    if (detail_format != nullptr) {
        va_list args;
        va_start(args, detail_format);
        con_vprintf(detail_format, args);
        va_end(args);
    }
    end_failure(code);
}

// The typed count must not exceed the text's length, or the second write would start past the
// terminator; cut_path clamps it for this reason. With text "out\DIR" and typed 4, "out\" goes out
// as host text and "DIR" as image text.
void con_path(HostPath path, const char *after) {
    con_host_write(path.text, path.typed);
    con_image_text(path.text + path.typed);
    con_image_text(after);
}

void fail(ExitCode code, const char *message, HostPath path, const char *after) {
    begin_failure(message);
    con_text("[ ");
    con_path(path, after);
    con_text(" ]\n");
    end_failure(code);
}

HostStream *open_or_die(HostPath path, const char *mode) {
    HostStream *stream = host_open(path, mode);
    if (stream != nullptr) {
        return stream;
    }
    fail(EXIT_OPEN, MSG_ERR_OPEN, path);
}

void *alloc_or_die(std::uint32_t size) {
    void *block = host_alloc(size);
    if (block != nullptr) {
        return block;
    }
    fail(EXIT_MEMORY, MSG_ERR_MEMORY);
}

void read_failed(std::uint32_t size, std::uint32_t items_read) {
    fail(EXIT_READ, MSG_ERR_READ, "size = %u  n = %u\n", size, items_read);
}

// Success is counted in items, not bytes: out_flush passes its whole fill as one item, so 1 means
// complete.
std::size_t write_or_die(const void *src, std::uint32_t size, std::uint32_t count,
                         HostStream *stream) {
    std::size_t put = host_write(src, size, count, stream);
    if (put == count) {
        return put;
    }
    // With --stdout the one stream written is standard output.
    if (run_state.to_stdout) {
        fail(EXIT_STDOUT, MSG_ERR_STDOUT_STREAM);
    }
    fail(EXIT_WRITE, MSG_ERR_WRITE);
}

// A refused time ends the run here, whereas leave_output_dir ignores one refused for a directory.
int set_time_or_die(HostStream *stream, std::uint16_t dos_time, std::uint16_t dos_date) {
    if (host_set_file_time(stream, dos_time, dos_date) == 0) {
        return 0;
    }
    fail(EXIT_SETTIME, MSG_ERR_SETTIME);
}
