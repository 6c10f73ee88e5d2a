// Fuzz target: the whole run on an arbitrary image, in every listing layout
// and both extraction modes (the prompt answered "y"), with and without long
// names (/n). After each extraction nothing may exist outside the private
// output directory, nothing inside it may be a symlink, and every run must
// end normally or by a guarded exit.
//
// What users are promised about size is checked too: the files of one
// extraction run hold no more bytes than the disk's data area (every byte a
// data cluster names, counted once; the disk is the image, or the one its
// container holds), and standard output stays within a fixed number of
// bytes per disk byte. Half the inputs (those whose last byte is odd) run under the C.UTF-8 locale
// with standard output on a pseudo-terminal that a thread of the harness reads, and extract into
// the destination 出力/, so that names, paths, typed text and console text go through their UTF-8
// conversions; the other half run under the C locale with standard output in a memory file, into
// out/. The reports (--dfxml, --json, --manifest) run under either locale with standard output in
// the memory file, and a complete run's report must parse: well-formed XML, one JSON object per
// line, sha256sum lines, all of it UTF-8 without control characters.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <iterator>
#include <limits.h>
#include <locale.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "fuzz_exit.h"
#include "guarded/exit_codes.h"
#include "media/media.h"
#include "platform/platform.h"

namespace {

std::string root;
std::string out_dir;
int root_fd = -1;
int start_fd = -1;

// Standard output of the C half: a memory file, emptied before each run.
int memory_out = -1;
// Standard output of the UTF-8 half: a pseudo-terminal in raw mode, whose
// master side a reader thread drains so that the program never blocks on a
// full terminal.
int pty_master = -1;
int pty_slave = -1;
int null_out = -1;
bool have_utf8_locale = false;

// After each run on the terminal the harness writes this mark itself; no
// UTF-8 text holds the bytes 0xFC to 0xFF, so the reader knows where the
// run's output ends.
constexpr char END_MARK[] = "\xFF\xFE\xFD\xFC";
constexpr std::size_t END_MARK_SIZE = sizeof END_MARK - 1;

std::mutex reader_lock;
std::condition_variable reader_done;
bool run_ended = false;
std::uint64_t run_output = 0;

void read_terminal() {
    std::uint64_t count = 0;
    std::size_t matched = 0;
    char buf[65536];
    for (;;) {
        ssize_t got = read(pty_master, buf, sizeof buf);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            ++count;
            matched = buf[i] == END_MARK[matched] ? matched + 1 : (buf[i] == END_MARK[0] ? 1 : 0);
            if (matched == END_MARK_SIZE) {
                std::lock_guard<std::mutex> hold(reader_lock);
                run_output = count - END_MARK_SIZE;
                run_ended = true;
                reader_done.notify_all();
                count = 0;
                matched = 0;
            }
        }
    }
}

// Bytes this thread has written so far, from the kernel's own count: the
// output files and standard output, whatever path the bytes took.
int io_stats = -1;

std::uint64_t bytes_written() {
    char text[1024];
    if (lseek(io_stats, 0, SEEK_SET) != 0) {
        std::abort();
    }
    ssize_t got = read(io_stats, text, sizeof text - 1);
    if (got <= 0) {
        std::abort();
    }
    text[got] = '\0';
    const char *field = std::strstr(text, "wchar:");
    if (field == nullptr) {
        std::abort();
    }
    return std::strtoull(field + 6, nullptr, 10);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    chmod(path, 0700);
    return remove(path);
}

void remove_tree(const std::string &path) {
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Anything but the image and the output tree, or a symlink anywhere, is a
// byte written where the user did not ask for it.
int check_entry(const char *path, const struct stat *st, int type, struct FTW *) {
    std::string p = path;
    bool inside = p == root || p == root + "/img.dsk" || p == out_dir ||
                  p.compare(0, out_dir.size() + 1, out_dir + "/") == 0;
    if (!inside || type == FTW_SL || type == FTW_SLN || S_ISLNK(st->st_mode)) {
        std::fprintf(stderr, "written outside the output directory: %s\n", path);
        std::abort();
    }
    return 0;
}

void feed_yes() {
    int fds[2];
    if (pipe(fds) != 0) {
        std::abort();
    }
    // More answers than any image has directories to create.
    static const std::string yes(8192, 'y');
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    ssize_t ignored = write(fds[1], yes.data(), yes.size());
    (void)ignored;
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
}

bool is_known_exit(int code) {
    return std::find(std::begin(EXIT_CODES), std::end(EXIT_CODES), code) != std::end(EXIT_CODES);
}

std::uint16_t le16(const std::uint8_t *data, std::size_t size, std::size_t at) {
    return at + 1 < size ? static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8)) : 0;
}

