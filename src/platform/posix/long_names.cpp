// Long names at the POSIX host's boundary: the spans of UTF-8 text that the
// program puts in DOS text, and the file names long names get. Code page 932
// forms count only where they read back as the same character: the yen sign
// becomes 0x5C, which reads back as "\", and the wave dash 0x8160, which
// reads back as the full-width tilde.
#include <cstring>
#include <iconv.h>

#include "platform/posix/posix_host.h"

namespace {

constexpr std::size_t NAME_MAX_BYTES = 255;

// Both converters, whatever the locale: spans show in code page 932 under
// every locale but a UTF-8 one on a terminal.
bool converters_open() {
    converters_ready();
    return charset.to_utf8 != reinterpret_cast<iconv_t>(-1) &&
           charset.from_utf8 != reinterpret_cast<iconv_t>(-1);
}

std::size_t convert_bytes(iconv_t cd, const char *in, std::size_t in_length, char *out,
                          std::size_t out_size) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(in);
    char *dst = out;
    std::size_t dst_left = out_size;
    if (iconv(cd, &src, &in_length, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
        in_length != 0) {
        return 0;
    }
    return out_size - dst_left;
}

} // namespace

std::size_t utf8_char_length(const char *text) {
    unsigned char b = static_cast<unsigned char>(text[0]);
    std::size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    for (std::size_t k = 1; k < length; ++k) {
        if (text[k] == '\0') {
            return k;
        }
    }
    return length;
}

std::size_t cp932_char(const char *utf8, std::size_t length, char *out) {
    if (length == 1 && static_cast<unsigned char>(utf8[0]) < 0x80) {
        out[0] = utf8[0];
        return 1;
    }
    if (!converters_open()) {
        return 0;
    }
    char bytes[8];
    std::size_t n = convert_bytes(charset.from_utf8, utf8, length, bytes, sizeof bytes);
    char back[8];
    if (n == 0 || n > 2 || convert_bytes(charset.to_utf8, bytes, n, back, sizeof back) != length ||
        std::memcmp(back, utf8, length) != 0) {
        return 0;
    }
    std::memcpy(out, bytes, n);
    return n;
}

bool host_file_name(const char *utf8_name, char *component, std::size_t size) {
    std::size_t length = std::strlen(utf8_name);
    if (converters_ready()) {
        return length <= NAME_MAX_BYTES && put_span(utf8_name, length, component, size);
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < length;) {
        std::size_t char_length = utf8_char_length(utf8_name + i);
        char bytes[2];
        std::size_t got = cp932_char(utf8_name + i, char_length, bytes);
        if (got == 0 || n + got > NAME_MAX_BYTES || n + got + 1 > size) {
            return false;
        }
        std::memcpy(component + n, bytes, got);
        n += got;
        i += char_length;
    }
    component[n] = '\0';
    return true;
}

// A name with spans of UTF-8 in it (long names): the spans' text as it is,
// the rest as any name read from the image.
bool put_image_name(const char *name, std::size_t length, char (&host)[HOST_PATH_SIZE],
                    std::size_t &n) {
    std::size_t from = 0;
    for (std::size_t i = 0; spans_on && i < length;) {
        if (!is_span_open(name + i)) {
            ++i;
            continue;
        }
        if (i > from && !put_code_page_name(name + from, i - from, host, n)) {
            return false;
        }
        std::size_t span = span_length(name + i, std::strlen(name + i));
        std::size_t inner = span_inner_length(name + i, span);
        if (n + inner >= HOST_PATH_SIZE) {
            return false;
        }
        std::memcpy(host + n, name + i + 2, inner);
        n += inner;
        i += span;
        from = i;
    }
    return from >= length || put_code_page_name(name + from, length - from, host, n);
}
