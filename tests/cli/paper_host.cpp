// The platform.h services on paper; see paper_host.h.
#include "paper_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "platform/platform.h"
#include "run/run_state.h"

// Backs the platform services with one global in-memory host, the_paper. A test calls reset_paper,
// fills files, dirs and keys, starts the program through run_on_paper, and then reads the events,
// console text and files it left. A stream is just a key into the files map with a position, so
// bytes written through one stream are there for the next open of the same path. Lookups go
// through host_form, while open and mkdir events keep the path text as handed over. Streams and
// blocks are tracked because host_exit throws past the program's own cleanup.
struct HostStream {
    std::string key;
    std::size_t position;
    bool writing;
};

namespace {

PaperHost the_paper;
std::vector<HostStream *> live_streams;
// Blocks not given back: a run that ends through host_exit leaves some.
std::vector<void *> live_blocks;

// The key under which files and dirs are looked up: "c:out\new/SUB" becomes "out/new/SUB", and a
// bare "c:" becomes ".". A trailing separator stays, so "out/" and "out" are different keys.
std::string host_form(HostPath path) {
    std::string text = path.text;
    if (text.size() >= 2 && text[1] == ':') {
        text.erase(0, 2);
    }
    std::replace(text.begin(), text.end(), '\\', '/');
    return text.empty() ? "." : text;
}

// The number after the bar is the count of typed bytes: in "c:out\new/SUB\NOTE.TXT|10" the first
// ten bytes, "c:out\new/", were typed and the rest came from the image.
std::string event_path(HostPath path) {
    return std::string(path.text) + "|" + std::to_string(path.typed);
}

// Only drops the pointer from the list; releasing what it points to is left to the caller. A
// pointer that is not listed changes nothing.
template <typename T> void forget(std::vector<T *> &live, T *p) {
    live.erase(std::remove(live.begin(), live.end(), p), live.end());
}

} // namespace

PaperHost &paper() {
    return the_paper;
}

void reset_paper(const PaperAnswers &answers) {
    for (HostStream *s : live_streams) {
        delete s;
    }
    live_streams.clear();
    for (void *b : live_blocks) {
        std::free(b);
    }
    live_blocks.clear();
    // The next run frees the volume of the run before; it is gone already.
    run_state.fat_buffer = nullptr;
    // Taken by reference, so that the array's own pointers are cleared and not copies of them.
    for (std::uint8_t *&copy : run_state.fat_copies) {
        copy = nullptr;
    }
    run_state.claim_marks = nullptr;
    run_state.claim_ids = nullptr;
    for (Fat32Cache &cache : run_state.fat32) {
        cache = Fat32Cache{};
    }
    run_state.fat32_caches = 0;
    run_state.dir_clusters_walked = ClusterSet{};
    run_state.file_clusters_copied = ClusterSet{};
    run_state.report.dir_clusters_digested = ClusterSet{};
    run_state.transfer_buffer = nullptr;
    run_state.out.buffer = nullptr;
    // Empties files, dirs, keys, events and console too, so a test must fill them after the reset,
    // not before.
    the_paper = PaperHost{};
    the_paper.answers = answers;
}

