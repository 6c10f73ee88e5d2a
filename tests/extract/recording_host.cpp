// The platform.h services that the output writer and the guarded operations
// reach, recorded instead of performed.
#include "recording_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// Stands in for the host layer by logging calls in one global Recording instead of touching files
// or the console. Opening, writing, closing, allocating and freeing each add an event, and the
// writes also keep their bytes. Streams and blocks are real heap objects, listed while they are
// live, so that reset_recording can release what a run cut short by host_exit left behind.
// Reading, seeking and setting file times do nothing and return fixed results.
struct HostStream {
    std::string path;
};

namespace {

Recording the_recording;

} // namespace

Recording &recording() {
    return the_recording;
}

// Removes the first match and returns at once, since erase invalidates the iterator. A pointer
// that is not listed leaves the list as it was.
static void forget(std::vector<void *> &live, void *p) {
    for (auto it = live.begin(); it != live.end(); ++it) {
        if (*it == p) {
            live.erase(it);
            return;
        }
    }
}

// Releases the leftovers before the assignment, which drops the only list of them. Pointers and
// references to streams, blocks or recorded writes taken earlier are invalid afterwards.
void reset_recording() {
    for (void *s : the_recording.live_streams) {
        delete static_cast<HostStream *>(s);
    }
    for (void *b : the_recording.live_blocks) {
        std::free(b);
    }
    the_recording = Recording{};
}

HostStream *host_open_stdout() {
    return nullptr;
}

HostStream *host_open(HostPath dos_path, const char *mode) {
    the_recording.events.push_back(std::string("open ") + dos_path.text + " " + mode);
    HostStream *stream = new HostStream{dos_path.text};
    the_recording.live_streams.push_back(stream);
    return stream;
}

std::size_t host_read(void *, std::size_t, std::size_t, HostStream *) {
    return 0;
}

std::size_t host_write(const void *src, std::size_t size, std::size_t count, HostStream *) {
    std::size_t length = size * count;
    // Taken before the push, so the first write has index 0, the numbering failing_write uses. Its
    // default of -1 matches no write.
    int index = static_cast<int>(the_recording.writes.size());
    the_recording.events.push_back("write " + std::to_string(length));
    the_recording.writes.push_back(
        {size, count, std::string(static_cast<const char *>(src), length)});
    // The refused write has already been logged with its bytes, so writes shows what was handed
    // over, not what was accepted. An empty write does not fail even when its index is chosen.
    if (index == the_recording.failing_write && length > 0) {
        return 0;
    }
    // As the real host: a write of zero-size items delivers all of them.
    return count;
}

int host_seek(HostStream *, std::uint64_t) {
    return -1;
}

int host_close(HostStream *stream) {
    the_recording.events.push_back("close");
    // Must come off the list before the delete, or reset_recording would delete the stream a
    // second time.
    forget(the_recording.live_streams, stream);
    delete stream;
    return 0;
}

void *host_alloc(std::size_t size) {
    the_recording.events.push_back("alloc " + std::to_string(size));
    // A refused request is not put in live_blocks, so there is nothing to release for it later.
    if (size == 0 || the_recording.alloc_fails) {
        return nullptr;
    }
    void *block = std::calloc(1, size);
    the_recording.live_blocks.push_back(block);
    return block;
}

void host_free(void *block) {
    the_recording.events.push_back("free");
    forget(the_recording.live_blocks, block);
    std::free(block);
}

void host_exit(int code) {
    throw HostExit{code};
}

void con_write(const char *bytes, std::size_t length) {
    the_recording.console.append(bytes, length);
}

void con_host_write(const char *bytes, std::size_t length) {
    con_write(bytes, length);
}

void con_text(const char *text) {
    con_write(text, std::strlen(text));
}

void con_vprintf(const char *format, va_list args) {
    char line[512];
    int length = std::vsnprintf(line, sizeof line, format, args);
    if (length > 0) {
        con_write(line, static_cast<std::size_t>(length));
    }
}

void con_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
}

void con_host_text(const char *text) {
    con_text(text);
}

void con_flush() {}

// Like a pipe under the C locale: text from the image passes as it is.
bool con_keeps_raw_bytes() {
    return true;
}

void con_image_write(const char *bytes, std::size_t length) {
    con_write(bytes, length);
}

void con_image_text(const char *text) {
    con_text(text);
}

// Hands back the text itself and leaves the caller's buffer unwritten, so the result lives only as
// long as the text passed in.
const char *con_shown(const char *text, char *, std::size_t) {
    return text;
}

void con_begin_line() {}

int host_set_file_time(HostStream *, std::uint16_t, std::uint16_t) {
    return -1;
}
