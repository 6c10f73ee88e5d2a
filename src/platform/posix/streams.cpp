// Binary streams and memory of the POSIX host, on file descriptors. Reads
// go through the stream's cache (common/read_cache.cpp); writes go straight
// to the descriptor.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/posix/posix_host.h"

HostStream *open_streams = nullptr;

namespace {

bool readable_by_position(mode_t mode) {
    return S_ISREG(mode) || S_ISBLK(mode);
}

// The image: a FIFO opened for reading would wait for a writer, and a
// device or socket gives endless or no bytes, none of them by position. The
// type is looked at before the open, and again on what was opened, which is
// opened without waiting. `st` gets what fstat says of the file opened.
int open_for_reading(const char *path, struct stat &st) {
    if (stat(path, &st) == 0 && !readable_by_position(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !readable_by_position(st.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// An output file written in place (appended to, or a device), never through
// a symbolic link at its own name.
int open_for_writing(const char *path, bool append) {
    const char *leaf;
    int dir = open_parent(path, &leaf);
    if (dir < 0) {
        return -1;
    }
    // A new file is created in one call: nothing is there to protect, so the
    // look for a read-only file below is only made when the name exists
    // (or the exclusive create failed for any other reason, which the
    // ordinary path then meets and reports in the same way).
    int fd = -1;
    if (!append) {
        fd = openat(dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        // A DOS read-only file cannot be replaced or appended to, whoever
        // asks; root would otherwise write straight through the permissions.
        struct stat st;
        if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & 0222) == 0) {
            errno = EACCES;
            return -1;
        }
    }
    if (fd < 0) {
        int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
        fd = openat(dir, leaf, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    return fd;
}

// A new file under a temporary name in the directory of `path`, for
// host_close to rename over the name: an earlier file there (read-only, or
// one of several hard links) is replaced, never written through, and the
// name never holds half a file. Refused, as an open through it would be, when
// a symbolic link is at the name, and when a directory is. The temporary
// name is tried afresh while one of that name exists; it lives only while
// this one file is written, so no name written in the run can meet it.
int open_replacing(const char *path, HostStream &stream) {
    const char *leaf;
    int dir = open_parent(path, &leaf);
    if (dir < 0 || leaf[0] == '\0' || std::strlen(leaf) >= sizeof stream.leaf) {
        errno = dir < 0 ? errno : ENOENT;
        return -1;
    }
    struct stat st;
    if (fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            errno = ELOOP;
            return -1;
        }
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device, a FIFO or a socket is written to, never replaced: a
            // rename would put a file in place of a device node.
            return open_for_writing(path, false);
        }
    }
    static unsigned long counter = 0;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 1000; ++tries) {
        std::snprintf(stream.temp_name, sizeof stream.temp_name, ".voxen-%ld-%lu.tmp",
                      static_cast<long>(getpid()), ++counter);
        fd = openat(dir, stream.temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && errno != EEXIST) {
            return -1;
        }
    }
    // The directory the host keeps open may be closed by a later path: the
    // stream keeps one of its own for the rename.
    stream.dir_fd = fd < 0 ? -1 : fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0 && stream.dir_fd < 0) {
        unlinkat(dir, stream.temp_name, 0);
        close(fd);
        return -1;
    }
    std::memcpy(stream.leaf, leaf, std::strlen(leaf) + 1);
    stream.replacing = fd >= 0;
    return fd;
}

// The read stream opened last and the host path it was opened under.
struct ImageName {
    HostStream *stream;
    bool looked;
    char path[HOST_PATH_SIZE];
};
ImageName image_name;

// The directory that holds the file's name, when that name is the file's
// only one and no link: then no name in any other directory is the file.
DirId name_directory(const char *path, const struct stat &file) {
    struct stat named;
    struct stat dir;
    char parent[HOST_PATH_SIZE];
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::memcpy(parent, ".", 2);
    } else {
        std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
        std::memcpy(parent, path, length);
        parent[length] = '\0';
    }
    if (file.st_nlink != 1 || lstat(path, &named) != 0 || named.st_dev != file.st_dev ||
        named.st_ino != file.st_ino || stat(parent, &dir) != 0) {
        return DirId{false, 0, 0, false};
    }
    return DirId{true, dir.st_dev, dir.st_ino, false};
}

} // namespace

