// Long names at the Windows host's boundary: file names are UTF-16, so every
// long name is written as it is, in a span of its UTF-8 (the program's own
// text), as long as it fits a Windows name.
#include <cstring>

#include "platform/windows/windows_host.h"

bool host_file_name(const char *utf8_name, char *component, std::size_t size) {
    std::size_t length = std::strlen(utf8_name);
    int units = length == 0 ? 0
                            : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_name,
                                                  static_cast<int>(length), nullptr, 0);
    if (units <= 0 || static_cast<std::size_t>(units) > WINDOWS_NAME_MAX) {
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
    return put_span(utf8_name, length, component, size);
}
