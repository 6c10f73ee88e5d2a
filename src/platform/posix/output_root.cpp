// The output root of the POSIX host and the directories below it: each level
// entered without following a symbolic link, kept open as a chain, and the
// make-directory service, which goes through the same chain.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_host.h"
#include "text/text.h"

namespace {

// The output root and the directories below it that output went into,
// kept open as a chain from the root down: the files of one directory come
// one after another and the walk moves one level at a time, so a directory
// is entered once, and moving to the next one costs only the levels that
// differ. Each level is opened from the one above without following a link.
// Levels deeper than the chain holds are walked each time, from its last.
constexpr std::size_t CHAIN_LEVELS = 32;
struct OutputRoot {
    bool set;
    char path[HOST_PATH_SIZE]; // no trailing "/"; "." for the current directory
    std::size_t length;
    // chain_fd[0] is the root, chain_fd[k] the level below it named by the
    // k-th component of chain_path; chain_id their identities.
    std::size_t chain_depth;
    int chain_fd[CHAIN_LEVELS];
    DirId chain_id[CHAIN_LEVELS];
    char chain_path[HOST_PATH_SIZE];     // below the root, "" for the root itself
    std::size_t chain_end[CHAIN_LEVELS]; // where level k's name ends in chain_path
    // A directory that is no level of the chain, opened last.
    char other[HOST_PATH_SIZE];
    int other_fd;
    DirId other_id;
    // The chain levels up to the directory open_parent gave last (all of
    // them when it was no level of the chain).
    std::size_t returned_depth;
    // The directory host_make_dir made last: its name, in the directory
    // open under made_in_fd.
    int made_in_fd;
    char made[HOST_PATH_SIZE];
};
OutputRoot output_root = {false, {}, 0, 0, {}, {}, {}, {}, {}, -1, {}, CHAIN_LEVELS, -1, {}};

// Closes a kept descriptor; the directory made last is no longer known by
// it (the number may come back for another directory).
void close_kept(int fd) {
    if (fd == output_root.made_in_fd) {
        output_root.made_in_fd = -1;
    }
    close(fd);
}

// Directories the walk has left stay open, up to a few dozen, and are
// closed with the process: a tree extraction leaves every directory once,
// and a close for each would be a system call per directory for nothing.
// Past that many, each one left is closed at once.
constexpr std::size_t LEFT_OPEN_MAX = 48;
std::size_t left_open = 0;

// How many levels the chain keeps and how many directories stay open once
// left: an eighth of the descriptors the process may hold each, at most
// CHAIN_LEVELS and LEFT_OPEN_MAX, so that a small limit (ulimit -n) leaves
// most of them to the files. Asked once, when the chain is first opened.
std::size_t chain_room = 0;
std::size_t left_room = 0;

void size_rooms() {
    struct rlimit files;
    rlim_t eighth = 8;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        eighth = files.rlim_cur / 8;
    } else {
        eighth = CHAIN_LEVELS + LEFT_OPEN_MAX;
    }
    chain_room = eighth < 2 ? 2 : eighth > CHAIN_LEVELS ? CHAIN_LEVELS : eighth;
    left_room = eighth > LEFT_OPEN_MAX ? LEFT_OPEN_MAX : eighth;
}

void close_chain_to(std::size_t depth) {
    while (output_root.chain_depth > depth) {
        int fd = output_root.chain_fd[--output_root.chain_depth];
        if (left_open < left_room) {
            ++left_open;
        } else {
            close_kept(fd);
        }
    }
}

void forget_other() {
    if (output_root.other_fd >= 0) {
        close_kept(output_root.other_fd);
    }
    output_root.other_fd = -1;
    output_root.other[0] = '\0';
}

void forget_parent() {
    close_chain_to(0);
    forget_other();
}

DirId identity_of(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return DirId{false, 0, 0, false};
    }
    return DirId{true, st.st_dev, st.st_ino, false};
}

// The part of `dir` below the output root, or null when it lies elsewhere
// (the destination's own parents, which make_path creates as named).
const char *below_output_root(const char *dir) {
    if (!output_root.set) {
        return nullptr;
    }
    if (std::strcmp(output_root.path, ".") == 0) {
        return dir[0] == '/' ? nullptr : dir;
    }
    if (std::strcmp(output_root.path, "/") == 0) {
        return dir[0] == '/' ? dir + 1 : nullptr;
    }
    if (std::strncmp(dir, output_root.path, output_root.length) == 0 &&
        (dir[output_root.length] == '/' || dir[output_root.length] == '\0')) {
        return dir + output_root.length;
    }
    return nullptr;
}

// The name of chain level k (k >= 1) and its length.
const char *chain_name(std::size_t k, std::size_t &length) {
    std::size_t start = output_root.chain_end[k - 1];
    if (start > 0) {
        ++start; // the "/" in front of it
    }
    length = output_root.chain_end[k] - start;
    return output_root.chain_path + start;
}