HostStream *host_open(HostPath given, const char *mode) {
    char path[HOST_PATH_SIZE];
    if (!to_host_path(given, path)) {
        return nullptr;
    }
    auto *stream = static_cast<HostStream *>(std::calloc(1, sizeof(HostStream)));
    if (stream == nullptr) {
        return nullptr;
    }
    int fd;
    bool writing = true;
    struct stat st = {};
    if (std::strcmp(mode, "rb") == 0) {
        fd = open_for_reading(path, st);
        writing = false;
    } else if (std::strcmp(mode, "wb") == 0) {
        fd = open_replacing(path, *stream);
    } else if (std::strcmp(mode, "ab") == 0) {
        fd = open_for_writing(path, true);
    } else {
        fd = -1;
    }
    if (fd < 0) {
        std::free(stream);
        return nullptr;
    }
    stream->fd = fd;
    stream->writing = writing;
    if (!writing) {
        stream->device = st.st_dev;
        stream->inode = st.st_ino;
        stream->links = st.st_nlink;
        // Where its name lies is asked at the first same-file check: a
        // listing never needs it.
        image_name.stream = stream;
        image_name.looked = false;
        std::memcpy(image_name.path, path, std::strlen(path) + 1);
    }
    stream->next_open = open_streams;
    open_streams = stream;
    return stream;
}

HostStream *host_open_stdout() {
    auto *stream = static_cast<HostStream *>(std::calloc(1, sizeof(HostStream)));
    int fd = stream == nullptr ? -1 : fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        std::free(stream);
        return nullptr;
    }
    stream->fd = fd;
    stream->writing = true;
    stream->next_open = open_streams;
    open_streams = stream;
    return stream;
}

