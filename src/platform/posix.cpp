// The host layer for POSIX systems (Linux first): the MS-DOS services that
// voxen expects, on top of file descriptors, termios, utimens and xattrs.
#include "platform/platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A host path can be longer than the 99-byte DOS text once converted.
constexpr std::size_t HOST_PATH_SIZE = 1024;

bool is_first_byte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool is_second_byte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
bool is_ascii_letter(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// Text at the host boundary. The program works on code page 932 bytes; a
// host whose locale speaks UTF-8 gets UTF-8 in file names and on a terminal,
// and gives UTF-8 arguments. glibc's "CP932" is used, not "SHIFT_JIS": only
// CP932 maps 0x5C and 0x7E to "\" and "~" (SHIFT_JIS makes them the yen sign
// and an overline, which would change every ASCII path), and 0x8160 and
// 0x817C to the full-width tilde and minus that Windows and PC-98 text means.
struct Charset {
    bool started;
    bool utf8;
    bool opened;       // the converters are tried at the first text that needs them
    iconv_t to_utf8;   // CP932 -> UTF-8
    iconv_t from_utf8; // UTF-8 -> CP932
};
Charset charset;

// ASCII is the same bytes in code page 932 and in UTF-8, both ways, so text
// without a byte of 0x80 or more is never handed to iconv. Opening the
// converters loads a gconv module; a run whose names and messages are ASCII
// never pays for it.
bool is_ascii_text(const char *text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

// True when both converters are there. When they cannot be opened the host
// is taken as not speaking UTF-8, from then on: all text before was ASCII,
// the same either way.
bool converters_ready() {
    if (!charset.opened) {
        charset.opened = true;
        charset.to_utf8 = iconv_open("UTF-8", "CP932");
        charset.from_utf8 = iconv_open("CP932", "UTF-8");
        if (charset.to_utf8 == reinterpret_cast<iconv_t>(-1) ||
            charset.from_utf8 == reinterpret_cast<iconv_t>(-1)) {
            charset.utf8 = false;
        }
    }
    return charset.utf8;
}

// Converts a NUL-terminated text; false when any byte does not convert or the
// result does not fit.
bool convert_text(iconv_t cd, const char *in, char *out, std::size_t out_size) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(in);
    std::size_t src_left = std::strlen(in);
    char *dst = out;
    std::size_t dst_left = out_size - 1;
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
        return false;
    }
    *dst = '\0';
    return true;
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

// DOS path text to a host path. A drive prefix names the host's own tree:
// "X:\dir" is absolute, "X:f" relative to the current directory. A
// single-byte "\" is a separator; a 0x5C that ends a two-byte character is
// part of the name. False when the result does not fit.
bool to_host_path(const char *dos, char (&host)[HOST_PATH_SIZE]) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(dos);
    if (is_ascii_letter(p[0]) && p[1] == ':') {
        p += 2;
    }
    std::size_t n = 0;
    bool after_first = false;
    for (; *p != '\0'; ++p) {
        unsigned char b = *p;
        bool second = after_first && is_second_byte(b);
        after_first = !second && is_first_byte(b);
        if (n + 1 >= HOST_PATH_SIZE) {
            return false;
        }
        host[n++] = static_cast<char>((b == '\\' && !second) ? '/' : b);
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

// The read cache of a stream: a few aligned blocks of the file, the least
// recently used one refilled on a miss. The walk reads 32-byte entries and
// single clusters and seeks back to its directory after every file; with
// one block for the directories and others for the data streaming past, a
// seek into data already read never reaches the kernel, and each block of a
// floppy image is read about once. Eight blocks of 8 KiB (16 sectors of
// 512 bytes, less than a track) hold every level of a deep walk besides the
// data; larger blocks bought no measurable time on floppy images and only
// added to the resident size.
constexpr std::size_t CACHE_BLOCK_SIZE = 8192;
constexpr unsigned CACHE_BLOCKS = 8;

struct ReadCache {
    std::uint64_t start[CACHE_BLOCKS]; // file offset, a multiple of CACHE_BLOCK_SIZE
    std::size_t length[CACHE_BLOCKS];  // bytes held; 0 is an empty block
    std::uint32_t used[CACHE_BLOCKS];  // clock of the last use
    std::uint32_t clock;
    unsigned last; // the block of the last hit, looked at first
    unsigned char data[CACHE_BLOCKS][CACHE_BLOCK_SIZE];
};

} // namespace

struct HostStream {
    HostStream *next_open; // every open stream, so that exit can close them
    int fd;
    bool writing;
    std::uint64_t position;
    // Read streams only, made at the first read: a write stream never needs
    // it, and the blocks are never zeroed, only filled.
    ReadCache *cache;
};

namespace {
HostStream *open_streams = nullptr;

// The file this process created last, with its mode as fstat gave it right
// after the create. The stamp opens that same name again a moment later;
// the read-only check then needs no walk of the path.
struct CreatedFile {
    bool known;
    mode_t mode;
    char path[HOST_PATH_SIZE];
};
CreatedFile created;
} // namespace

namespace {

// The walk recurses once per directory level, and a volume can nest about
// 4000 of them: some 1.5 MiB of stack. A process started with a smaller
// stack limit (ulimit -s) gets its soft limit raised as far as the hard
// limit allows; the main thread's stack grows against the limit in force
// when it grows, not the one at exec.
void make_room_for_deep_walks() {
    constexpr rlim_t WANTED_STACK = 8u << 20;
    struct rlimit stack;
    if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
        stack.rlim_cur >= WANTED_STACK) {
        return;
    }
    rlim_t wanted = WANTED_STACK;
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < wanted) {
        wanted = stack.rlim_max;
    }
    if (wanted > stack.rlim_cur) {
        stack.rlim_cur = wanted;
        setrlimit(RLIMIT_STACK, &stack);
    }
}

} // namespace

