// The console's buffer, the same on every host: one buffer for standard
// output, written out when full, before a key is read, at exit, and after
// every call while standard output is a terminal. Code page 932 text is
// converted on its way out where the host says so, one character at a time:
// a two-byte character split across two writes is held back and converted
// whole.
#include <cstdlib>
#include <cstring>

#include "platform/common/host_common.h"
#include "platform/host_messages.h"
#include "text/text.h"

namespace {

constexpr std::size_t CONSOLE_BUFFER_SIZE = 16384;
char console_buffer[CONSOLE_BUFFER_SIZE];
std::size_t console_fill = 0;

// A first byte whose second byte has not been written yet.
unsigned char console_pending = 0;

void console_out_converted(const char *text, std::size_t length) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    std::size_t i = 0;
    if (console_pending != 0 && length > 0) {
        unsigned char pair[2] = {console_pending, bytes[0]};
        bool whole = is_sjis_second_byte(bytes[0]);
        host_console_char(pair, whole ? 2 : 1);
        i = whole ? 1 : 0;
        console_pending = 0;
    }
    while (i < length) {
        if (!is_sjis_first_byte(bytes[i])) {
            host_console_char(bytes + i, 1);
            ++i;
        } else if (i + 1 >= length) {
            console_pending = bytes[i];
            ++i;
        } else if (is_sjis_second_byte(bytes[i + 1])) {
            host_console_char(bytes + i, 2);
            i += 2;
        } else {
            host_console_char(bytes + i, 1);
            ++i;
        }
    }
    host_console_chars_end();
}

void console_out(const char *bytes, std::size_t length) {
    // Nothing to write asks the host nothing (where standard output goes is
    // found at the first bytes).
    if (length == 0) {
        return;
    }
    if (host_console_converts(bytes, length, console_pending != 0)) {
        console_out_converted(bytes, length);
    } else {
        host_console_bytes(bytes, length);
    }
}

// A failed write to standard output ends the run, once the rest of the
// console is out: one line on standard error, every stream closed (an
// unfinished output file goes), exit status HOST_EXIT_STDOUT.
void report_stdout_failure() {
    static bool reporting = false;
    if (reporting || !host_stdout_failed()) {
        return;
    }
    reporting = true;
    console_fill = 0;
    console_pending = 0;
    host_console_target(CON_STDERR);
    host_console_write(MSG_ERR_STDOUT, std::strlen(MSG_ERR_STDOUT));
    console_out(console_buffer, console_fill);
    console_fill = 0;
    host_close_all();
    std::exit(HOST_EXIT_STDOUT);
}

} // namespace

void con_flush() {
    console_out(console_buffer, console_fill);
    console_fill = 0;
    report_stdout_failure();
}

void console_end_pending() {
    if (console_pending != 0) {
        host_console_replacement();
        console_pending = 0;
    }
}

void con_close() {
    con_flush();
    console_end_pending();
    report_stdout_failure();
}

bool con_set_target(ConsoleTarget target) {
    console_out(console_buffer, console_fill);
    console_fill = 0;
    console_end_pending();
    return host_console_target(target);
}

void console_write_plain(const char *bytes, std::size_t length) {
    if (console_fill + length > CONSOLE_BUFFER_SIZE) {
        con_flush();
    }
    if (length > CONSOLE_BUFFER_SIZE) {
        console_out(bytes, length);
        return;
    }
    std::memcpy(console_buffer + console_fill, bytes, length);
    console_fill += length;
    if (con_is_terminal()) {
        con_flush();
    }
}

void host_console_write(const char *bytes, std::size_t length) {
    std::size_t from = 0;
    for (std::size_t i = 0; spans_on && i + 1 < length;) {
        if (!is_span_open(bytes + i)) {
            ++i;
            continue;
        }
        console_write_plain(bytes + from, i - from);
        std::size_t span = span_length(bytes + i, length - i);
        host_console_span(bytes + i + 2, span_inner_length(bytes + i, span));
        i += span;
        from = i;
    }
    console_write_plain(bytes + from, length - from);
}

void host_console_write_typed(const char *bytes, std::size_t length) {
    if (!host_console_typed_apart()) {
        console_write_plain(bytes, length); // typed text holds no span
        return;
    }
    con_flush();
    // A first byte left waiting ends where the typed text begins.
    console_end_pending();
    host_console_typed_out(bytes, length);
}
