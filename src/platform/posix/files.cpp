// Paths of the POSIX host: DOS path text mapped onto the host's tree, what
// the host allows of them, and the find-first and is-directory services.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_host.h"
#include "text/text.h"

namespace {

bool is_ascii_letter(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

} // namespace

// Appends one name read from the image, in UTF-8 when the locale speaks
// it: a name that has no UTF-8 form keeps its bytes, so the file can still
// be written and read back under them, inside directories whose names did
// convert.
bool put_code_page_name(const char *name, std::size_t length, char (&host)[HOST_PATH_SIZE],
                        std::size_t &n) {
    char component[HOST_PATH_SIZE];
    char converted[HOST_PATH_SIZE];
    const char *use = name;
    std::size_t use_length = length;
    if (!is_ascii_text(name, length) && converters_ready()) {
        std::memcpy(component, name, length);
        component[length] = '\0';
        if (convert_text(charset.to_utf8, component, converted, sizeof converted)) {
            use = converted;
            use_length = std::strlen(converted);
        }
    }
    if (n + use_length >= HOST_PATH_SIZE) {
        return false;
    }
    std::memcpy(host + n, use, use_length);
    n += use_length;
    return true;
}

// A drive prefix typed by the user names the host's own tree: "X:\dir" is
// absolute, "X:f" relative to the current directory. In the typed part every
// "\" separates, unless the locale's text is code page 932 bytes (not UTF-8)
// and the byte ends a two-byte character; the names from the image are
// converted one by one, their own 0x5C second bytes kept.
bool to_host_path(HostPath given, char (&host)[HOST_PATH_SIZE]) {
    const char *path = given.text;
    std::size_t typed = given.typed;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(path);
    std::size_t length = std::strlen(path);
    if (typed > length) {
        typed = length;
    }
    std::size_t i = 0;
    if (typed >= 2 && is_ascii_letter(p[0]) && p[1] == ':') {
        i = 2;
    }
    std::size_t n = 0;
    bool after_first = false;
    // ASCII has no first bytes: the locale is asked only for other text.
    const bool cp932 = !is_ascii_text(path, typed) && host_text_is_cp932();
    for (; i < typed; ++i) {
        unsigned char b = p[i];
        bool second = cp932 && after_first && is_sjis_second_byte(b);
        after_first = cp932 && !second && is_sjis_first_byte(b);
        if (n + 1 >= HOST_PATH_SIZE) {
            return false;
        }
        host[n++] = static_cast<char>((b == '\\' && !second) ? '/' : b);
    }
    after_first = false;
    std::size_t name_start = i;
    for (;; ++i) {
        // A span is part of its name and holds no separator.
        if (i < length && is_span_open(path + i)) {
            i += span_length(path + i, std::strlen(path + i)) - 1;
            after_first = false;
            continue;
        }
        unsigned char b = i < length ? p[i] : '\0';
        bool second = after_first && is_sjis_second_byte(b);
        after_first = !second && is_sjis_first_byte(b);
        if (b != '\0' && b != '/' && (b != '\\' || second)) {
            continue;
        }
        if (!put_image_name(path + name_start, i - name_start, host, n)) {
            return false;
        }
        if (b == '\0') {
            break;
        }
        if (n + 1 >= HOST_PATH_SIZE) {
            return false;
        }
        host[n++] = '/';
        name_start = i + 1;
    }
    if (n == 0) {
        host[n++] = '.';
    }
    host[n] = '\0';
    return true;
}

std::size_t host_path_max() {
    return HOST_PATH_SIZE - 1;
}

std::size_t host_name_max() {
    return NAME_MAX;
}

bool host_cuts_names_to_8_3() {
    return false;
}

bool host_slash_begins_paths() {
    return true;
}

bool host_text_is_cp932() {
    return !locale_is_utf8();
}

bool host_path_fits(HostPath given) {
    char host[HOST_PATH_SIZE];
    if (!to_host_path(given, host)) {
        return false;
    }
    std::size_t name_length = 0;
    for (const char *c = host; *c != '\0'; ++c) {
        name_length = *c == '/' ? 0 : name_length + 1;
        if (name_length > NAME_MAX) {
            return false;
        }
    }
    return true;
}

int host_find_first(HostPath given) {
    char path[HOST_PATH_SIZE];
    struct stat st;
    if (!to_host_path(given, path) || lstat(path, &st) != 0) {
        return -1;
    }
    return 0;
}

bool host_is_directory(HostPath given) {
    char path[HOST_PATH_SIZE];
    struct stat st;
    return to_host_path(given, path) && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
