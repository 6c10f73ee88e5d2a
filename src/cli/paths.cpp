// DOS path text: splitting into drive, directory, name and extension, joining
// them again, and the Shift-JIS byte classes both depend on.
#include <cstring>

#include "cli/cli.h"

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

namespace {

// Copies text[from, to) cut to limit bytes; true when something was cut.
bool take(char *dst, const char *text, int from, int to, int limit) {
    int length = to - from;
    if (length < 0) {
        length = 0;
    }
    bool cut = length > limit;
    if (cut) {
        length = limit;
    }
    std::memcpy(dst, text + from, static_cast<std::size_t>(length));
    dst[length] = '\0';
    return cut;
}

bool is_drive_colon(const char *w, int k) {
    return k == 1 && w[1] == ':';
}

bool is_separator_byte(char c) {
    return c == '\\' || c == '/';
}

// A trailing "." or ".." that follows a separator, the drive colon or nothing
// is a directory, not a name with an empty extension.
bool ends_dot_directory(const char *w, int k) {
    int j = k - 1;
    if (j >= 0 && w[j] == '.') {
        --j;
    }
    return j < 0 || is_separator_byte(w[j]) || is_drive_colon(w, j);
}

} // namespace

void split_path(const char *path, char *drive, char *directory, char *name, char *extension,
                bool *cut) {
    drive[0] = directory[0] = name[0] = extension[0] = '\0';
    while (*path == ' ') {
        ++path;
    }
    char w[PATH_EXAMINED + 1];
    std::size_t full_length = std::strlen(path);
    bool was_cut = full_length > PATH_EXAMINED;
    std::size_t length = was_cut ? PATH_EXAMINED : full_length;
    std::memcpy(w, path, length);
    w[length] = '\0';

    int end = static_cast<int>(length);
    bool boundary = false;
    bool extension_taken = false;
    bool has_drive = false;
    for (int k = end - 1; k >= 0; --k) {
        char c = w[k];
        if (!boundary && c == '.') {
            if (k == end - 1 && ends_dot_directory(w, k)) {
                boundary = true;
            } else if (!extension_taken) {
                take(extension, w, k, end, static_cast<int>(EXTENSION_SIZE - 1));
                end = k;
                extension_taken = true;
            }
            continue;
        }
        if (!boundary && (is_separator_byte(c) || is_drive_colon(w, k))) {
            if (sjis_byte_type(w, k) != 0) {
                continue;
            }
            take(name, w, k + 1, end, static_cast<int>(NAME_SIZE - 1));
            end = k + 1;
            boundary = true;
            if (is_drive_colon(w, k)) {
                has_drive = true;
                break;
            }
            continue;
        }
        if (boundary && is_drive_colon(w, k)) {
            was_cut |= take(directory, w, 2, end, static_cast<int>(DIRECTORY_SIZE - 1));
            has_drive = true;
            break;
        }
    }
    if (has_drive) {
        take(drive, w, 0, 2, static_cast<int>(DRIVE_SIZE - 1));
    } else if (!boundary) {
        take(name, w, 0, end, static_cast<int>(NAME_SIZE - 1));
    } else {
        was_cut |= take(directory, w, 0, end, static_cast<int>(DIRECTORY_SIZE - 1));
    }
    if (cut != nullptr) {
        *cut = was_cut;
    }
}

void merge_path(char *path, const char *drive, const char *directory, const char *name,
                const char *extension) {
    // The components are bounded by split_path: at most 80 bytes and the NUL.
    char out[PATH_EXAMINED + 2];
    std::size_t n = 0;
    auto put = [&](const char *text) {
        for (; *text != '\0' && n < PATH_EXAMINED + 1; ++text) {
            out[n++] = *text;
        }
    };
    if (drive[0] != '\0') {
        out[n++] = drive[0];
        out[n++] = ':';
    }
    if (directory[0] != '\0') {
        put(directory);
        int last = static_cast<int>(std::strlen(directory)) - 1;
        bool ends_in_separator = directory[last] == '/' ||
                                 (directory[last] == '\\' && sjis_byte_type(directory, last) == 0);
        if (!ends_in_separator) {
            put("\\");
        }
    }
    put(name);
    put(extension);
    out[n] = '\0';
    std::memcpy(path, out, n + 1);
}