// The bytes of a disk that some data cluster names, counted once. Cluster
// positions are exact and no two clusters share a byte, so they are the
// bytes from the first data sector to the end of the disk. The first data
// sector is taken at its lowest: the 16-bit FAT size (a FAT32 volume's
// 32-bit one only moves it further on). Worked out from the boot sector
// here, apart from the program's own code.
std::uint64_t disk_data_area(const std::uint8_t *data, std::size_t size, std::uint64_t disk_size) {
    if (size < 24) {
        return 0;
    }
    const std::uint64_t bps = le16(data, size, 11);
    const std::uint32_t spc = data[13];
    // No BPB (its sizes no real ones) on a disk of a standard format's size:
    // the layout may be taken from the media byte, and the data area is at
    // most the disk.
    const auto power_of_two = [](std::uint64_t v, std::uint64_t low, std::uint64_t high) {
        return v >= low && v <= high && (v & (v - 1)) == 0;
    };
    constexpr std::uint64_t STANDARD_SIZES[] = {163840, 184320,  327680,  368640, 655360,
                                                737280, 1228800, 1261568, 1474560};
    if (!(power_of_two(bps, 128, 4096) && power_of_two(spc, 1, 128)) &&
        std::find(std::begin(STANDARD_SIZES), std::end(STANDARD_SIZES), disk_size) !=
            std::end(STANDARD_SIZES)) {
        return disk_size;
    }
    if (bps < 24) {
        return 0;
    }
    const std::uint64_t root_sectors = (le16(data, size, 17) * 32u + bps - 1) / bps;
    const std::uint64_t first =
        le16(data, size, 14) + std::uint64_t{data[16]} * le16(data, size, 22) + root_sectors;
    return first * bps < disk_size ? disk_size - first * bps : 0;
}

// Standard output of one run on a disk of `size` bytes, as code page 932
// bytes. No byte of the disk is walked as a directory twice and a cluster
// holds at least 24 bytes, so a run handles at most one entry per 24 bytes;
// each prints at most a row, a warning naming an image path of at most 259
// bytes, and an extraction line: with a destination of a few bytes, under 32
// bytes per image byte. Then the banner, the geometry and one error with the
// usage text. Only tree extraction prints a longer path: the question for a
// missing directory names the destination and the image directories above
// it, at most the host's path limit, once per directory.
std::uint64_t output_limit(std::uint64_t size, bool tree) {
    std::uint64_t limit = 32u * size + 4096;
    if (tree) {
        limit += (size / 24 + 1) * (PATH_MAX + 64);
    }
    return limit;
}

struct Run {
    std::uint64_t output; // bytes on standard output
    std::uint64_t files;  // bytes written into files
    int code;             // the exit status
};

// The words after "voxen", up to five, the rest null.
using Words = const char *[5];