int run_on_paper(const std::vector<std::string> &args) {
    std::vector<std::string> storage = {"voxen"};
    storage.insert(storage.end(), args.begin(), args.end());
    // The pointers refer into the strings of storage, so storage must be complete before the first
    // is taken; growing it later could move the strings.
    std::vector<char *> argv;
    for (std::string &s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    // A run ends either by returning from voxen_main or by the PaperExit that host_exit throws;
    // both give the caller an exit code.
    try {
        return voxen_main(static_cast<int>(storage.size()), argv.data());
    } catch (const PaperExit &e) {
        return e.code;
    }
}

void host_start() {}

bool host_messages_in_english() {
    return false;
}

std::size_t host_path_max() {
    return the_paper.answers.path_max;
}
std::size_t host_name_max() {
    return the_paper.answers.name_max;
}
bool host_cuts_names_to_8_3() {
    return the_paper.answers.cuts_names_to_8_3;
}
bool host_slash_begins_paths() {
    return the_paper.answers.slash_begins_paths;
}
bool host_text_is_cp932() {
    return the_paper.answers.text_is_cp932;
}

// Measures the host form, so a drive prefix does not count. A length equal to a limit still fits:
// with name_max 8, "abcdefgh" passes and "abcdefghi" fails at its ninth character.
bool host_path_fits(HostPath path) {
    std::string form = host_form(path);
    if (form.size() > the_paper.answers.path_max) {
        return false;
    }
    std::size_t name = 0;
    for (char c : form) {
        name = c == '/' ? 0 : name + 1;
        if (name > the_paper.answers.name_max) {
            return false;
        }
    }
    return true;
}

// Copies the bytes unconverted. The terminator needs room as well: 8 bytes of text need an
// out_size of at least 9.
bool host_text_to_cp932(const char *typed, char *out, std::size_t out_size) {
    std::size_t length = std::strlen(typed);
    if (length >= out_size) {
        return false;
    }
    std::memcpy(out, typed, length + 1);
    return true;
}

HostStream *host_open(HostPath path, const char *mode) {
    // Recorded before any check, so a test also sees the opens that fail.
    the_paper.events.push_back("open " + event_path(path) + " " + mode);
    std::string key = host_form(path);
    bool writing = std::strcmp(mode, "rb") != 0;
    // Writing to a new path succeeds without looking for its directory in dirs; only reading needs
    // an existing entry.
    if (!host_path_fits(path) || (!writing && the_paper.files.count(key) == 0)) {
        return nullptr;
    }
    if (std::strcmp(mode, "wb") == 0) {
        the_paper.files[key].clear();
    }
    auto *stream = new HostStream{key, 0, writing};
    if (std::strcmp(mode, "ab") == 0) {
        stream->position = the_paper.files[key].size();
    }
    live_streams.push_back(stream);
    return stream;
}

std::size_t host_read(void *dst, std::size_t size, std::size_t count, HostStream *stream) {
    if (size == 0 || count == 0 || stream->writing) {
        return 0;
    }
    const std::string &data = the_paper.files[stream->key];
    std::size_t items = 0;
    // Only whole items are read: with 10 bytes of data and a size of 4, two items are returned and
    // the position stays at 8.
    while (items < count && stream->position + size <= data.size()) {
        std::memcpy(static_cast<char *>(dst) + items * size, data.data() + stream->position, size);
        stream->position += size;
        ++items;
    }
    return items;
}

std::size_t host_write(const void *src, std::size_t size, std::size_t count, HostStream *stream) {
    std::string &data = the_paper.files[stream->key];
    std::size_t length = size * count;
    // The file grows only when the write passes its end; after a seek beyond the end, the gap is
    // filled with zero bytes.
    if (data.size() < stream->position + length) {
        data.resize(stream->position + length);
    }
    std::memcpy(data.data() + stream->position, src, length);
    stream->position += length;
    return count;
}

std::int64_t host_tell(HostStream *stream) {
    return static_cast<std::int64_t>(stream->position);
}

int host_seek(HostStream *stream, std::uint64_t offset) {
    // Matters where size_t is narrower than 64 bits: the cast below would otherwise wrap to a
    // wrong position.
    if (offset > SIZE_MAX) {
        return -1;
    }
    stream->position = static_cast<std::size_t>(offset);
    return 0;
}

std::int64_t host_size(HostStream *stream) {
    return static_cast<std::int64_t>(the_paper.files[stream->key].size());
}

int host_close(HostStream *stream) {
    forget(live_streams, stream);
    delete stream;
    return 0;
}

void host_close_all() {
    // host_close removes the stream from live_streams, so the loop takes the last one each time
    // instead of iterating over a list that shrinks.
    while (!live_streams.empty()) {
        host_close(live_streams.back());
    }
}

void *host_alloc(std::size_t size) {
    void *block = size == 0 ? nullptr : std::malloc(size);
    if (block != nullptr) {
        live_blocks.push_back(block);
    }
    return block;
}

void host_free(void *block) {
    // A null block passes through harmlessly: it is never listed, and free ignores it.
    forget(live_blocks, block);
    std::free(block);
}

// As the normal exit path does, every stream still open is closed.
void host_exit(int code) {
    host_close_all();
    // Blocks from host_alloc stay in live_blocks after the throw, until reset_paper frees them.
    throw PaperExit{code};
}

void con_write(const char *bytes, std::size_t length) {
    the_paper.console.append(bytes, length);
}

void con_text(const char *text) {
    con_write(text, std::strlen(text));
}

void con_host_write(const char *bytes, std::size_t length) {
    con_write(bytes, length);
}

void con_host_text(const char *text) {
    con_text(text);
}

void con_vprintf(const char *format, va_list args) {
    char line[512];
    int length = std::vsnprintf(line, sizeof line, format, args);
    if (length > 0) {
        // vsnprintf returns the length the full text would have, so it is capped at what the
        // buffer holds: 600 characters become 511.
        con_write(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
    }
}

void con_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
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

const char *con_shown(const char *text, char *, std::size_t) {
    return text;
}

void con_close() {}

void con_begin_line() {
    if (!the_paper.console.empty() && the_paper.console.back() != '\n') {
        con_write("\n", 1);
    }
}

// Compares the path as a plain key; wildcards are not expanded.
int host_find_first(HostPath path) {
    std::string key = host_form(path);
    return the_paper.dirs.count(key) != 0 || the_paper.files.count(key) != 0 ? 0 : -1;
}

int host_make_dir(HostPath path) {
    the_paper.events.push_back("mkdir " + event_path(path));
    if (!host_path_fits(path)) {
        return -1;
    }
    // Parents are neither required nor added, and a directory that exists already counts as
    // success.
    the_paper.dirs.insert(host_form(path));
    return 0;
}

int host_read_key() {
    if (the_paper.keys.empty()) {
        return -1;
    }
    // The cast keeps a byte of 0xFF at 255, apart from the -1 that means end of input.
    int key = static_cast<unsigned char>(the_paper.keys[0]);
    the_paper.keys.erase(0, 1);
    return key;
}

int host_set_file_time(HostStream *stream, std::uint16_t, std::uint16_t) {
    // Logs the stream's key, so the path appears in host form here, unlike in the open event.
    the_paper.events.push_back("time " + stream->key);
    return 0;
}

// Long names on paper: a name of ASCII is its own code page 932 form; no
// other has one here.
void host_use_long_names() {}

bool host_file_name(const char *utf8_name, char *component, std::size_t size) {
    std::size_t length = std::strlen(utf8_name);
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(utf8_name[i]) >= 0x80) {
            return false;
        }
    }
    // The name may fill name_max exactly, but the buffer must also hold the terminator.
    if (length > paper().answers.name_max || length + 1 > size) {
        return false;
    }
    std::memcpy(component, utf8_name, length + 1);
    return true;
}

