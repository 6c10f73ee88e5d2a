// Display names of directory entries and the trimming of path text.
#include "names/names.h"

#include <cstring>

#include "text/text.h"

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

// ":" never occurs inside a two-byte character either: after the drive
// letter it ends a component like a separator.
bool is_component_end_at(const char *text, int position) {
    return text[position] == ':' || is_separator_at(text, position);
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
        if (is_separator_at(display_name, i)) {
            return false;
        }
    }
    return true;
}

bool needs_name_escape(const char *name, int position) {
    const auto c = static_cast<unsigned char>(name[position]);
    if (c == NAME_ESCAPE || c == '/' || c == ':') {
        return true;
    }
    return c == '\\' && is_separator_at(name, position);
}

namespace {

bool only_dots(const char *name) {
    for (; *name != '\0'; ++name) {
        if (*name != '.') {
            return false;
        }
    }
    return true;
}

} // namespace

bool escape_output_name(char *name, std::size_t size) {
    constexpr char HEX[] = "0123456789ABCDEF";
    // An 8.3 name of blanks alone names no file at all: it is written as
    // its first blank escaped, which no real name can be ("=" is always
    // escaped), rather than ending the run at the directory's own path.
    if (name[0] == '\0') {
        if (size < 4) {
            return false;
        }
        std::memcpy(name, "=20", 4);
        return true;
    }
    const bool dots = name[0] != '\0' && only_dots(name);
    char out[4 * 256];
    std::size_t n = 0;
    bool changed = false;
    for (int i = 0; name[i] != '\0'; ++i) {
        if (n + 4 > sizeof out) {
            return false;
        }
        if (needs_name_escape(name, i) || dots) {
            const auto c = static_cast<unsigned char>(name[i]);
            out[n++] = NAME_ESCAPE;
            out[n++] = HEX[c >> 4];
            out[n++] = HEX[c & 0x0F];
            changed = true;
        } else {
            out[n++] = name[i];
        }
    }
    if (!changed || n + 1 > size) {
        return false;
    }
    std::memcpy(name, out, n);
    name[n] = '\0';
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
    if (is_separator_at(text, i)) {
        --i;
    }
    for (; i >= 0; --i) {
        if (is_component_end_at(text, i)) {
            text[i + 1] = '\0';
            return;
        }
    }
    text[0] = '\0';
}