int host_start(int argc, char **argv) {
    if (!charset.started) {
        charset.started = true;
        make_room_for_deep_walks();
        // The locale is read and then put back to "C", so that formatting
        // stays bytewise whatever the user's locale. The name is found as
        // setlocale finds it; "C" and "POSIX" load nothing and are not
        // UTF-8, so for them the locale files are not even looked at.
        const char *name = std::getenv("LC_ALL");
        if (name == nullptr || name[0] == '\0') {
            name = std::getenv("LC_CTYPE");
        }
        if (name == nullptr || name[0] == '\0') {
            name = std::getenv("LANG");
        }
        bool builtin = name == nullptr || name[0] == '\0' || std::strcmp(name, "C") == 0 ||
                       std::strcmp(name, "POSIX") == 0;
        if (!builtin) {
            if (setlocale(LC_CTYPE, "") != nullptr) {
                const char *codeset = nl_langinfo(CODESET);
                charset.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
            }
            setlocale(LC_CTYPE, "C");
        }
    }
    if (!charset.utf8) {
        return -1;
    }
    // Arguments become code page 932 text before the program reads them. One
    // that does not convert could not name its file, so it is refused; so is
    // one that would come back as other characters (the wave dash becomes the
    // full-width tilde, the yen sign a backslash): the file reached would not
    // be the one named.
    for (int i = 1; i < argc; ++i) {
        std::size_t length = std::strlen(argv[i]);
        if (is_ascii_text(argv[i], length)) {
            continue; // already the code page 932 text, and it comes back as typed
        }
        if (!converters_ready()) {
            return -1;
        }
        char *converted = static_cast<char *>(std::malloc(length + 1));
        char back[HOST_PATH_SIZE * 4];
        if (converted == nullptr ||
            !convert_text(charset.from_utf8, argv[i], converted, length + 1) ||
            !convert_text(charset.to_utf8, converted, back, sizeof back) ||
            std::strcmp(back, argv[i]) != 0) {
            std::free(converted);
            return i;
        }
        argv[i] = converted; // lives as long as the process, as argv does
    }
    return -1;
}