int host_set_attributes(HostStream *stream, std::uint8_t) {
    the_paper.events.push_back("attributes " + stream->key);
    return 0;
}

void host_set_output_root(HostPath) {}

// Paper files have no second name: a path is the image only under its own.
bool host_same_file(HostStream *stream, HostPath path) {
    return !stream->writing && stream->key == host_form(path);
}

bool con_is_terminal() {
    return false;
}

bool con_set_target(ConsoleTarget target) {
    return target != CON_TERMINAL;
}

bool host_question_unseen() {
    return false;
}

int host_set_dir_time(HostPath, std::uint16_t, std::uint16_t) {
    return 0;
}

bool host_is_directory(HostPath path) {
    return the_paper.dirs.count(host_form(path)) != 0;
}

bool host_stream_file_id(HostStream *, HostFileId *) {
    return false;
}

HostNameKind host_name_kind(HostPath, HostFileId *) {
    return HOST_NAME_NONE;
}

HostStream *host_open_stdout() {
    return nullptr;
}

// Reports are never asked of a paper host: its answers are about paths.
bool host_write_standard_output(const char *, std::size_t) {
    return false;
}

bool host_path_text(const char *, char *, std::size_t) {
    return false;
}

std::size_t host_cp932_char_to_utf8(const char *, std::size_t, char *) {
    return 0;
}

bool host_digests_begin() {
    return false;
}

bool host_digests_add(const void *, std::size_t) {
    return false;
}

bool host_digests_end(DigestSet *) {
    return false;
}