Run run_once(bool utf8, const Words &words) {
    char storage[5][16];
    char *argv[7];
    int argc = 0;
    argv[argc++] = const_cast<char *>("voxen");
    for (const char *w : words) {
        if (w == nullptr) {
            break;
        }
        std::snprintf(storage[argc - 1], sizeof storage[0], "%s", w);
        argv[argc] = storage[argc - 1];
        ++argc;
    }
    argv[argc] = nullptr;
    if (!utf8 && (ftruncate(memory_out, 0) != 0 || lseek(memory_out, 0, SEEK_SET) != 0)) {
        std::abort();
    }
    std::uint64_t written_before = bytes_written();
    int code;
    try {
        code = voxen_main(argc, argv);
        con_close();
        release_run_resources();
    } catch (const FuzzExit &e) {
        code = e.code;
    }
    std::uint64_t written = bytes_written() - written_before;
    if (!is_known_exit(code)) {
        std::fprintf(stderr, "unknown exit code %d\n", code);
        std::abort();
    }
    Run run{};
    if (utf8) {
        std::unique_lock<std::mutex> hold(reader_lock);
        run_ended = false;
        hold.unlock();
        if (write(pty_slave, END_MARK, END_MARK_SIZE) != static_cast<ssize_t>(END_MARK_SIZE)) {
            std::abort();
        }
        hold.lock();
        if (!reader_done.wait_for(hold, std::chrono::seconds(60), [] { return run_ended; })) {
            std::fprintf(stderr, "the terminal's output never came through\n");
            std::abort();
        }
        run.output = run_output;
    } else {
        struct stat st;
        if (fstat(memory_out, &st) != 0) {
            std::abort();
        }
        run.output = static_cast<std::uint64_t>(st.st_size);
    }
    if (run.output > written) {
        std::fprintf(stderr, "standard output counted larger than all writes\n");
        std::abort();
    }
    run.files = written - run.output;
    run.code = code;
    return run;
}

// The disk inside the image: the image itself when it is raw, else the disk
// its container holds, read through the media layer (a container may hold
// sectors of fill bytes, and so a disk larger than itself). Its size, and
// its data area.
struct Disk {
    std::uint64_t size;
    std::uint64_t data_area;
};

Disk disk_of(const std::uint8_t *data, std::size_t size) {
    // The volume the run opens: no #N typed.
    MediaOpenResult opened = media_open(HostPath{"img.dsk", 7}, MEDIA_DISK_DEFAULT);
    if (opened.stream == nullptr) {
        return Disk{size, 0};
    }
    if (opened.format == MEDIA_RAW) {
        media_close(opened.stream);
        return Disk{size, disk_data_area(data, size, size)};
    }
    std::uint8_t boot[24] = {};
    std::size_t got = media_read(boot, 1, sizeof boot, opened.stream);
    std::uint64_t disk_size =
        std::uint64_t{media_sector_size(opened.stream)} * media_sector_count(opened.stream);
    media_close(opened.stream);
    return Disk{std::max<std::uint64_t>(disk_size, size), disk_data_area(boot, got, disk_size)};
}

void check_output(const Run &run, bool utf8, const Disk &disk, bool tree = false) {
    // A code page 932 byte becomes at most three bytes of UTF-8 (U+FFFD).
    std::uint64_t limit = output_limit(disk.size, tree) * (utf8 ? 3 : 1);
    if (run.output > limit) {
        std::fprintf(stderr, "standard output of %llu bytes from a %llu-byte disk\n",
                     static_cast<unsigned long long>(run.output),
                     static_cast<unsigned long long>(disk.size));
        std::abort();
    }
}

void check_copies(const Run &run, const Disk &disk) {
    if (run.files > disk.data_area) {
        std::fprintf(stderr, "%llu bytes copied from a data area of %llu bytes\n",
                     static_cast<unsigned long long>(run.files),
                     static_cast<unsigned long long>(disk.data_area));
        std::abort();
    }
}

void use_stdout(int fd) {
    if (dup2(fd, STDOUT_FILENO) < 0) {
        std::abort();
    }
}

// The reports' forms, checked apart from the program's own code: every byte
// valid UTF-8 with no control character but the line end, the XML well
// formed (one root, every element closed in order, attribute values quoted,
// only the five named entities), every JSON line one object by the JSON
// grammar; every manifest line a SHA-256 in hexadecimal, two blanks and a
// path in the host's bytes.
bool valid_utf8_text(const std::string &s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n') || c == 0x7F) {
                return false;
            }
            ++i;
            continue;
        }
        std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || c > 0xF4 || i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
            (c == 0xF4 && c1 >= 0x90)) {
            return false;
        }
        i += n;
    }
    return true;
}

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' ||
           c == '.';
}