// A directory below the output root, through the chain: the levels it
// shares with the chain are kept, the others closed, and the rest opened
// one after another without following a symbolic link. A link there, to a
// directory inside the destination or outside it, fails the open.
int open_below_root(const char *below, DirId *id) {
    if (output_root.chain_depth == 0) {
        if (chain_room == 0) {
            size_rooms();
        }
        int root = open(output_root.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) {
            return -1;
        }
        output_root.chain_fd[0] = root;
        output_root.chain_id[0] = identity_of(root);
        output_root.chain_end[0] = 0;
        output_root.chain_path[0] = '\0';
        output_root.chain_depth = 1;
    }
    forget_other();        // a level past the chain's room, from the call before
    std::size_t depth = 1; // levels of the chain that `below` runs through
    bool matching = true;
    bool past = false; // fd is a level past the chain's room, not kept in it
    int fd = output_root.chain_fd[0];
    DirId found = output_root.chain_id[0];
    for (const char *p = below; *p != '\0';) {
        while (*p == '/') {
            ++p;
        }
        const char *end = std::strchr(p, '/');
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        char component[HOST_PATH_SIZE];
        std::memcpy(component, p, length);
        component[length] = '\0';
        p += length;
        if (length == 0 || std::strcmp(component, ".") == 0) {
            continue;
        }
        if (matching && depth < output_root.chain_depth) {
            std::size_t have;
            const char *name = chain_name(depth, have);
            if (have == length && std::memcmp(name, component, length) == 0) {
                fd = output_root.chain_fd[depth];
                found = output_root.chain_id[depth];
                ++depth;
                continue;
            }
        }
        if (matching) {
            close_chain_to(depth);
            matching = false;
        }
        int next = openat(fd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (past) {
            close(fd);
        }
        if (next < 0) {
            return -1;
        }
        bool made = fd == output_root.made_in_fd && std::strcmp(component, output_root.made) == 0;
        fd = next;
        found = made ? DirId{false, 0, 0, true} : identity_of(fd);
        if (!past && depth < chain_room) {
            std::size_t start = output_root.chain_end[depth - 1];
            char *at = output_root.chain_path + start;
            if (start > 0) {
                *at++ = '/';
            }
            std::memcpy(at, component, length + 1);
            output_root.chain_fd[depth] = fd;
            output_root.chain_id[depth] = found;
            output_root.chain_end[depth] =
                static_cast<std::size_t>(at - output_root.chain_path) + length;
            output_root.chain_depth = ++depth;
        } else {
            past = true;
        }
    }
    output_root.returned_depth = past ? CHAIN_LEVELS : depth;
    if (past) {
        output_root.other_fd = fd; // closed at the next call; never matched by name
        output_root.other_id = found;
    }
    if (id != nullptr) {
        *id = found;
    }
    return fd;
}

} // namespace

void host_set_output_root(HostPath given) {
    forget_parent();
    output_root.set = to_host_path(given, output_root.path);
    std::size_t length = std::strlen(output_root.path);
    while (output_root.set && length > 1 && output_root.path[length - 1] == '/') {
        output_root.path[--length] = '\0';
    }
    output_root.length = length;
}

int open_directory(const char *path) {
    const char *below = below_output_root(path);
    if (below != nullptr) {
        return open_below_root(below, nullptr);
    }
    const char *leaf;
    char inside[HOST_PATH_SIZE + 2];
    std::size_t length = std::strlen(path);
    std::memcpy(inside, path, length);
    std::memcpy(inside + length, "/.", 3); // the directory as the parent of a name in it
    return open_parent(inside, &leaf);
}

int open_parent(const char *path, const char **leaf, DirId *id) {
    const char *slash = std::strrchr(path, '/');
    char dir[HOST_PATH_SIZE];
    if (slash == nullptr) {
        std::memcpy(dir, ".", 2);
        *leaf = path;
    } else {
        std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
        std::memcpy(dir, path, length);
        dir[length] = '\0';
        *leaf = slash + 1;
    }
    const char *below = below_output_root(dir);
    if (below != nullptr) {
        return open_below_root(below, id);
    }
    // Elsewhere (the destination's own parents, which make_path creates as
    // named): the directory as named, kept for the next call.
    if (output_root.other_fd < 0 || std::strcmp(output_root.other, dir) != 0) {
        forget_other();
        int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        output_root.other_fd = fd;
        output_root.other_id = identity_of(fd);
        std::memcpy(output_root.other, dir, std::strlen(dir) + 1);
    }
    output_root.returned_depth = CHAIN_LEVELS;
    if (id != nullptr) {
        *id = output_root.other_id;
    }
    return output_root.other_fd;
}

int host_make_dir(HostPath given) {
    char path[HOST_PATH_SIZE];
    const char *leaf;
    if (!to_host_path(given, path)) {
        return -1;
    }
    int dir = open_parent(path, &leaf);
    if (dir < 0) {
        return -1;
    }
    if (mkdirat(dir, leaf, 0777) != 0) {
        if (errno == ENOENT) {
            forget_parent(); // a level kept open was removed: walked again next time
        }
        return -1;
    }
    // A level kept open under this name was one removed before.
    close_chain_to(output_root.returned_depth);
    output_root.made_in_fd = dir;
    std::memcpy(output_root.made, leaf, std::strlen(leaf) + 1);
    return 0;
}
