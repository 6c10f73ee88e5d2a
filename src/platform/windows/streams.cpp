// Binary streams on Win32 file handles, and memory. Handles, not the C
// runtime's descriptors: those are text mode by default under mingw, where a
// read stops at 0x1A and "\n" is written as "\r\n". Reads go through the
// stream's cache (common/read_cache.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/windows/windows_host.h"

struct HostStream {
    HostStream *next_open;
    HANDLE handle;
    bool writing;
    bool appending;
    std::uint64_t position;
    ReadCache *cache;
    // "wb": the bytes go to temp_path, which host_close moves over
    // final_path; a read-only attribute is given after the move.
    bool replacing;
    wchar_t *temp_path;
    wchar_t *final_path;
    DWORD attributes_after;
};

namespace {

HostStream *open_streams = nullptr;

// Any mode other than "rb" is taken as a write, which relies on host_open having let through just
// "rb", "wb" and "ab".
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
    // A missing file passes this test and is created below. A directory passes too, and
    // CreateFileW then fails on it, as FILE_FLAG_BACKUP_SEMANTICS is not given.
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
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target. The test has to come
    // before SetEndOfFile, so that a refused link is closed with nothing cut.
    if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    // A fresh handle points at offset 0, so setting the end there empties an existing file. "ab"
    // skips this and keeps the content.
    if (h != INVALID_HANDLE_VALUE && std::strcmp(mode, "wb") == 0 && !SetEndOfFile(h)) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

wchar_t *copy_wide(const wchar_t *text) {
    std::size_t length = std::wcslen(text) + 1;
    auto *copy = static_cast<wchar_t *>(std::malloc(length * sizeof(wchar_t)));
    if (copy != nullptr) {
        std::wmemcpy(copy, text, length);
    }
    return copy;
}

// A new file under a temporary name in the directory of `path`, for
// host_close to move over the name: an earlier file there (read-only, one of
// several hard links) is replaced, never written through. Refused when a
// directory or a link (a reparse point) is at the name. The temporary name
// is tried afresh while one of that name exists; it lives only while this one
// file is written.
HANDLE open_replacing(const wchar_t *path, wchar_t *&temp_out) {
    DWORD there = GetFileAttributesW(path);
    if (there != INVALID_FILE_ATTRIBUTES &&
        (there & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const wchar_t *slash = std::wcsrchr(path, L'\\');
    std::size_t dir_length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    static unsigned long counter = 0;
    wchar_t temp[WIDE_PATH_SIZE];
    if (dir_length + 48 > WIDE_PATH_SIZE) {
        return INVALID_HANDLE_VALUE;
    }
    std::wmemcpy(temp, path, dir_length);
    for (int tries = 0; tries < 1000; ++tries) {
        _snwprintf(temp + dir_length, 48, L".voxen-%lu-%lu.tmp",
                   static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
        HANDLE h = CreateFileW(temp, GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            temp_out = copy_wide(temp);
            if (temp_out == nullptr) {
                CloseHandle(h);
                DeleteFileW(temp);
                return INVALID_HANDLE_VALUE;
            }
            return h;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Puts a finished "wb" file under its name: a read-only, hidden or system
// file there loses those bits first (Windows refuses to replace it
// otherwise), and the entry's read-only bit comes last.
bool move_into_place(HostStream *s) {
    DWORD there = GetFileAttributesW(s->final_path);
    if (there != INVALID_FILE_ATTRIBUTES &&
        (there & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        (there & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
        SetFileAttributesW(s->final_path, FILE_ATTRIBUTE_NORMAL);
    }
    if (!MoveFileExW(s->temp_path, s->final_path, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(s->temp_path);
        return false;
    }
    return s->attributes_after == 0 || SetFileAttributesW(s->final_path, s->attributes_after);
}

void free_stream(HostStream *stream) {
    std::free(stream->temp_path);
    std::free(stream->final_path);
    cache_free(stream->cache);
    std::free(stream);
}

} // namespace

HostStream *host_open(HostPath given, const char *mode) {
    bool reading = std::strcmp(mode, "rb") == 0;
    bool replacing = std::strcmp(mode, "wb") == 0;
    if (!reading && !replacing && std::strcmp(mode, "ab") != 0) {
        return nullptr;
    }
    WidePath path;
    if (!to_wide_path(given, path)) {
        return nullptr;
    }
    if (!reading && reaches_through_link(given)) {
        return nullptr;
    }
    wchar_t *temp = nullptr;
    HANDLE h = replacing ? open_replacing(path.text, temp) : open_handle(path.text, mode);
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
    auto *stream = static_cast<HostStream *>(std::calloc(1, sizeof(HostStream)));
    wchar_t *final_path = replacing ? copy_wide(path.text) : nullptr;
    if (refused || stream == nullptr || (replacing && final_path == nullptr)) {
        CloseHandle(h);
        if (temp != nullptr) {
            DeleteFileW(temp);
        }
        std::free(temp);
        std::free(final_path);
        std::free(stream);
        return nullptr;
    }
    stream->replacing = replacing;
    stream->temp_path = temp;
    stream->final_path = final_path;
    if (path.changed && std::strcmp(mode, "wb") == 0) {
        warn_name_changed(given);
    }
    stream->handle = h;
    stream->writing = !reading;
    stream->appending = std::strcmp(mode, "ab") == 0;
    stream->next_open = open_streams;
    open_streams = stream;
    return stream;
}

HostStream *host_open_stdout() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE own = nullptr;
    auto *stream = static_cast<HostStream *>(std::calloc(1, sizeof(HostStream)));
    if (stream == nullptr || out == nullptr || out == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        std::free(stream);
        return nullptr;
    }
    stream->handle = own;
    stream->writing = true;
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
    // An append looks up the end before each call, so an earlier host_seek does not decide where
    // the bytes go.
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
    // An empty write reports success, even on a stream opened for reading.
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

int host_seek(HostStream *stream, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return -1;
    }
    if (stream->writing) {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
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
    if (stream->replacing && (!closed || !move_into_place(stream))) {
        DeleteFileW(stream->temp_path);
        closed = FALSE;
    }
    free_stream(stream);
    return closed ? 0 : -1;
}

void host_close_all() {
    while (open_streams != nullptr) {
        // A file still being written when the run ends is unfinished: its
        // temporary file goes, and whatever had the name keeps it.
        HostStream *stream = open_streams;
        open_streams = stream->next_open;
        CloseHandle(stream->handle);
        if (stream->replacing) {
            DeleteFileW(stream->temp_path);
        }
        free_stream(stream);
    }
}

DWORD attributes_before_close(HostStream *stream, DWORD attributes) {
    if (!stream->replacing || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return attributes;
    }
    stream->attributes_after = attributes;
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

bool host_stream_file_id(HostStream *stream, HostFileId *id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(stream->handle, &info)) {
        return false;
    }
    *id = HostFileId{info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

HostNameKind host_name_kind(HostPath given, HostFileId *id) {
    WidePath path;
    if (!to_wide_path(given, path)) {
        return HOST_NAME_NONE;
    }
    DWORD attributes = GetFileAttributesW(path.text);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return HOST_NAME_NONE;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return HOST_NAME_OTHER;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return HOST_NAME_DIRECTORY;
    }
    HANDLE h = CreateFileW(path.text, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return HOST_NAME_OTHER;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!known) {
        return HOST_NAME_OTHER;
    }
    *id = HostFileId{info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return HOST_NAME_FILE;
}

// The stream keeps ownership; host_close closes this handle.
HANDLE win32_handle_of(HostStream *stream) {
    return stream->handle;
}

void *host_alloc(std::size_t size) {
    // Null for size 0 is not a failed allocation, so a caller has to tell the two apart by the
    // size.
    if (size == 0) {
        return nullptr;
    }
    return std::malloc(size);
}

void host_free(void *block) {
    std::free(block);
}

bool host_same_file(HostStream *stream, HostPath given) {
    WidePath path;
    if (!to_wide_path(given, path)) {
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

// Asks the handle, so neither position nor the file pointer moves.
std::int64_t host_size(HostStream *stream) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(stream->handle, &size)) {
        return -1;
    }
    return static_cast<std::int64_t>(size.QuadPart);
}
