// Files and directories on Windows: what the host allows of a path, the
// find-first of the output directory, and its creation.
#include <cstring>
#include <cwchar>

#include "platform/windows/windows_host.h"

// Paths past MAX_PATH are handed to Windows in their "\\?\" form, which goes
// to 32767 UTF-16 units: the limit is the core's own, counted in UTF-16
// units of the path as given.
std::size_t host_path_max() {
    return PATH_TEXT_CAPACITY - 1;
}

std::size_t host_name_max() {
    return WINDOWS_NAME_MAX;
}

bool host_cuts_names_to_8_3() {
    return false;
}

// An absolute path on Windows starts with a drive letter or "\\"; an argument
// that starts with "/" is an option, as on DOS.
bool host_slash_begins_paths() {
    return false;
}

// The typed text is UTF-8, made from the wide command line.
bool host_text_is_cp932() {
    return false;
}

bool host_path_fits(HostPath given) {
    WidePath wide;
    if (!to_wide_text(given, wide) || std::wcslen(wide.text) > host_path_max()) {
        return false;
    }
    std::size_t name_length = 0;
    for (const wchar_t *c = wide.text; *c != L'\0'; ++c) {
        name_length = *c == L'\\' ? 0 : name_length + 1;
        if (name_length > WINDOWS_NAME_MAX) {
            return false;
        }
    }
    return true;
}

int host_find_first(HostPath given) {
    WidePath path;
    if (!to_wide_path(given, path)) {
        return -1;
    }
    return GetFileAttributesW(path.text) != INVALID_FILE_ATTRIBUTES ? 0 : -1;
}

bool reaches_through_link(HostPath given) {
    const char *text = given.text;
    std::size_t typed = given.typed;
    std::size_t length = std::strlen(text);
    if (typed > length) {
        typed = length;
    }
    char prefix[PATH_TEXT_CAPACITY + 3];
    bool after_first = false;
    for (std::size_t i = typed; i < length && i < sizeof prefix; ++i) {
        // A long name's span is part of its name, separators and all.
        while (i + 1 < length && is_span_open(text + i)) {
            i += span_length(text + i, length - i);
            after_first = false;
        }
        if (i >= length) {
            break;
        }
        unsigned char b = static_cast<unsigned char>(text[i]);
        bool second = after_first && is_sjis_second_byte(b);
        after_first = !second && is_sjis_first_byte(b);
        if (i == 0 || !(b == '/' || (b == '\\' && !second))) {
            continue;
        }
        std::memcpy(prefix, text, i);
        prefix[i] = '\0';
        WidePath dir;
        if (!to_wide_path(HostPath{prefix, typed}, dir)) {
            return true;
        }
        DWORD attributes = GetFileAttributesW(dir.text);
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return true;
        }
    }
    return false;
}

int host_make_dir(HostPath given) {
    WidePath path;
    if (!to_wide_path(given, path) || reaches_through_link(given) ||
        !CreateDirectoryW(path.text, nullptr)) {
        return -1;
    }
    if (path.changed) {
        warn_name_changed(given);
    }
    return 0;
}

bool host_is_directory(HostPath given) {
    WidePath path;
    if (!to_wide_path(given, path)) {
        return false;
    }
    DWORD attributes = GetFileAttributesW(path.text);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Nothing to note: no directory below the typed part of a path is entered
// through a link (reaches_through_link), and a file is never written through
// a link at its own name (streams.cpp).
void host_set_output_root(HostPath) {}