HostStream *host_open(const char *dos_path, const char *mode) {
    char path[HOST_PATH_SIZE];
    if (!to_host_path(dos_path, path)) {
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

// Reads up to `length` bytes at `offset`, retrying short reads until the end.
std::size_t read_at(int fd, unsigned char *dst, std::size_t length, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t got = pread(fd, dst + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// The block holding `position`, or CACHE_BLOCKS.
unsigned find_block(const ReadCache *c, std::uint64_t position) {
    std::uint64_t start = position - position % CACHE_BLOCK_SIZE;
    if (c->length[c->last] != 0 && c->start[c->last] == start) {
        return c->last;
    }
    for (unsigned b = 0; b < CACHE_BLOCKS; ++b) {
        if (c->length[b] != 0 && c->start[b] == start) {
            return b;
        }
    }
    return CACHE_BLOCKS;
}

// Reads the aligned block around `position` into the least recently used
// slot; CACHE_BLOCKS when the file holds nothing there.
unsigned fill_block(ReadCache *c, int fd, std::uint64_t position) {
    unsigned victim = 0;
    for (unsigned b = 1; b < CACHE_BLOCKS && c->length[victim] != 0; ++b) {
        if (c->length[b] == 0 || c->used[b] < c->used[victim]) {
            victim = b;
        }
    }
    std::uint64_t start = position - position % CACHE_BLOCK_SIZE;
    c->length[victim] = read_at(fd, c->data[victim], CACHE_BLOCK_SIZE, start);
    c->start[victim] = start;
    if (c->length[victim] <= position - start) {
        return CACHE_BLOCKS;
    }
    return victim;
}

std::size_t read_bytes(HostStream *s, unsigned char *dst, std::size_t length) {
    if (s->cache == nullptr) {
        s->cache = static_cast<ReadCache *>(std::malloc(sizeof(ReadCache)));
        if (s->cache == nullptr) {
            return 0;
        }
        std::memset(s->cache, 0, offsetof(ReadCache, data));
    }
    ReadCache *c = s->cache;
    std::size_t done = 0;
    while (done < length) {
        unsigned b = find_block(c, s->position);
        if (b == CACHE_BLOCKS && length - done >= CACHE_BLOCK_SIZE) {
            // A read as large as a block gains nothing from a copy.
            std::size_t got = read_at(s->fd, dst + done, length - done, s->position);
            done += got;
            s->position += got;
            break;
        }
        if (b == CACHE_BLOCKS) {
            b = fill_block(c, s->fd, s->position);
            if (b == CACHE_BLOCKS) {
                break;
            }
        }
        c->used[b] = ++c->clock;
        c->last = b;
        std::size_t at = static_cast<std::size_t>(s->position - c->start[b]);
        if (at >= c->length[b]) {
            break; // the end of the file lies inside this block
        }
        std::size_t take = c->length[b] - at;
        if (take > length - done) {
            take = length - done;
        }
        std::memcpy(dst + done, c->data[b] + at, take);
        done += take;
        s->position += take;
    }
    return done;
}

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

// Console: one buffer for standard output, written out when full, before a
// key is read, at exit, and after every call while stdout is a terminal.
namespace {

constexpr std::size_t CONSOLE_BUFFER_SIZE = 16384;
char console_buffer[CONSOLE_BUFFER_SIZE];
std::size_t console_fill = 0;
int console_is_terminal = -1;

void console_out(const char *bytes, std::size_t length) {
    while (length > 0) {
        ssize_t put = write(STDOUT_FILENO, bytes, length);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return; // console failures are ignored
        }
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
}

// A first byte whose second byte has not been written yet.
char console_pending = 0;

// Code page 932 to UTF-8 for a terminal, one character at a time. A
// two-byte character split across two writes is held back and converted
// whole; a byte that is no character shows as U+FFFD.
void console_out_utf8(const char *bytes, std::size_t length) {
    char out[4096];
    std::size_t n = 0;
    auto put_char = [&](const char *src, std::size_t src_length) {
        if (n + 8 > sizeof out) {
            console_out(out, n);
            n = 0;
        }
        if (src_length == 1 && static_cast<unsigned char>(src[0]) < 0x80) {
            out[n++] = src[0];
            return;
        }
        const std::size_t bytes = src_length;
        char *in = const_cast<char *>(src);
        char *dst = out + n;
        std::size_t dst_left = sizeof out - n;
        iconv(charset.to_utf8, nullptr, nullptr, nullptr, nullptr);
        if (iconv(charset.to_utf8, &in, &src_length, &dst, &dst_left) ==
            static_cast<std::size_t>(-1)) {
            // One replacement per byte keeps the columns: the bytes were
            // display columns on the console.
            for (std::size_t k = 0; k < bytes; ++k) {
                std::memcpy(out + n, "\xEF\xBF\xBD", 3);
                n += 3;
            }
            return;
        }
        n = static_cast<std::size_t>(dst - out);
    };
    std::size_t i = 0;
    if (console_pending != 0 && length > 0) {
        char pair[2] = {console_pending, bytes[0]};
        bool whole = is_second_byte(static_cast<unsigned char>(bytes[0]));
        put_char(pair, whole ? 2 : 1);
        i = whole ? 1 : 0;
        console_pending = 0;
    }
    while (i < length) {
        if (!is_first_byte(static_cast<unsigned char>(bytes[i]))) {
            put_char(bytes + i, 1);
            ++i;
        } else if (i + 1 >= length) {
            console_pending = bytes[i];
            ++i;
        } else if (is_second_byte(static_cast<unsigned char>(bytes[i + 1]))) {
            put_char(bytes + i, 2);
            i += 2;
        } else {
            put_char(bytes + i, 1);
            ++i;
        }
    }
    console_out(out, n);
}

} // namespace

void con_flush() {
    if (charset.utf8 && console_is_terminal == 1 &&
        (console_pending != 0 || !is_ascii_text(console_buffer, console_fill)) &&
        converters_ready()) {
        console_out_utf8(console_buffer, console_fill);
    } else {
        console_out(console_buffer, console_fill);
    }
    console_fill = 0;
}

// Ends the console at exit: a first byte still waiting for its second shows
// as U+FFFD.
void con_close() {
    con_flush();
    if (console_pending != 0) {
        console_out("\xEF\xBF\xBD", 3);
        console_pending = 0;
    }
}

// Whether the last byte written to the console ended a line.
bool console_at_line_start = true;

void con_write(const char *bytes, std::size_t length) {
    if (length > 0) {
        console_at_line_start = bytes[length - 1] == '\n';
    }
    if (console_is_terminal < 0) {
        console_is_terminal = isatty(STDOUT_FILENO) ? 1 : 0;
    }
    if (console_fill + length > CONSOLE_BUFFER_SIZE) {
        con_flush();
    }
    if (length > CONSOLE_BUFFER_SIZE) {
        console_out(bytes, length);
        return;
    }
    std::memcpy(console_buffer + console_fill, bytes, length);
    console_fill += length;
    if (console_is_terminal == 1) {
        con_flush();
    }
}

void con_text(const char *text) {
    con_write(text, std::strlen(text));
}

void con_begin_line() {
    if (!console_at_line_start) {
        con_write("\n", 1);
    }
}

void con_host_text(const char *text) {
    con_flush();
    console_out(text, std::strlen(text));
}

namespace {

// The conversions the program's listing rows use (%s %c %u %lu %X with a
// width, "-" and "0"), formatted here: a listing is a few printf calls per
// entry, and glibc's general machinery costs several times the rest of the
// work for each. Anything else is left to vsnprintf. Output is cut at 511
// bytes, as the 512-byte line of vsnprintf cuts it.
struct Line {
    char text[512];
    std::size_t length;
};

void line_put(Line &line, char c, std::size_t count) {
    while (count-- > 0 && line.length < sizeof line.text - 1) {
        line.text[line.length++] = c;
    }
}

void line_append(Line &line, const char *bytes, std::size_t count) {
    std::size_t room = sizeof line.text - 1 - line.length;
    if (count > room) {
        count = room;
    }
    std::memcpy(line.text + line.length, bytes, count);
    line.length += count;
}

void line_field(Line &line, const char *bytes, std::size_t count, std::size_t width, bool left,
                char pad) {
    std::size_t fill = width > count ? width - count : 0;
    if (!left) {
        line_put(line, pad, fill);
    }
    line_append(line, bytes, count);
    if (left) {
        line_put(line, ' ', fill);
    }
}

// False (with nothing consumed that matters) when the format holds a
// conversion not handled here.
bool format_line(Line &line, const char *format, va_list args) {
    line.length = 0;
    for (const char *f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            const char *run = f;
            while (f[1] != '\0' && f[1] != '%') {
                ++f;
            }
            line_append(line, run, static_cast<std::size_t>(f - run + 1));
            continue;
        }
        ++f;
        bool left = false;
        bool zero = false;
        for (; *f == '-' || *f == '0'; ++f) {
            (*f == '-' ? left : zero) = true;
        }
        std::size_t width = 0;
        for (; *f >= '0' && *f <= '9'; ++f) {
            width = width * 10 + static_cast<std::size_t>(*f - '0');
        }
        bool is_long = false;
        if (*f == 'l') {
            is_long = true;
            ++f;
        }
        char digits[24];
        std::size_t n = 0;
        switch (*f) {
        case '%':
            if (left || zero || width != 0 || is_long) {
                return false;
            }
            line_put(line, '%', 1);
            break;
        case 's': {
            if (zero || is_long) {
                return false;
            }
            const char *text = va_arg(args, const char *);
            if (text == nullptr) {
                text = "(null)";
            }
            line_field(line, text, std::strlen(text), width, left, ' ');
            break;
        }
        case 'c': {
            if (zero || is_long) {
                return false;
            }
            char c = static_cast<char>(va_arg(args, int));
            line_field(line, &c, 1, width, left, ' ');
            break;
        }
        case 'u':
        case 'X': {
            unsigned long value = is_long ? va_arg(args, unsigned long) : va_arg(args, unsigned);
            unsigned base = *f == 'u' ? 10 : 16;
            do {
                digits[sizeof digits - 1 - n++] = "0123456789ABCDEF"[value % base];
                value /= base;
            } while (value != 0);
            line_field(line, digits + sizeof digits - n, n, width, left, zero && !left ? '0' : ' ');
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

} // namespace

void con_printf(const char *format, ...) {
    Line line;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    bool done = format_line(line, format, copy);
    va_end(copy);
    if (!done) {
        int length = std::vsnprintf(line.text, sizeof line.text, format, args);
        if (length < 0) {
            va_end(args);
            return;
        }
        line.length = static_cast<std::size_t>(length) < sizeof line.text
                          ? static_cast<std::size_t>(length)
                          : sizeof line.text - 1;
    }
    va_end(args);
    con_write(line.text, line.length);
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

int host_read_key() {
    con_flush();
    unsigned char key = 0;
    if (isatty(STDIN_FILENO)) {
        struct termios saved;
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            // One byte as it is typed: no line editing, no echo, and Ctrl-C
            // arrives as the byte 0x03 instead of ending the process.
            struct termios raw = saved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            ssize_t got;
            do {
                got = read(STDIN_FILENO, &key, 1);
            } while (got < 0 && errno == EINTR);
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            return got == 1 ? key : 0;
        }
    }
    ssize_t got;
    do {
        got = read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? key : 0;
}

namespace {

// Seconds since 1970 of fields read as UTC, carried as timegm and mktime
// carry them: a month outside 0 to 11 moves the year, and days, hours,
// minutes and seconds simply add up. Days from the civil date after Howard
// Hinnant's algorithm, on years that start in March.
std::int64_t utc_seconds(const struct tm &t) {
    std::int64_t year = 1900 + static_cast<std::int64_t>(t.tm_year) + t.tm_mon / 12;
    int month = t.tm_mon % 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    year -= month < 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t year_of_era = year - era * 400;
    std::int64_t day_of_year = (153 * ((month + 10) % 12) + 2) / 5;
    std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    std::int64_t days = era * 146097 + day_of_era - 719468 + (t.tm_mday - 1);
    return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// mktime for a local time, without mktime's re-reading of the time zone:
// with TZ unset glibc looks at /etc/localtime again on every call, one
// system call per extracted file. When the zone's offset at the moment found
// is also the offset a day before and a day after it, that local time
// exists exactly once and mktime gives the same moment. Anything near a
// clock change, and any zone whose local time does not read back as the
// fields (leap seconds), is left to mktime itself.
std::time_t local_moment(struct tm when) {
    static long offset = 0; // the last one found: the right guess nearly always
    const std::int64_t as_utc = utc_seconds(when);
    std::time_t moment = static_cast<std::time_t>(as_utc - offset);
    struct tm at;
    if (localtime_r(&moment, &at) != nullptr && at.tm_gmtoff != offset) {
        offset = at.tm_gmtoff;
        moment = static_cast<std::time_t>(as_utc - offset);
        if (localtime_r(&moment, &at) == nullptr) {
            return std::mktime(&when);
        }
    }
    std::time_t day_before = moment - 86400;
    std::time_t day_after = moment + 86400;
    struct tm before, after;
    if (at.tm_gmtoff == offset && utc_seconds(at) == as_utc &&
        localtime_r(&day_before, &before) != nullptr && before.tm_gmtoff == offset &&
        localtime_r(&day_after, &after) != nullptr && after.tm_gmtoff == offset) {
        return moment;
    }
    return std::mktime(&when);
}

} // namespace

int host_set_file_time(int handle, std::uint16_t dos_time, std::uint16_t dos_date) {
    // DOS stamps are local time. mktime with tm_isdst -1 applies the
    // daylight-saving rule of that date, not today's; fields that name no
    // real moment (month 0, day 0, 24:00) are carried into the next unit.
    struct tm when {};
    when.tm_year = 80 + (dos_date >> 9);
    when.tm_mon = ((dos_date >> 5) & 0x0F) - 1;
    when.tm_mday = dos_date & 0x1F;
    when.tm_hour = dos_time >> 11;
    when.tm_min = (dos_time >> 5) & 0x3F;
    when.tm_sec = (dos_time & 0x1F) * 2;
    when.tm_isdst = -1;
    std::time_t moment = local_moment(when);
    if (moment == static_cast<std::time_t>(-1)) {
        return -1;
    }
    struct timespec times[2];
    times[0].tv_sec = moment;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(handle, times) == 0 ? 0 : -1;
}

int host_set_attributes(const char *dos_path, std::uint8_t attributes) {
    char path[HOST_PATH_SIZE];
    if (!to_host_path(dos_path, path)) {
        return -1;
    }
    int result = 0;
    // The whole byte, in the form Samba, Wine, dosemu2 and DOSBox read.
    char value[8];
    int length = std::snprintf(value, sizeof value, "0x%x", attributes);
    if (setxattr(path, "user.DOSATTRIB", value, static_cast<std::size_t>(length) + 1, 0) != 0) {
        result = -1;
    }
    if (attributes & 0x01) {
        created.known = false; // its mode is about to change
        struct stat st;
        if (stat(path, &st) != 0 || chmod(path, st.st_mode & 07555) != 0) {
            result = -1;
        }
    }
    return result;
}