// Character data or an attribute value up to `end`: '&' only in an entity.
bool xml_text_ok(const std::string &s, std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end; ++i) {
        if (s[i] == '<') {
            return false;
        }
        if (s[i] == '&') {
            bool named = false;
            for (const char *e : {"&amp;", "&lt;", "&gt;", "&apos;", "&quot;"}) {
                named = named || s.compare(i, std::strlen(e), e) == 0;
            }
            if (!named) {
                return false;
            }
        }
    }
    return true;
}

bool xml_well_formed(const std::string &s) {
    const std::string prolog = "<?xml version='1.0' encoding='UTF-8'?>\n";
    if (s.compare(0, prolog.size(), prolog) != 0) {
        return false;
    }
    std::vector<std::string> open;
    bool root_done = false;
    std::size_t i = prolog.size();
    while (i < s.size()) {
        std::size_t lt = s.find('<', i);
        std::size_t text_end = lt == std::string::npos ? s.size() : lt;
        if (!xml_text_ok(s, i, text_end)) {
            return false;
        }
        if ((open.empty()) && s.find_first_not_of(" \n", i) < text_end) {
            return false; // text outside the root
        }
        if (lt == std::string::npos) {
            break;
        }
        std::size_t gt = s.find('>', lt);
        if (gt == std::string::npos) {
            return false;
        }
        if (s.compare(lt, 4, "<!--") == 0) {
            i = s.find("-->", lt) == std::string::npos ? s.size() : s.find("-->", lt) + 3;
            continue;
        }
        const bool closing = s[lt + 1] == '/';
        std::size_t p = lt + (closing ? 2 : 1);
        std::size_t name_start = p;
        while (p < gt && is_name_char(s[p])) {
            ++p;
        }
        const std::string name = s.substr(name_start, p - name_start);
        if (name.empty()) {
            return false;
        }
        if (closing) {
            if (open.empty() || open.back() != name || s.find_first_not_of(" \n", p) != gt) {
                return false;
            }
            open.pop_back();
            root_done = open.empty();
            i = gt + 1;
            continue;
        }
        if (root_done) {
            return false; // a second root
        }
        // Attributes: name='value' or name="value", blank-separated.
        bool empty_element = false;
        for (;;) {
            while (p < s.size() && (s[p] == ' ' || s[p] == '\n')) {
                ++p;
            }
            if (s.compare(p, 2, "/>") == 0) {
                empty_element = true;
                gt = p + 1;
                break;
            }
            if (s[p] == '>') {
                gt = p;
                break;
            }
            std::size_t attr = p;
            while (p < s.size() && is_name_char(s[p])) {
                ++p;
            }
            if (p == attr || p + 1 >= s.size() || s[p] != '=' ||
                (s[p + 1] != '\'' && s[p + 1] != '"')) {
                return false;
            }
            const char quote = s[p + 1];
            std::size_t value_end = s.find(quote, p + 2);
            if (value_end == std::string::npos || !xml_text_ok(s, p + 2, value_end)) {
                return false;
            }
            p = value_end + 1;
        }
        if (!empty_element) {
            open.push_back(name);
        } else {
            root_done = root_done || open.empty();
        }
        i = gt + 1;
    }
    return open.empty() && root_done;
}

// JSON by its grammar; `i` moves past the value.
bool json_value(const std::string &s, std::size_t &i, int depth);

void json_blank(const std::string &s, std::size_t &i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
        ++i;
    }
}

bool json_string(const std::string &s, std::size_t &i) {
    if (s[i] != '"') {
        return false;
    }
    for (++i; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c < 0x20) {
            return false;
        }
        if (c == '\\') {
            ++i;
            if (i >= s.size() || std::strchr("\"\\/bfnrtu", s[i]) == nullptr) {
                return false;
            }
            if (s[i] == 'u') {
                for (int k = 1; k <= 4; ++k) {
                    if (i + k >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + k]))) {
                        return false;
                    }
                }
                i += 4;
            }
        }
    }
    return false;
}

