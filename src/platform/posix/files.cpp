// Files and directories of the POSIX host: DOS path text mapped onto the
// host's tree, and the find-first and make-directory services.
#include <cstring>
#include <sys/stat.h>

#include "platform/posix/posix_host.h"
#include "text/text.h"

namespace {

bool is_ascii_letter(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Each component of a host path to UTF-8 on its own: a name that has no
// UTF-8 form keeps its bytes, so the file can still be written and read back
// under them, inside directories whose names did convert.
bool convert_path_components(char (&host)[HOST_PATH_SIZE]) {
    if (is_ascii_text(host, std::strlen(host)) || !converters_ready()) {
        return true;
    }
    char result[HOST_PATH_SIZE];
    std::size_t n = 0;
    const char *p = host;
    while (true) {
        const char *end = std::strchr(p, '/');
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        char component[HOST_PATH_SIZE];
        std::memcpy(component, p, length);
        component[length] = '\0';
        char converted[HOST_PATH_SIZE];
        const char *use = convert_text(charset.to_utf8, component, converted, sizeof converted)
                              ? converted
                              : component;
        std::size_t use_length = std::strlen(use);
        if (n + use_length + 2 > sizeof result) {
            return false;
        }
        std::memcpy(result + n, use, use_length);
        n += use_length;
        if (end == nullptr) {
            break;
        }
        result[n++] = '/';
        p = end + 1;
    }
    result[n] = '\0';
    std::memcpy(host, result, n + 1);
    return true;
}

} // namespace

bool to_host_path(const char *dos, char (&host)[HOST_PATH_SIZE]) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(dos);
    int k = 0;
    if (is_ascii_letter(p[0]) && p[1] == ':') {
        k = 2;
    }
    std::size_t n = 0;
    for (; p[k] != '\0'; ++k) {
        unsigned char b = p[k];
        if (n + 1 >= HOST_PATH_SIZE) {
            return false;
        }
        host[n++] = static_cast<char>((b == '\\' && is_separator_at(dos, k)) ? '/' : b);
    }
    if (n == 0) {
        host[n++] = '.';
    }
    host[n] = '\0';
    if (charset.utf8) {
        return convert_path_components(host);
    }
    return true;
}

int host_find_first(const char *dos_path) {
    char path[HOST_PATH_SIZE];
    struct stat st;
    if (!to_host_path(dos_path, path) || lstat(path, &st) != 0) {
        return -1;
    }
    return 0;
}

int host_make_dir(const char *dos_path) {
    char path[HOST_PATH_SIZE];
    if (!to_host_path(dos_path, path) || mkdir(path, 0777) != 0) {
        return -1;
    }
    return 0;
}
