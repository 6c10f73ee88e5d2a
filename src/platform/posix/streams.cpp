// Binary streams and memory of the POSIX host, on file descriptors. Reads
// go through the stream's cache (read_cache.cpp); writes go straight to the
// descriptor.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_host.h"

HostStream *open_streams = nullptr;
CreatedFile created;

HostStream *host_open(const char *text, std::size_t host_bytes, const char *mode) {
    char path[HOST_PATH_SIZE];
    if (!to_host_path(text, host_bytes, path)) {
        return nullptr;
    }
    int flags;
    bool writing = true;
    if (std::strcmp(mode, "rb") == 0) {
        flags = O_RDONLY;
        writing = false;
    } else if (std::strcmp(mode, "wb") == 0) {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    } else if (std::strcmp(mode, "ab") == 0) {
        flags = O_WRONLY | O_CREAT | O_APPEND;
    } else {
        return nullptr;
    }
    // A new file is created in one call: nothing is there to protect, so the
    // look for a read-only file below is only made when the name exists
    // (or the exclusive create failed for any other reason, which the
    // ordinary path then meets and reports in the same way).
    int fd = -1;
    bool checked = false;
    if (std::strcmp(mode, "wb") == 0) {
        created.known = false;
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0) {
            created.known = true;
            created.mode = st.st_mode;
            std::memcpy(created.path, path, std::strlen(path) + 1);
        }
    } else if (std::strcmp(mode, "ab") == 0 && created.known &&
               std::strcmp(created.path, path) == 0) {
        if ((created.mode & 0222) == 0) {
            errno = EACCES;
            return nullptr;
        }
        checked = true;
    }
    if (fd < 0 && writing && !checked) {
        // A DOS read-only file cannot be replaced or appended to, whoever
        // asks; root would otherwise write straight through the permissions.
        struct stat st;
        if (stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
            errno = EACCES;
            return nullptr;
        }
    }
    if (fd < 0) {
        fd = open(path, flags | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        return nullptr;
    }
    if (!writing) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            return nullptr;
        }
    }
    auto *stream = static_cast<HostStream *>(std::calloc(1, sizeof(HostStream)));
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    stream->fd = fd;
    stream->writing = writing;
    stream->next_open = open_streams;
    open_streams = stream;
    return stream;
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

std::size_t host_read(void *dst, std::size_t size, std::size_t count, HostStream *stream) {
    if (size == 0 || count == 0 || stream->writing) {
        return 0;
    }
    std::size_t got = read_bytes(stream, static_cast<unsigned char *>(dst), size * count);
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

int host_seek(HostStream *stream, std::uint32_t offset) {
    if (stream->writing) {
        if (lseek(stream->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            return -1;
        }
    }
    stream->position = offset;
    return 0;
}

int host_close(HostStream *stream) {
    for (HostStream **link = &open_streams; *link != nullptr; link = &(*link)->next_open) {
        if (*link == stream) {
            *link = stream->next_open;
            break;
        }
    }
    int result = close(stream->fd);
    std::free(stream->cache);
    std::free(stream);
    return result == 0 ? 0 : -1;
}

void host_close_all() {
    while (open_streams != nullptr) {
        host_close(open_streams);
    }
}

int host_handle(HostStream *stream) {
    return stream->fd;
}

void *host_alloc(std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    // Not zeroed, as DOS memory is not: the output block is taken and given
    // back for every file, and zeroing it each time would cost more than
    // the copy itself.
    return std::malloc(size);
}

void host_free(void *block) {
    std::free(block);
}
