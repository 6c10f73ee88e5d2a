// Long names at the Windows host's boundary: file names are UTF-16, so every
// long name is written as it is, in a span of its UTF-8 (the program's own
// text), as long as it fits a Windows name.
#include <cstring>

#include "platform/windows/windows_host.h"

bool spans_on = false;

void host_use_long_names() {
    spans_on = true;
}

bool is_span_open(const char *p) {
    return spans_on && p[0] == HOST_SPAN_OPEN[0] && p[1] == HOST_SPAN_OPEN[1];
}

std::size_t span_length(const char *p, std::size_t left) {
    const void *close = left > 2 ? std::memchr(p + 2, HOST_SPAN_CLOSE, left - 2) : nullptr;
    return close != nullptr ? static_cast<std::size_t>(static_cast<const char *>(close) - p) + 1
                            : left;
}

std::size_t span_inner_length(const char *p, std::size_t span) {
    bool closed = span >= 3 && p[span - 1] == HOST_SPAN_CLOSE;
    return span - (closed ? 3 : 2);
}

bool host_file_name(const char *utf8_name, char *component, std::size_t size) {
    std::size_t length = std::strlen(utf8_name);
    int units = length == 0 ? 0
                            : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_name,
                                                  static_cast<int>(length), nullptr, 0);
    if (units <= 0 || static_cast<std::size_t>(units) > WINDOWS_NAME_MAX || length + 4 > size) {
        return false;
    }
    // U+F000 to U+F0FF is the form an 8.3 name's forbidden bytes are written
    // in: a long name holding one could be another entry's file, so it is
    // not used (its 8.3 name is).
    wchar_t wide[WINDOWS_NAME_MAX];
    MultiByteToWideChar(CP_UTF8, 0, utf8_name, static_cast<int>(length), wide, units);
    for (int k = 0; k < units; ++k) {
        if (wide[k] >= 0xF000 && wide[k] <= 0xF0FF) {
            return false;
        }
    }
    std::memcpy(component, HOST_SPAN_OPEN, 2);
    std::memcpy(component + 2, utf8_name, length);
    component[length + 2] = HOST_SPAN_CLOSE;
    component[length + 3] = '\0';
    return true;
}
