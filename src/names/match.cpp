// DOS wildcard matching through fixed 8+3 templates.
#include <cstring>

#include "names/names.h"
#include "text/text.h"

namespace {

constexpr int TEMPLATE_LAST = 13; // positions 0 to 12, the NUL at 13 at most

struct TemplateCursor {
    char *text;       // the byte being taken; upper-cased in place
    char *out;        // the template
    int i;            // next template position
    bool after_first; // the byte copied before was a Shift-JIS first byte
};

void fill(TemplateCursor &c, int up_to, char byte) {
    while (c.i < up_to) {
        c.out[c.i++] = byte;
    }
}

// A byte that follows a first byte is half of a character and keeps its case.
void copy_byte(TemplateCursor &c) {
    char b = *c.text;
    if (!c.after_first && b >= 'a' && b <= 'z') {
        b = static_cast<char>(b - 0x20);
        *c.text = b;
    }
    c.after_first = is_sjis_first_byte(static_cast<unsigned char>(b));
    c.out[c.i++] = b;
    ++c.text;
}

} // namespace

void make_match_template(char *text, char *match_template) {
    if (std::strcmp(text, "..") == 0) {
        std::memcpy(match_template, "..          ", 13);
        return;
    }
    TemplateCursor c{text, match_template, 0, false};
    for (;;) {
        char b = *c.text;
        if (b == '\0') {
            break;
        }
        if (b == '*') {
            fill(c, 8, '?');
            ++c.text;
            break;
        }
        if (b == '.') {
            fill(c, 8, ' ');
            break;
        }
        // Callers pass at most 10 bytes before a dot; stop at the buffer's end
        // whatever comes.
        if (c.i >= TEMPLATE_LAST) {
            break;
        }
        copy_byte(c);
    }
    while (c.i < TEMPLATE_LAST) {
        char b = *c.text;
        if (b == '*') {
            fill(c, 12, '?');
            break;
        }
        if (b == '\0') {
            fill(c, 12, ' ');
            break;
        }
        copy_byte(c);
    }
    match_template[c.i] = '\0';
}

std::int16_t match_pattern(char *pattern, char *name) {
    char pattern_template[TEMPLATE_SIZE] = {};
    char name_template[TEMPLATE_SIZE] = {};
    make_match_template(pattern, pattern_template);
    make_match_template(name, name_template);
    pattern_template[8] = '.';
    name_template[8] = '.';
    for (int k = 0; k < TEMPLATE_LAST; ++k) {
        if (pattern_template[k] == '?') {
            continue;
        }
        if (pattern_template[k] != name_template[k]) {
            return -1;
        }
    }
    return 0;
}
