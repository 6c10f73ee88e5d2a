// The console's printf-style formatting, the same on every host.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// The conversions the program's listing rows use (%s %c %u %lu %X with a
// width, "-" and "0"), formatted here: a listing is a few printf calls per
// entry, and glibc's general machinery costs several times the rest of the
// work for each. Anything else is left to vsnprintf. Output is cut at 511
// bytes, as the 512-byte line of vsnprintf cuts it.
struct Line {
    char text[512];
    std::size_t length;
};

void line_put(Line &line, char c, std::size_t count) {
    while (count-- > 0 && line.length < sizeof line.text - 1) {
        line.text[line.length++] = c;
    }
}

void line_append(Line &line, const char *bytes, std::size_t count) {
    std::size_t room = sizeof line.text - 1 - line.length;
    if (count > room) {
        count = room;
    }
    std::memcpy(line.text + line.length, bytes, count);
    line.length += count;
}

void line_field(Line &line, const char *bytes, std::size_t count, std::size_t width, bool left,
                char pad) {
    std::size_t fill = width > count ? width - count : 0;
    if (!left) {
        line_put(line, pad, fill);
    }
    line_append(line, bytes, count);
    if (left) {
        line_put(line, ' ', fill);
    }
}

// False (with nothing consumed that matters) when the format holds a
// conversion not handled here.
bool format_line(Line &line, const char *format, va_list args) {
    line.length = 0;
    for (const char *f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            const char *run = f;
            while (f[1] != '\0' && f[1] != '%') {
                ++f;
            }
            line_append(line, run, static_cast<std::size_t>(f - run + 1));
            continue;
        }
        ++f;
        bool left = false;
        bool zero = false;
        for (; *f == '-' || *f == '0'; ++f) {
            (*f == '-' ? left : zero) = true;
        }
        std::size_t width = 0;
        for (; *f >= '0' && *f <= '9'; ++f) {
            width = width * 10 + static_cast<std::size_t>(*f - '0');
        }
        bool is_long = false;
        if (*f == 'l') {
            is_long = true;
            ++f;
        }
        char digits[24];
        std::size_t n = 0;
        switch (*f) {
        case '%':
            if (left || zero || width != 0 || is_long) {
                return false;
            }
            line_put(line, '%', 1);
            break;
        case 's': {
            if (zero || is_long) {
                return false;
            }
            const char *text = va_arg(args, const char *);
            if (text == nullptr) {
                text = "(null)";
            }
            line_field(line, text, std::strlen(text), width, left, ' ');
            break;
        }
        case 'c': {
            if (zero || is_long) {
                return false;
            }
            char c = static_cast<char>(va_arg(args, int));
            line_field(line, &c, 1, width, left, ' ');
            break;
        }
        case 'u':
        case 'X': {
            unsigned long value = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            unsigned base = *f == 'u' ? 10 : 16;
            do {
                digits[sizeof digits - 1 - n++] = "0123456789ABCDEF"[value % base];
                value /= base;
            } while (value != 0);
            line_field(line, digits + sizeof digits - n, n, width, left, zero && !left ? '0' : ' ');
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

} // namespace

void con_vprintf(const char *format, va_list args) {
    Line line;
    va_list copy;
    va_copy(copy, args);
    bool done = format_line(line, format, copy);
    va_end(copy);
    if (!done) {
        int length = std::vsnprintf(line.text, sizeof line.text, format, args);
        if (length < 0) {
            return;
        }
        line.length = static_cast<std::size_t>(length) < sizeof line.text
                          ? static_cast<std::size_t>(length)
                          : sizeof line.text - 1;
    }
    con_write(line.text, line.length);
}

void con_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
}
