// DOS path text: splitting into drive, directory, name and extension, and
// joining them again.
#include <cstring>

#include "text/text.h"

namespace {

// Copies text[from, to) cut to limit bytes; true when something was cut.
bool take(char *dst, const char *text, int from, int to, int limit) {
    // A reversed range becomes an empty string; dst needs limit + 1 bytes for the NUL.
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

// Only the position counts: whatever byte stands before the colon is taken as the drive.
bool is_drive_colon(const char *w, int k) {
    return k == 1 && w[1] == ':';
}

// A trailing "." or ".." that follows a separator, the drive colon or nothing
// is a directory, not a name with an empty extension.
bool ends_dot_directory(const char *w, int k) {
    // Here k is the index of the last dot. In "SUB\.." both dots are skipped and the separator is
    // found, so it is a directory; in "A.." the letter is found, so it is not.
    int j = k - 1;
    if (j >= 0 && w[j] == '.') {
        --j;
    }
    return j < 0 || is_separator_byte(w[j]) || is_drive_colon(w, j);
}

} // namespace

// Scans from the end, moving end down as parts are taken off. "A:\SUB\FILE.TXT" yields ".TXT" at
// the dot, "FILE" at the second separator, then "\SUB\" and "A:" at the colon. Once boundary is
// set, everything left of end is directory, apart from a drive.
void split_path(const char *path, DosPath &parts, bool *cut) {
    char *drive = parts.drive;
    char *directory = parts.directory;
    char *name = parts.name;
    char *extension = parts.extension;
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
                // Only the last dot opens the extension; earlier ones stay in the name, so "A.B.C"
                // gives "A.B" and ".C". Cuts of name and extension are not reported through the
                // cut argument.
                take(extension, w, k, end, static_cast<int>(EXTENSION_SIZE - 1));
                end = k;
                extension_taken = true;
            }
            continue;
        }
        if (!boundary && (is_separator_byte(c) || is_drive_colon(w, k))) {
            // A backslash byte that ends a two-byte character belongs to the name, so the scan
            // passes over it.
            if (sjis_byte_type(w, k) != 0) {
                continue;
            }
            take(name, w, k + 1, end, static_cast<int>(NAME_SIZE - 1));
            end = k + 1;
            boundary = true;
            // In "A:FILE" the colon itself ends the name, and the directory stays empty.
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
        // Without a separator, drive or dot directory, all that is left before the extension is
        // the name.
        take(name, w, 0, end, static_cast<int>(NAME_SIZE - 1));
    } else {
        was_cut |= take(directory, w, 0, end, static_cast<int>(DIRECTORY_SIZE - 1));
    }
    if (cut != nullptr) {
        *cut = was_cut;
    }
}

void merge_path(char (&path)[PATH_TEXT_SIZE], const DosPath &parts) {
    const char *directory = parts.directory;
    // The components are bounded by split_path: at most 80 bytes and the NUL.
    char out[PATH_EXAMINED + 2];
    std::size_t n = 0;
    auto put = [&](const char *text) {
        // The limit leaves room for the NUL in out. Parts at full length come to 2 + 65 + 1 + 8 +
        // 4 = 80 bytes, so none of them is cut here.
        for (; *text != '\0' && n < PATH_EXAMINED + 1; ++text) {
            out[n++] = *text;
        }
    };
    if (parts.drive[0] != '\0') {
        out[n++] = parts.drive[0];
        out[n++] = ':';
    }
    if (directory[0] != '\0') {
        put(directory);
        int last = static_cast<int>(std::strlen(directory)) - 1;
        // The last byte is judged in context: a directory ending in a two-byte character whose
        // second byte is a backslash still gets a separator.
        if (!is_separator_at(directory, last)) {
            put("\\");
        }
    }
    put(parts.name);
    put(parts.extension);
    out[n] = '\0';
    std::memcpy(path, out, n + 1);
}

bool holds_non_ascii(const char *text, std::size_t length) {
    for (std::size_t k = 0; k < length && text[k] != '\0'; ++k) {
        if (static_cast<unsigned char>(text[k]) >= 0x80) {
            return true;
        }
    }
    return false;
}

bool is_separator_in(const char *path, std::size_t typed_bytes, bool typed_is_cp932,
                     std::size_t position) {
    char c = path[position];
    if (c != '\\') {
        return c == '/';
    }
    // Each part is classified from its own start: the typed text need not
    // be code page 932 at all.
    if (position < typed_bytes) {
        // In typed text that is not code page 932, each backslash separates. UTF-8, for one, never
        // uses that byte inside a longer character.
        return !typed_is_cp932 || sjis_byte_type(path, static_cast<int>(position)) != 2;
    }
    // Starting afresh after the typed part keeps a first byte at its end from pairing with the
    // first byte of an image name.
    return sjis_byte_type(path + typed_bytes, static_cast<int>(position - typed_bytes)) != 2;
}

std::size_t last_component_start(const char *typed, bool typed_is_cp932) {
    std::size_t length = std::strlen(typed);
    // The prefix sets the least result, so "C:FILE" gives 2. "C:\a\b" moves start to 3 and then 5,
    // and text ending in a separator gives its full length, an empty last component.
    std::size_t start = length >= 2 && typed[1] == ':' ? 2 : 0;
    for (std::size_t k = start; k < length; ++k) {
        if (is_separator_in(typed, length, typed_is_cp932, k)) {
            start = k + 1;
        }
    }
    return start;
}
