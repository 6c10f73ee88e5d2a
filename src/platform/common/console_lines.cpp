// Console text and where its lines end, the same on every host: each host
// gives only the bytes' way out (host_console_write).
#include <cstring>

#include "platform/platform.h"
#include "text/text.h"

namespace {

// Whether the last byte written to the console ended a line.
bool console_at_line_start = true;

// The bytes from text[i] that pass to a terminal as they are: a whole span,
// a two-byte character, or one byte; 0 when the byte at i is one a terminal
// acts on. A display name never holds a double quote, so "\"\xFF" opens a
// span wherever it stands. A lone byte of 0x80 to 0x9F is a C1 control only
// where it reaches the terminal as it is: converted, it shows as U+FFFD.
std::size_t passing_unit(const unsigned char *text, std::size_t length, std::size_t i) {
    unsigned char b = text[i];
    if (b == static_cast<unsigned char>(HOST_SPAN_OPEN[0]) && i + 1 < length &&
        text[i + 1] == static_cast<unsigned char>(HOST_SPAN_OPEN[1])) {
        const void *close = std::memchr(text + i + 2, HOST_SPAN_CLOSE, length - i - 2);
        return close != nullptr
                   ? static_cast<std::size_t>(static_cast<const unsigned char *>(close) - text) -
                         i + 1
                   : length - i;
    }
    if (is_sjis_first_byte(b) && i + 1 < length && is_sjis_second_byte(text[i + 1])) {
        return 2;
    }
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F && !con_writes_utf8())) {
        return 0;
    }
    return 1;
}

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

void con_image_write(const char *bytes, std::size_t length) {
    const auto *text = reinterpret_cast<const unsigned char *>(bytes);
    std::size_t from = 0;
    for (std::size_t i = 0; i < length;) {
        std::size_t unit = passing_unit(text, length, i);
        if (unit != 0) {
            i += unit;
            continue;
        }
        if (con_keeps_raw_bytes()) {
            break;
        }
        con_write(bytes + from, i - from);
        con_write("?", 1);
        from = ++i;
    }
    con_write(bytes + from, length - from);
}

void con_image_text(const char *text) {
    con_image_write(text, std::strlen(text));
}

const char *con_shown(const char *text, char *buffer, std::size_t size) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    std::size_t length = std::strlen(text);
    bool copied = false;
    for (std::size_t i = 0; i < length;) {
        std::size_t unit = passing_unit(bytes, length, i);
        if (unit != 0) {
            i += unit;
            continue;
        }
        if (con_keeps_raw_bytes() || size == 0) {
            break;
        }
        if (!copied) {
            std::size_t take = length < size ? length : size - 1;
            std::memcpy(buffer, text, take);
            buffer[take] = '\0';
            copied = true;
        }
        if (i < size - 1) {
            buffer[i] = '?';
        }
        ++i;
    }
    return copied ? buffer : text;
}