bool json_value(const std::string &s, std::size_t &i, int depth) {
    json_blank(s, i);
    if (i >= s.size() || depth > 16) {
        return false;
    }
    if (s[i] == '"') {
        return json_string(s, i);
    }
    for (const char *word : {"true", "false", "null"}) {
        if (s.compare(i, std::strlen(word), word) == 0) {
            i += std::strlen(word);
            return true;
        }
    }
    if (s[i] == '-' || std::isdigit(static_cast<unsigned char>(s[i]))) {
        i += s[i] == '-' ? 1 : 0;
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
        if (s[i] == '0' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            return false;
        }
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        return true;
    }
    const bool object = s[i] == '{';
    if (!object && s[i] != '[') {
        return false;
    }
    const char close = object ? '}' : ']';
    ++i;
    json_blank(s, i);
    if (i < s.size() && s[i] == close) {
        ++i;
        return true;
    }
    for (;;) {
        json_blank(s, i);
        if (object) {
            if (i >= s.size() || !json_string(s, i)) {
                return false;
            }
            json_blank(s, i);
            if (i >= s.size() || s[i++] != ':') {
                return false;
            }
        }
        if (!json_value(s, i, depth + 1)) {
            return false;
        }
        json_blank(s, i);
        if (i >= s.size()) {
            return false;
        }
        if (s[i] == close) {
            ++i;
            return true;
        }
        if (s[i++] != ',') {
            return false;
        }
    }
}

