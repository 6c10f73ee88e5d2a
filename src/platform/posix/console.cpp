// The console of the POSIX host: standard output, and code page 932 text
// converted to UTF-8 where the locale speaks it, on a terminal, in a pipe and
// in a file alike.
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <unistd.h>

#include "platform/posix/posix_host.h"
#include "text/text.h"

// Console: one buffer for standard output, written out when full, before a
// key is read, at exit, and after every call while stdout is a terminal.
namespace {

constexpr std::size_t CONSOLE_BUFFER_SIZE = 16384;
char console_buffer[CONSOLE_BUFFER_SIZE];
std::size_t console_fill = 0;
int console_is_terminal = -1;
// Standard output, or standard error while a report owns standard output.
int console_fd = STDOUT_FILENO;

void console_out(const char *bytes, std::size_t length) {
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

// A first byte whose second byte has not been written yet.
char console_pending = 0;

// Code page 932 to UTF-8, one character at a time. A
// two-byte character split across two writes is held back and converted
// whole; a byte that is no character shows as U+FFFD.
void console_out_utf8(const char *bytes, std::size_t length) {
    char out[4096];
    std::size_t n = 0;
    auto put_char = [&](const char *src, std::size_t src_length) {
        if (n + 8 > sizeof out) {
            console_out(out, n);
            n = 0;
        }
        if (src_length == 1 && static_cast<unsigned char>(src[0]) < 0x80) {
            out[n++] = src[0];
            return;
        }
        const std::size_t bytes = src_length;
        char *in = const_cast<char *>(src);
        char *dst = out + n;
        std::size_t dst_left = sizeof out - n;
        iconv(charset.to_utf8, nullptr, nullptr, nullptr, nullptr);
        if (iconv(charset.to_utf8, &in, &src_length, &dst, &dst_left) ==
            static_cast<std::size_t>(-1)) {
            // One replacement per byte keeps the columns: the bytes were
            // display columns on the console.
            for (std::size_t k = 0; k < bytes; ++k) {
                std::memcpy(out + n, "\xEF\xBF\xBD", 3);
                n += 3;
            }
            return;
        }
        n = static_cast<std::size_t>(dst - out);
    };
    std::size_t i = 0;
    if (console_pending != 0 && length > 0) {
        char pair[2] = {console_pending, bytes[0]};
        bool whole = is_sjis_second_byte(static_cast<unsigned char>(bytes[0]));
        put_char(pair, whole ? 2 : 1);
        i = whole ? 1 : 0;
        console_pending = 0;
    }
    while (i < length) {
        if (!is_sjis_first_byte(static_cast<unsigned char>(bytes[i]))) {
            put_char(bytes + i, 1);
            ++i;
        } else if (i + 1 >= length) {
            console_pending = bytes[i];
            ++i;
        } else if (is_sjis_second_byte(static_cast<unsigned char>(bytes[i + 1]))) {
            put_char(bytes + i, 2);
            i += 2;
        } else {
            put_char(bytes + i, 1);
            ++i;
        }
    }
    console_out(out, n);
}

} // namespace

void con_flush() {
    if ((console_pending != 0 || !is_ascii_text(console_buffer, console_fill)) &&
        converters_ready()) {
        console_out_utf8(console_buffer, console_fill);
    } else {
        console_out(console_buffer, console_fill);
    }
    console_fill = 0;
}

// Ends the console at exit: a first byte still waiting for its second shows
// as U+FFFD.
void con_close() {
    con_flush();
    if (console_pending != 0) {
        console_out("\xEF\xBF\xBD", 3);
        console_pending = 0;
    }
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

namespace {

void console_write_plain(const char *bytes, std::size_t length) {
    if (console_is_terminal < 0) {
        console_is_terminal = isatty(console_fd) ? 1 : 0;
    }
    if (console_fill + length > CONSOLE_BUFFER_SIZE) {
        con_flush();
    }
    if (length > CONSOLE_BUFFER_SIZE) {
        console_out(bytes, length);
        return;
    }
    std::memcpy(console_buffer + console_fill, bytes, length);
    console_fill += length;
    if (console_is_terminal == 1) {
        con_flush();
    }
}

// A span's text: as it is where the locale speaks UTF-8; elsewhere in code
// page 932, "?" for each character without a form there.
void console_write_span(const char *text, std::size_t length) {
    if (converters_ready()) {
        con_flush();
        if (console_pending != 0) {
            console_out("\xEF\xBF\xBD", 3);
            console_pending = 0;
        }
        console_out(text, length);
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

} // namespace

void host_console_write(const char *bytes, std::size_t length) {
    if (console_is_terminal < 0) {
        console_is_terminal = isatty(console_fd) ? 1 : 0;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; spans_on && i + 1 < length;) {
        if (!is_span_open(bytes + i)) {
            ++i;
            continue;
        }
        console_write_plain(bytes + from, i - from);
        const void *close = std::memchr(bytes + i + 2, HOST_SPAN_CLOSE, length - i - 2);
        std::size_t end = close != nullptr
                              ? static_cast<std::size_t>(static_cast<const char *>(close) - bytes)
                              : length;
        console_write_span(bytes + i + 2, end - i - 2);
        i = end < length ? end + 1 : length;
        from = i;
    }
    console_write_plain(bytes + from, length - from);
}

// Where the buffer's code page 932 bytes are converted on their way out (a
// UTF-8 locale), typed text is written apart, as it is; elsewhere it joins
// the buffer, whose bytes pass unchanged.
void host_console_write_typed(const char *bytes, std::size_t length) {
    if (console_is_terminal < 0) {
        console_is_terminal = isatty(console_fd) ? 1 : 0;
    }
    if (!converters_ready()) {
        console_write_plain(bytes, length); // typed text holds no span
        return;
    }
    con_flush();
    // A first byte left waiting ends where the typed text begins.
    if (console_pending != 0) {
        console_out("\xEF\xBF\xBD", 3);
        console_pending = 0;
    }
    console_out(bytes, length);
}
