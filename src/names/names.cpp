// Display names of directory entries and the trimming of path text.
#include "names/names.h"

#include <cstring>

#include "cli/cli.h"

namespace {

// Copies a blank-padded field up to its first NUL, NUL-filling the rest.
void copy_field(char *dst, const std::uint8_t *src, std::size_t length) {
    std::size_t i = 0;
    for (; i < length && src[i] != '\0'; ++i) {
        dst[i] = static_cast<char>(src[i]);
    }
    for (; i < length; ++i) {
        dst[i] = '\0';
    }
}

// "/" and ":" never occur inside a two-byte character, so they always
// separate; a "\" separates unless it is the second byte of one (as in the
// katakana so), also after a lone first byte.
bool is_path_separator_at(const char *text, int position) {
    char c = text[position];
    return c == '/' || c == ':' || (c == '\\' && sjis_byte_type(text, position) != 2);
}

} // namespace

void format_entry_name(const DirEntry &entry, char *display_name) {
    copy_field(display_name, entry.name, sizeof entry.name);
    display_name[8] = '.';
    copy_field(display_name + 9, entry.ext, sizeof entry.ext);
    display_name[12] = '\0';
    if (display_name[9] == ' ') {
        display_name[8] = ' ';
    }
    // A NUL in the name ends the display name there, dot and extension too.
    strip_blanks(display_name);
}

bool is_safe_output_name(const char *display_name) {
    if (std::strcmp(display_name, ".") == 0 || std::strcmp(display_name, "..") == 0) {
        return false;
    }
    for (int i = 0; display_name[i] != '\0'; ++i) {
        char c = display_name[i];
        if (c == ':') {
            return false;
        }
        if ((c == '\\' || c == '/') && sjis_byte_type(display_name, i) != 2) {
            return false;
        }
    }
    return true;
}

void strip_blanks(char *text) {
    bool quoted = false;
    char *out = text;
    for (const char *in = text; *in != '\0'; ++in) {
        if (*in == '"') {
            quoted = !quoted;
        } else if ((*in == ' ' || *in == '\t') && !quoted) {
            continue;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

// Undoes an append of "NAME\" to output_dir. A 0x5C inside a two-byte name
// is part of it, and "/" separates like "\", as destinations on this host are
// written with either.
void trim_last_component(char *text) {
    int length = static_cast<int>(std::strlen(text));
    if (length == 0 || std::strcmp(text, "\\") == 0) {
        return;
    }
    int i = length - 1;
    if (text[i] != ':' && is_path_separator_at(text, i)) {
        --i;
    }
    for (; i >= 0; --i) {
        if (is_path_separator_at(text, i)) {
            text[i + 1] = '\0';
            return;
        }
    }
    text[0] = '\0';
}

char *replace_first_char(char *text, char find, char replacement) {
    for (char *p = text; *p != '\0'; ++p) {
        if (*p == find) {
            *p = replacement;
            return p;
        }
    }
    return nullptr;
}