bool host_same_file(HostStream *stream, HostPath given) {
    char path[HOST_PATH_SIZE];
    const char *leaf;
    struct stat there;
    if (stream->writing || !to_host_path(given, path)) {
        return false;
    }
    if (image_name.stream == stream && !image_name.looked) {
        image_name.looked = true;
        struct stat file;
        file.st_dev = stream->device;
        file.st_ino = stream->inode;
        file.st_nlink = stream->links;
        stream->parent = name_directory(image_name.path, file);
    }
    DirId dir_id;
    int dir = open_parent(path, &leaf, &dir_id);
    if (dir < 0) {
        return false;
    }
    // The image's only name lies in a directory of its own: a name in any
    // other directory is another file, and needs no look. (The count of
    // names is the one at the open.)
    if (stream->parent.known &&
        (dir_id.made || (dir_id.known && (dir_id.device != stream->parent.device ||
                                          dir_id.inode != stream->parent.inode)))) {
        return false;
    }
    return fstatat(dir, leaf, &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == stream->device &&
           there.st_ino == stream->inode;
}

namespace {

std::size_t write_bytes(HostStream *s, const unsigned char *src, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t put = write(s->fd, src + done, length - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    s->position += done;
    return done;
}

} // namespace

std::int64_t host_read_parts(HostStream *stream, const ReadPart *parts, unsigned count,
                             std::uint64_t offset) {
    struct iovec vector[8];
    if (count > sizeof vector / sizeof vector[0]) {
        count = sizeof vector / sizeof vector[0];
    }
    for (unsigned k = 0; k < count; ++k) {
        vector[k].iov_base = parts[k].bytes;
        vector[k].iov_len = parts[k].length;
    }
    ssize_t got;
    do {
        got = preadv(stream->fd, vector, static_cast<int>(count), static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

std::size_t host_read(void *dst, std::size_t size, std::size_t count, HostStream *stream) {
    if (size == 0 || count == 0 || stream->writing) {
        return 0;
    }
    std::size_t got = cached_read(stream, &stream->cache, &stream->position,
                                  static_cast<unsigned char *>(dst), size * count);
    return got / size;
}

std::size_t host_write(const void *src, std::size_t size, std::size_t count, HostStream *stream) {
    if (size == 0 || count == 0) {
        return count;
    }
    if (!stream->writing) {
        return 0;
    }
    std::size_t put = write_bytes(stream, static_cast<const unsigned char *>(src), size * count);
    return put / size;
}

std::int64_t host_tell(HostStream *stream) {
    return static_cast<std::int64_t>(stream->position);
}

int host_seek(HostStream *stream, std::uint64_t offset) {
    // off_t has 64 bits on every build (_FILE_OFFSET_BITS=64 on 32-bit Linux).
    static_assert(sizeof(off_t) >= sizeof(std::int64_t), "64-bit file offsets");
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return -1;
    }
    if (stream->writing) {
        if (lseek(stream->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            return -1;
        }
    }
    stream->position = offset;
    return 0;
}

std::int64_t host_size(HostStream *stream) {
    struct stat st;
    if (fstat(stream->fd, &st) != 0) {
        return -1;
    }
    if (S_ISREG(st.st_mode)) {
        return static_cast<std::int64_t>(st.st_size);
    }
    if (!S_ISBLK(st.st_mode)) {
        return -1;
    }
    // A block device tells its length only through a seek to its end; reads
    // go through pread and never use the file position.
    off_t end = lseek(stream->fd, 0, SEEK_END);
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
}

int host_close(HostStream *stream) {
    for (HostStream **link = &open_streams; *link != nullptr; link = &(*link)->next_open) {
        if (*link == stream) {
            *link = stream->next_open;
            break;
        }
    }
    if (image_name.stream == stream) {
        image_name.stream = nullptr;
    }
    int result = close(stream->fd);
    if (stream->replacing) {
        // The whole file takes the name, or it goes.
        if (result != 0 ||
            renameat(stream->dir_fd, stream->temp_name, stream->dir_fd, stream->leaf) != 0) {
            unlinkat(stream->dir_fd, stream->temp_name, 0);
            result = -1;
        }
        close(stream->dir_fd);
    }
    cache_free(stream->cache);
    std::free(stream);
    return result == 0 ? 0 : -1;
}

void host_close_all() {
    while (open_streams != nullptr) {
        // A file still being written when the run ends is unfinished: its
        // temporary name goes, and whatever had the name keeps it.
        if (open_streams->replacing) {
            unlinkat(open_streams->dir_fd, open_streams->temp_name, 0);
            open_streams->replacing = false;
            close(open_streams->dir_fd);
        }
        host_close(open_streams);
    }
}

bool host_stream_file_id(HostStream *stream, HostFileId *id) {
    struct stat st;
    if (fstat(stream->fd, &st) != 0) {
        return false;
    }
    *id = HostFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

HostNameKind host_name_kind(HostPath given, HostFileId *id) {
    char path[HOST_PATH_SIZE];
    const char *leaf;
    struct stat st;
    if (!to_host_path(given, path)) {
        return HOST_NAME_NONE;
    }
    int dir = open_parent(path, &leaf);
    if (dir < 0 || fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return HOST_NAME_NONE;
    }
    if (S_ISDIR(st.st_mode)) {
        return HOST_NAME_DIRECTORY;
    }
    if (!S_ISREG(st.st_mode)) {
        return HOST_NAME_OTHER;
    }
    *id = HostFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return HOST_NAME_FILE;
}

namespace {

// The block host_alloc gave last, and a block given back, kept for the next
// request of its size: the output block is taken and given back for every
// file, and malloc and free of 64 KiB each time (merging it with the free
// space around it) cost more instructions than many a file's copy.
struct Block {
    void *block;
    std::size_t size;
};
Block newest;
Block kept;

} // namespace

void *host_alloc(std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    // Not zeroed, as DOS memory is not: zeroing the output block for every
    // file would cost more than the copy itself.
    void *block;
    if (kept.block != nullptr && kept.size == size) {
        block = kept.block;
        kept.block = nullptr;
    } else {
        block = std::malloc(size);
    }
    if (block != nullptr) {
        newest = {block, size};
    }
    return block;
}

void host_free(void *block) {
    if (block != nullptr && block == newest.block) {
        std::free(kept.block);
        kept = newest;
        newest.block = nullptr;
        return;
    }
    std::free(block);
}
