// The Shift-JIS byte classes, and the separators of path text they decide.
#include "text/text.h"

bool is_sjis_first_byte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool is_sjis_second_byte(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// The two byte ranges overlap, so a byte's class depends on everything before
// it: walk from the start of the text.
std::int16_t sjis_byte_type(const char *text, int position) {
    if (position < 0) {
        return -1;
    }
    std::int16_t type = 0;
    for (int i = 0; i <= position; ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == '\0') {
            return -1;
        }
        if (i > 0 && type == 1) {
            type = is_sjis_second_byte(b) ? 2 : -1;
        } else {
            type = is_sjis_first_byte(b) ? 1 : 0;
        }
    }
    return type;
}

bool is_separator_byte(char c) {
    return c == '\\' || c == '/';
}

bool is_separator_at(const char *text, int position) {
    char c = text[position];
    return c == '/' || (c == '\\' && sjis_byte_type(text, position) != 2);
}
