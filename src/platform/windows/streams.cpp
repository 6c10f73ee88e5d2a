// Binary streams on Win32 file handles, and memory. Handles, not the C
// runtime's descriptors: those are text mode by default under mingw, where a
// read stops at 0x1A and "\n" is written as "\r\n". Reads go through the
// stream's cache (common/read_cache.cpp).
#include <cstdlib>
#include <cstring>

#include "platform/windows/windows_host.h"

struct HostStream {
    HostStream *next_open;
    HANDLE handle;
    bool writing;
    bool appending;
    std::uint64_t position;
    ReadCache *cache;
};

namespace {

HostStream *open_streams = nullptr;

HANDLE open_handle(const wchar_t *path, const char *mode) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (std::strcmp(mode, "rb") == 0) {
        return CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }
    // A read-only file is refused whoever asks: Windows refuses the write
    // access itself, but a host that maps the bit to permissions (Wine run by
    // root) would write straight through.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // OPEN_ALWAYS and a cut, not CREATE_ALWAYS: that refuses to replace a
    // hidden or system file.
    HANDLE h = CreateFileW(path, GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    if (h != INVALID_HANDLE_VALUE && std::strcmp(mode, "wb") == 0 && !SetEndOfFile(h)) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

} // namespace

HostStream *host_open(const char *text, std::size_t host_bytes, const char *mode) {
    bool reading = std::strcmp(mode, "rb") == 0;
    if (!reading && std::strcmp(mode, "wb") != 0 && std::strcmp(mode, "ab") != 0) {
        return nullptr;
    }
    WidePath path;
    if (!to_wide_path(text, host_bytes, path)) {
        return nullptr;
    }
    HANDLE h = open_handle(path.text, mode);
    if (h == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // A read stream is read by position: only a file on a disk opens (no
    // directory, pipe, console or other device). A written file is never
    // reached through a link at its own name.
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(h, &info) != 0;
    bool refused = reading ? GetFileType(h) != FILE_TYPE_DISK ||
                                 (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                           : known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (refused) {
        CloseHandle(h);
        return nullptr;
    }
    auto *stream = static_cast<HostStream *>(std::calloc(1, sizeof(HostStream)));
    if (stream == nullptr) {
        CloseHandle(h);
        return nullptr;
    }
    if (path.changed && std::strcmp(mode, "wb") == 0) {
        warn_name_changed(text, host_bytes);
    }
    stream->handle = h;
    stream->writing = !reading;
    stream->appending = std::strcmp(mode, "ab") == 0;
    stream->next_open = open_streams;
    open_streams = stream;
    return stream;
}

// One ReadFile per part, each from where the last ended: a part read short
// ends the read there, at the end of the file.
std::int64_t host_read_parts(HostStream *stream, const ReadPart *parts, unsigned count,
                             std::uint64_t offset) {
    std::uint64_t total = 0;
    for (unsigned k = 0; k < count; ++k) {
        std::size_t done = 0;
        while (done < parts[k].length) {
            OVERLAPPED at{};
            std::uint64_t where = offset + total + done;
            at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
            at.OffsetHigh = static_cast<DWORD>(where >> 32);
            std::size_t left = parts[k].length - done;
            DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
            DWORD got = 0;
            if (!ReadFile(stream->handle, parts[k].bytes + done, want, &got, &at) || got == 0) {
                break;
            }
            done += got;
        }
        total += done;
        if (done < parts[k].length) {
            break;
        }
    }
    return static_cast<std::int64_t>(total);
}

namespace {

std::size_t write_bytes(HostStream *s, const unsigned char *src, std::size_t length) {
    if (s->appending) {
        LARGE_INTEGER end;
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(s->handle, zero, &end, FILE_END)) {
            return 0;
        }
        s->position = static_cast<std::uint64_t>(end.QuadPart);
    }
    std::size_t done = 0;
    while (done < length) {
        DWORD want = length - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length - done);
        DWORD put = 0;
        if (!WriteFile(s->handle, src + done, want, &put, nullptr) || put == 0) {
            break;
        }
        done += put;
    }
    s->position += done;
    return done;
}

} // namespace

std::size_t host_read(void *dst, std::size_t size, std::size_t count, HostStream *stream) {
    if (size == 0 || count == 0 || stream->writing) {
        return 0;
    }
    return cached_read(stream, &stream->cache, &stream->position, static_cast<unsigned char *>(dst),
                       size * count) /
           size;
}

std::size_t host_write(const void *src, std::size_t size, std::size_t count, HostStream *stream) {
    if (size == 0 || count == 0) {
        return count;
    }
    if (!stream->writing) {
        return 0;
    }
    return write_bytes(stream, static_cast<const unsigned char *>(src), size * count) / size;
}

std::int64_t host_tell(HostStream *stream) {
    return static_cast<std::int64_t>(stream->position);
}

int host_seek(HostStream *stream, std::uint32_t offset) {
    if (stream->writing) {
        LARGE_INTEGER to;
        to.QuadPart = offset;
        if (!SetFilePointerEx(stream->handle, to, nullptr, FILE_BEGIN)) {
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
    BOOL closed = CloseHandle(stream->handle);
    cache_free(stream->cache);
    std::free(stream);
    return closed ? 0 : -1;
}

void host_close_all() {
    while (open_streams != nullptr) {
        host_close(open_streams);
    }
}

HANDLE win32_handle_of(HostStream *stream) {
    return stream->handle;
}

void *host_alloc(std::size_t size) {
    if (size == 0) {
        return nullptr;
    }
    return std::malloc(size);
}

void host_free(void *block) {
    std::free(block);
}

bool host_same_file(HostStream *stream, const char *text, std::size_t host_bytes) {
    WidePath path;
    if (!to_wide_path(text, host_bytes, path)) {
        return false;
    }
    HANDLE other = CreateFileW(path.text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileInformationByHandle(stream->handle, &a) &&
                GetFileInformationByHandle(other, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(other);
    return same;
}

std::int64_t host_size(HostStream *stream) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(stream->handle, &size)) {
        return -1;
    }
    return static_cast<std::int64_t>(size.QuadPart);
}