bool json_lines(const std::string &s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string::npos) {
            return false; // every line ends
        }
        const std::string line = s.substr(start, end - start);
        std::size_t i = 0;
        if (line.empty() || line[0] != '{' || !json_value(line, i, 0) || i != line.size()) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool manifest_lines(const std::string &s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t end = s.find('\n', start);
        if (end == std::string::npos) {
            return false;
        }
        std::size_t p = start + (s[start] == '\\' ? 1 : 0);
        if (end < p + 67 || s.compare(p + 64, 2, "  ") != 0) {
            return false;
        }
        for (std::size_t k = p; k < p + 64; ++k) {
            if (std::strchr("0123456789abcdef", s[k]) == nullptr) {
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

std::string memory_contents() {
    std::string out;
    char buf[65536];
    if (lseek(memory_out, 0, SEEK_SET) != 0) {
        std::abort();
    }
    for (ssize_t got; (got = read(memory_out, buf, sizeof buf)) > 0;) {
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

// The reports of one input: standard output (the memory file, under either
// locale) holds the report alone; standard error, where the banner and the
// warnings go, is put aside. A complete run's report must parse.
void run_reports() {
    const Words reports[] = {
        {"l", "img.dsk", "--dfxml"},          {"l", "img.dsk", "--dfxml", "/n"},
        {"l", "img.dsk", "--json"},           {"l", "img.dsk", "--json", "/n"},
        {"l", "img.dsk", "--json", "--fill"}, {"l", "img.dsk", "--manifest", "/n"},
    };
    const int saved_err = dup(STDERR_FILENO);
    if (saved_err < 0 || dup2(null_out, STDERR_FILENO) < 0) {
        std::abort();
    }
    use_stdout(memory_out);
    for (const Words &words : reports) {
        // (The kernel's count of written bytes takes in standard error here.)
        Run run = run_once(false, words);
        nftw(root.c_str(), check_entry, 16, FTW_PHYS);
        const std::string out = memory_contents();
        const char kind = words[2][2];
        // The manifest names files in the host's own bytes, as the extraction
        // names them: code page 932 under the C locale.
        const bool parses =
            kind == 'm'
                ? manifest_lines(out)
                : valid_utf8_text(out) && (kind == 'd' ? xml_well_formed(out) : json_lines(out));
        if (run.code == 0 && !parses) {
            dup2(saved_err, STDERR_FILENO);
            std::fprintf(stderr, "the report of %s %s does not parse:\n%s\n", words[2],
                         words[3] ? words[3] : "", out.c_str());
            std::abort();
        }
    }
    dup2(saved_err, STDERR_FILENO);
    close(saved_err);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("LC_ALL", "C", 1);
    char pattern[] = "/tmp/voxen-fuzz-XXXXXX";
    const char *tmp = mkdtemp(pattern);
    if (tmp == nullptr) {
        std::abort();
    }
    root = tmp;
    // Each input runs inside the private directory; libFuzzer's own paths
    // stay relative to where it was started.
    root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    start_fd = open(".", O_RDONLY | O_DIRECTORY);
    null_out = open("/dev/null", O_WRONLY);
    memory_out = memfd_create("voxen-stdout", MFD_CLOEXEC);
    if (root_fd < 0 || start_fd < 0 || null_out < 0 || memory_out < 0) {
        std::abort();
    }
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    have_utf8_locale = loc != static_cast<locale_t>(nullptr);
    if (have_utf8_locale) {
        freelocale(loc);
        pty_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pty_master < 0 || grantpt(pty_master) != 0 || unlockpt(pty_master) != 0) {
            std::abort();
        }
        pty_slave = open(ptsname(pty_master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        if (pty_slave < 0 || tcgetattr(pty_slave, &mode) != 0) {
            std::abort();
        }
        cfmakeraw(&mode);
        tcsetattr(pty_slave, TCSANOW, &mode);
        std::thread(read_terminal).detach();
    }
    use_stdout(null_out);
    std::atexit([] { remove_tree(root); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (io_stats < 0) {
        // Opened from the thread that runs the inputs: the count is its own.
        io_stats = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
        if (io_stats < 0) {
            std::fprintf(stderr, "no /proc/thread-self/io to count written bytes\n");
            std::abort();
        }
    }
    if (fchdir(root_fd) != 0) {
        std::abort();
    }
    FILE *image = std::fopen("img.dsk", "wb");
    if (image == nullptr) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, image) != size) {
        std::abort();
    }
    std::fclose(image);

    const Disk disk = disk_of(data, size);
    const bool utf8 = have_utf8_locale && size > 0 && (data[size - 1] & 1) != 0;
    setenv("LC_ALL", utf8 ? "C.UTF-8" : "C", 1);
    use_stdout(utf8 ? pty_slave : memory_out);
    // Under UTF-8 the destination is typed text that must be converted: 出力.
    const char *destination = utf8 ? "\xE5\x87\xBA\xE5\x8A\x9B/" : "out/";
    out_dir = root + "/" + std::string(destination, std::strlen(destination) - 1);
    // With long names (/n) too: the slots are read, and names from them may
    // become files and directories.
    const Words listings[] = {
        {"l", "img.dsk"},
        {"l", "img.dsk", "/x"},
        {"l", "img.dsk", "/w"},
        {"l", "img.dsk", "/e"},
        {"l", "img.dsk", "/n"},
        {"l", "img.dsk", "/x", "/n"},
        {"l", "img.dsk", "/w", "/n"},
    };
    for (const Words &words : listings) {
        Run run = run_once(utf8, words);
        check_output(run, utf8, disk);
        if (run.files != 0) {
            std::fprintf(stderr, "a listing wrote %llu bytes\n",
                         static_cast<unsigned long long>(run.files));
            std::abort();
        }
    }
    run_reports();
    use_stdout(utf8 ? pty_slave : memory_out);
    // Plain, with long names, and with the rescue options: deleted entries
    // and lost chains recovered (/u), holes filled (/z), deleted entries
    // under the long names their deleted slots give (/u /n).
    for (int variant = 0; variant < 4; ++variant) {
        for (const char *command : {"e", "x"}) {
            feed_yes();
            const Words words = {command, "img.dsk", destination,
                                 variant == 1   ? "/n"
                                 : variant >= 2 ? "/u"
                                                : nullptr,
                                 variant == 2   ? "/z"
                                 : variant == 3 ? "/n"
                                                : nullptr};
            Run run = run_once(utf8, words);
            check_output(run, utf8, disk, command[0] == 'x');
            check_copies(run, disk);
            nftw(root.c_str(), check_entry, 16, FTW_PHYS);
            remove_tree(out_dir);
        }
    }
    use_stdout(null_out);
    setenv("LC_ALL", "C", 1);
    if (fchdir(start_fd) != 0) {
        std::abort();
    }
    return 0;
}
