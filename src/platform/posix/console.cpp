// The console of the POSIX host: standard output, and code page 932 text
// converted to UTF-8 where the locale speaks it, on a terminal, in a pipe and
// in a file alike. The buffer and the held-back first bytes are the shared
// half's (common/console.cpp).
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <unistd.h>

#include "platform/posix/posix_host.h"
#include "text/text.h"

namespace {

int console_is_terminal = -1;
// Standard output, or standard error while a report owns standard output.
int console_fd = STDOUT_FILENO;

// Converted text gathered for one write.
char converted[4096];
std::size_t converted_fill = 0;

} // namespace

void host_console_bytes(const char *bytes, std::size_t length) {
    while (length > 0) {
        ssize_t put = write(console_fd, bytes, length);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return; // console failures are ignored
        }
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
}

// Text without a first or second byte reads the same in UTF-8: it is not
// handed to iconv.
bool host_console_converts(const char *bytes, std::size_t length, bool pending) {
    return (pending || !is_ascii_text(bytes, length)) && converters_ready();
}

// Code page 932 to UTF-8 through iconv.
void host_console_char(const unsigned char *bytes, std::size_t count) {
    if (converted_fill + 8 > sizeof converted) {
        host_console_chars_end();
    }
    if (count == 1 && bytes[0] < 0x80) {
        converted[converted_fill++] = static_cast<char>(bytes[0]);
        return;
    }
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    std::size_t in_left = count;
    char *dst = converted + converted_fill;
    std::size_t dst_left = sizeof converted - converted_fill;
    iconv(charset.to_utf8, nullptr, nullptr, nullptr, nullptr);
    if (iconv(charset.to_utf8, &in, &in_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
        // One replacement per byte keeps the columns: the bytes were
        // display columns on the console.
        for (std::size_t k = 0; k < count; ++k) {
            std::memcpy(converted + converted_fill, "\xEF\xBF\xBD", 3);
            converted_fill += 3;
        }
        return;
    }
    converted_fill = static_cast<std::size_t>(dst - converted);
}

void host_console_chars_end() {
    host_console_bytes(converted, converted_fill);
    converted_fill = 0;
}

void host_console_replacement() {
    host_console_bytes("\xEF\xBF\xBD", 3);
}

bool con_is_terminal() {
    if (console_is_terminal < 0) {
        console_is_terminal = isatty(console_fd) ? 1 : 0;
    }
    return console_is_terminal == 1;
}

bool con_keeps_raw_bytes() {
    return !con_is_terminal() && !converters_ready();
}

bool con_writes_utf8() {
    return converters_ready();
}

void console_start() {
    console_is_terminal = -1;
    console_fd = STDOUT_FILENO;
}

void con_use_standard_error() {
    con_flush();
    console_fd = STDERR_FILENO;
    console_is_terminal = -1;
}

// A span's text: as it is where the locale speaks UTF-8; elsewhere in code
// page 932, "?" for each character without a form there.
void host_console_span(const char *text, std::size_t length) {
    if (converters_ready()) {
        con_flush();
        console_end_pending();
        host_console_bytes(text, length);
        return;
    }
    char out[512];
    std::size_t n = 0;
    for (std::size_t i = 0; i < length;) {
        std::size_t char_length = utf8_char_length(text + i);
        if (i + char_length > length) {
            char_length = length - i;
        }
        if (n + 2 > sizeof out) {
            console_write_plain(out, n);
            n = 0;
        }
        std::size_t got = cp932_char(text + i, char_length, out + n);
        if (got == 0) {
            out[n] = '?';
            got = 1;
        }
        n += got;
        i += char_length;
    }
    console_write_plain(out, n);
}

// Where the buffer's code page 932 bytes are converted on their way out (a
// UTF-8 locale), typed text is written apart, as it is; elsewhere it joins
// the buffer, whose bytes pass unchanged.
bool host_console_typed_apart() {
    return converters_ready();
}

void host_console_typed_out(const char *bytes, std::size_t length) {
    host_console_bytes(bytes, length);
}
