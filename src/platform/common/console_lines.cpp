// Console text and where its lines end, the same on every host: each host
// gives only the bytes' way out (host_console_write).
#include <cstring>

#include "platform/platform.h"

namespace {

// Whether the last byte written to the console ended a line.
bool console_at_line_start = true;

} // namespace

void con_write(const char *bytes, std::size_t length) {
    if (length > 0) {
        console_at_line_start = bytes[length - 1] == '\n';
    }
    host_console_write(bytes, length);
}

void con_text(const char *text) {
    con_write(text, std::strlen(text));
}

void con_host_write(const char *bytes, std::size_t length) {
    if (length > 0) {
        console_at_line_start = bytes[length - 1] == '\n';
    }
    host_console_write_typed(bytes, length);
}

void con_host_text(const char *text) {
    con_host_write(text, std::strlen(text));
}

void con_begin_line() {
    if (!console_at_line_start) {
        con_write("\n", 1);
    }
}
