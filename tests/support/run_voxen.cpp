/*
 * Runs voxen and other tools as child processes and gathers their output and exit code, with
 * helpers for scratch directories, files, text encodings and locales. run_voxen and run_command
 * settle the program and its arguments and hand over to run_process, which moves the bytes through
 * pipes; run_voxen_on_terminal does its own fork around a pseudo-terminal. Both forks go through
 * exec_child, which reports a failed start over a close-on-exec pipe that exec_error reads.
 * VOXEN_TEST_BINARY and VOXEN_TEST_LAUNCHER choose what is started, and that choice also decides
 * the environment, the encoding of arguments and the host file names.
 */
#include "run_voxen.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <iconv.h>
#include <iterator>
#include <locale.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#ifndef VOXEN_BINARY
#error "VOXEN_BINARY must name the voxen executable under test"
#endif

namespace {

// err is a parameter because the value may be one saved earlier, or one the child sent over the
// status pipe, and not the current errno.
std::runtime_error sys_error(const std::string &what, int err) {
    return std::runtime_error(what + ": " + std::strerror(err));
}

// Owns one descriptor and closes it on destruction, so a throw halfway through the setup leaks
// none. -1 means empty, and a second reset() does nothing. Copying is deleted because two owners
// would close the same number twice, the second time perhaps hitting a descriptor opened in
// between.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
};

// Close-on-exec keeps the parent's ends out of the program: a child that inherited the write end
// of its own stdin would wait for an end of file that cannot come.
void make_pipe(Fd &read_end, Fd &write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw sys_error("pipe2", errno);
    }
    read_end.fd = fds[0];
    write_end.fd = fds[1];
}

// Starts from these two settings, not from the runner's environment, and applies the overrides in
// order: "TZ=X" replaces TZ, a bare "LC_ALL" just removes it, and the later of two entries for one
// name wins. Comparing the name together with its "=" keeps "LC" from removing "LC_ALL=C".
std::vector<std::string> child_environment(const std::vector<std::string> &overrides) {
    std::vector<std::string> env = {"LC_ALL=C", "TZ=UTC"};
    for (const std::string &entry : overrides) {
        std::string name = entry.substr(0, entry.find('='));
        std::erase_if(env, [&](const std::string &e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (entry.find('=') != std::string::npos) {
            env.push_back(entry);
        }
    }
    return env;
}

// The pointers lead into the given strings, which must outlive the execve and stay unchanged until
// then. execve finds the end of the list by the null pointer.
std::vector<char *> c_strings(std::vector<std::string> &strings) {
    std::vector<char *> out;
    for (std::string &s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Only async-signal-safe calls from here until execve: the test process may
// have threads, and the child owns none of their locks.
// With terminal_fd >= 0 the child starts a session of its own, with that
// terminal as its controlling terminal.
[[noreturn]] void exec_child(const char *path, char *const argv[], char *const envp[],
                             const char *cwd, int in_fd, int out_fd, int err_fd, int status_fd,
                             int terminal_fd = -1) {
    // The runner's signal state would otherwise leak into the program: a
    // blocked or ignored SIGPIPE changes how a closed stdout looks to it.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across execve, so the default action has to be set by hand.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);

    // setsid comes first because only a session leader without a terminal can take one as its
    // controlling terminal.
    if (terminal_fd >= 0 && (::setsid() < 0 || ::ioctl(terminal_fd, TIOCSCTTY, 0) != 0)) {
        int e = errno;
        (void)!::write(status_fd, &e, sizeof e);
        _exit(127);
    }
    // chdir comes before execve, so a relative program path with a slash in it is looked up from
    // cwd and not from the runner's directory.
    if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 ||
        ::chdir(cwd) != 0) {
        int e = errno;
        (void)!::write(status_fd, &e, sizeof e);
        _exit(127);
    }
    ::execve(path, argv, envp);
    // execve returns only on failure. The parent goes by the errno sent here and not by the 127,
    // so a program that itself exits with 127 is not taken for a failed start.
    int e = errno;
    (void)!::write(status_fd, &e, sizeof e);
    _exit(127);
}

// The errno with which the child failed to start, 0 once it runs the
// program (the close-on-exec pipe then reads end of file).
int exec_error(const Fd &status_r) {
    // The caller must first close its own write end, or this read would block for good once the
    // program runs. An int is far smaller than PIPE_BUF, so it arrives whole or not at all.
    int exec_errno = 0;
    ssize_t got;
    while ((got = ::read(status_r.fd, &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof exec_errno) ? exec_errno : 0;
}

// Feeds stdin and collects both outputs in a single poll loop, so that neither process blocks on a
// full pipe while the other waits for it. A program that cannot be started throws; one that runs
// past kRunTimeoutSeconds is killed and returned with timed_out set.
RunResult run_process(const std::string &path, std::vector<std::string> argv,
                      const std::string &cwd, const std::string &stdin_bytes,
                      const std::vector<std::string> &env) {
    // Built before the fork, since allocating memory in the child could wait for a lock that
    // another thread held at that moment.
    std::vector<std::string> env_strings = child_environment(env);
    std::vector<char *> c_argv = c_strings(argv);
    std::vector<char *> c_env = c_strings(env_strings);

    Fd in_r, in_w, out_r, out_w, err_r, err_w, status_r, status_w;
    make_pipe(in_r, in_w);
    make_pipe(out_r, out_w);
    make_pipe(err_r, err_w);
    make_pipe(status_r, status_w);

    // A program that stops reading early must not kill the test with SIGPIPE;
    // block it here and swallow any that our writes raise.
    sigset_t pipe_set, old_mask, pending_before;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    // Remembers whether a SIGPIPE was already pending, so that the clean-up at the end takes only
    // one raised during this run.
    sigpending(&pending_before);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);

    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
        throw sys_error("fork", e);
    }
    if (pid == 0) {
        exec_child(path.c_str(), c_argv.data(), c_env.data(), cwd.c_str(), in_r.fd, out_w.fd,
                   err_w.fd, status_w.fd);
    }
    // The parent has to drop its copies of the child's ends, or out_r, err_r and status_r would
    // not reach end of file when the child closes its own.
    in_r.reset();
    out_w.reset();
    err_w.reset();
    status_w.reset();

    auto reap = [&]() {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    };

    int exec_errno = exec_error(status_r);
    if (exec_errno != 0) {
        reap();
        pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
        throw sys_error("cannot start " + path + " in " + cwd, exec_errno);
    }

    RunResult result{0, {}, {}, false};
    std::size_t fed = 0;
    // With nothing to feed, the program sees end of file at once. Otherwise the write end becomes
    // non-blocking: a blocking write of more than the pipe has room for would stop this loop while
    // the child may be waiting for its output to be read.
    if (stdin_bytes.empty()) {
        in_w.reset();
    } else {
        ::fcntl(in_w.fd, F_SETFL, ::fcntl(in_w.fd, F_GETFL) | O_NONBLOCK);
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunTimeoutSeconds);
    char buf[65536];
    // Runs until both outputs are at end of file. An unfinished stdin does not keep it going, as a
    // program may end without reading everything.
    while (out_r.fd >= 0 || err_r.fd >= 0) {
        pollfd fds[3];
        int n = 0;
        // -1 marks a pipe that has no slot in fds this round. The slots are packed: once stdout is
        // closed, stderr moves to slot 0.
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_r.fd >= 0) {
            out_i = n;
            fds[n++] = {out_r.fd, POLLIN, 0};
        }
        if (err_r.fd >= 0) {
            err_i = n;
            fds[n++] = {err_r.fd, POLLIN, 0};
        }
        if (in_w.fd >= 0) {
            in_i = n;
            fds[n++] = {in_w.fd, POLLOUT, 0};
        }
        int wait_ms = 0;
        // The time left is held at 0 or above because poll takes a negative timeout as "wait
        // forever". That is what is wanted after the kill, when only the end of file is still to
        // come, and it also keeps the kill from being repeated.
        if (!result.timed_out) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::max<long long>(left.count(), 0));
        } else {
            wait_ms = -1;
        }
        int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw sys_error("poll", errno);
        }
        if (ready == 0) {
            // Killing closes the child's pipe ends, so the loop still ends on EOF.
            ::kill(pid, SIGKILL);
            result.timed_out = true;
            in_w.reset();
            continue;
        }
        // Reads once per round on any event, not just POLLIN, because a closed pipe may report
        // POLLHUP alone and the read is what finds the end of file. End of file, or an error other
        // than EINTR, closes the descriptor and so takes it out of the next round.
        auto drain = [&](int index, Fd &fd, std::string &into) {
            if (index < 0 || fds[index].revents == 0) {
                return;
            }
            ssize_t r = ::read(fd.fd, buf, sizeof buf);
            if (r > 0) {
                into.append(buf, static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                fd.reset();
            }
        };
        drain(out_i, out_r, result.out);
        drain(err_i, err_r, result.err);
        if (in_i >= 0 && fds[in_i].revents != 0) {
            // A write may take only part of the data: if 65536 of 100000 bytes go in, fed is 65536
            // and the next write offers the remaining 34464.
            ssize_t w = ::write(in_w.fd, stdin_bytes.data() + fed, stdin_bytes.size() - fed);
            if (w > 0) {
                fed += static_cast<std::size_t>(w);
            }
            // EPIPE: the program is done reading, which is its business.
            if (fed == stdin_bytes.size() || (w < 0 && errno != EAGAIN && errno != EINTR)) {
                in_w.reset();
            }
        }
    }
    in_w.reset();

    int status = reap();
    // A SIGPIPE raised by the writes above is still pending and would strike as soon as the old
    // mask is restored, so it is consumed first. The zero timeout keeps sigtimedwait from waiting.
    if (!sigismember(&pending_before, SIGPIPE)) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            timespec zero{0, 0};
            sigtimedwait(&pipe_set, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

    result.exit_code = exit_code_of(status);
    return result;
}

// A new pseudo-terminal: the master side, and the slave side the program
// gets.
void open_terminal(Fd &master, Fd &slave) {
    // O_NOCTTY keeps the runner from acquiring this as its own controlling terminal. grantpt and
    // unlockpt have to succeed before the slave side can be opened.
    master.fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
        throw sys_error("posix_openpt", errno);
    }
    char slave_name[128];
    if (::ptsname_r(master.fd, slave_name, sizeof slave_name) != 0) {
        throw sys_error("ptsname_r", errno);
    }
    slave.fd = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave.fd < 0) {
        throw sys_error(std::string("open ") + slave_name, errno);
    }
}

// Gives 0 when the modes cannot be read, which looks the same as a terminal with all local flags
// off.
tcflag_t local_modes(const Fd &terminal) {
    termios mode{};
    return ::tcgetattr(terminal.fd, &mode) == 0 ? mode.c_lflag : 0;
}

// A global because nftw hands its callback no pointer to the caller's data. ~TempDir clears it
// before each walk and reads it afterwards.
int g_unreadable_dirs = 0;

// Callback for nftw that gives the owner full access to each directory. FTW_DNR marks a directory
// that could not be read; this walk skips its contents, so it is counted to call for another pass.
// Returning 0 keeps the walk going.
int restore_access(const char *path, const struct stat *, int type, FTW *) {
    if (type == FTW_DNR) {
        ++g_unreadable_dirs;
    }
    if (type == FTW_D || type == FTW_DNR) {
        ::chmod(path, S_IRWXU);
    }
    return 0;
}

// Relies on FTW_DEPTH, which reports a directory after its contents, so that it is empty when its
// turn comes. The result of the removal is ignored, so one stubborn entry does not end the walk.
int remove_entry(const char *path, const struct stat *, int, FTW *) {
    ::remove(path);
    return 0;
}

// Converts the whole string or throws: std::invalid_argument with the offset of the byte where
// conversion stopped, std::runtime_error when iconv does not offer the pair of encodings.
std::string convert(const std::string &in, const char *to, const char *from) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw sys_error(std::string("iconv_open ") + from + " -> " + to, errno);
    }
    std::string src = in;
    std::string out(in.size() * 4 + 16, '\0');
    char *in_p = src.data();
    std::size_t in_left = src.size();
    char *out_p = out.data();
    std::size_t out_left = out.size();
    while (in_left > 0) {
        if (::iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
            int e = errno;
            // iconv has already advanced its pointers past what it converted, so the loop can go
            // on from there. The resize may move the buffer, hence out_p is set again from the
            // count of bytes used.
            if (e == E2BIG) {
                std::size_t used = out.size() - out_left;
                out.resize(out.size() * 2);
                out_p = out.data() + used;
                out_left = out.size() - used;
                continue;
            }
            ::iconv_close(cd);
            throw std::invalid_argument(std::string("not convertible from ") + from + " at byte " +
                                        std::to_string(src.size() - in_left));
        }
    }
    ::iconv(cd, nullptr, nullptr, &out_p, &out_left);
    // Cuts off the unused tail: 5 input bytes get a buffer of 36, and if 7 were written, out_left
    // is 29 and 7 bytes remain.
    out.resize(out.size() - out_left);
    ::iconv_close(cd);
    return out;
}

} // namespace

// A variable that is set but empty counts as unset, and the path compiled in is used.
std::string voxen_binary() {
    const char *named = std::getenv("VOXEN_TEST_BINARY");
    return named != nullptr && *named != '\0' ? named : VOXEN_BINARY;
}

namespace {

// Splits at blanks and drops empty pieces, so "a  b" gives two words. Quotes have no meaning here,
// so a word cannot contain a blank. An empty result means that voxen is started directly.
std::vector<std::string> launcher_words() {
    std::vector<std::string> words;
    const char *launcher = std::getenv("VOXEN_TEST_LAUNCHER");
    std::string text = launcher != nullptr ? launcher : "";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            words.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return words;
}

// The first variable with a non-empty value decides, in the C library's order of precedence:
// LC_ALL=C together with LANG=C.UTF-8 gives false.
bool names_utf8_locale(const std::vector<std::string> &env) {
    for (const char *name : {"LC_ALL=", "LC_CTYPE=", "LANG="}) {
        for (const std::string &e : env) {
            if (e.compare(0, std::strlen(name), name) == 0 && e.size() > std::strlen(name)) {
                std::string value = e.substr(std::strlen(name));
                return value.find("UTF-8") != std::string::npos ||
                       value.find("utf8") != std::string::npos;
            }
        }
    }
    return false;
}

// What the launcher itself needs from the runner's environment.
std::vector<std::string> launcher_environment(const std::vector<std::string> &env) {
    std::vector<std::string> out;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        if (entry.compare(0, 4, "WINE") == 0 || entry.compare(0, 16, "VOXEN_WINEPREFIX") == 0 ||
            entry.compare(0, 5, "HOME=") == 0 || entry.compare(0, 5, "PATH=") == 0) {
            out.push_back(entry);
        }
    }
    // The caller's entries come last, so that child_environment, which works through the list in
    // order, lets them win over the runner's.
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

} // namespace

// The result is complete and ready for execve. run_voxen passes on the unapplied list instead,
// since run_process calls child_environment itself.
std::vector<std::string> voxen_environment(const std::vector<std::string> &env) {
    if (launcher_words().empty()) {
        return child_environment(env);
    }
    return child_environment(launcher_environment(env));
}

// A single word means that there is no launcher; run_voxen tells the two cases apart by this size.
std::vector<std::string> voxen_command() {
    std::vector<std::string> words = launcher_words();
    words.push_back(voxen_binary());
    return words;
}

// The comparison is case-sensitive, and a name that is nothing but ".exe" does not count.
bool testing_windows_binary() {
    std::string binary = voxen_binary();
    return binary.size() > 4 && binary.compare(binary.size() - 4, 4, ".exe") == 0;
}

// Each word goes in single quotes, where the shell expands nothing. A quote inside a word closes
// the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string voxen_shell_command() {
    std::string line;
    for (const std::string &word : voxen_command()) {
        std::string quoted = "'";
        for (char c : word) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        line += (line.empty() ? "" : " ") + quoted + "'";
    }
    return line;
}

namespace {

// Handles code points up to 0xFFFF, which covers code page 932 and the 0xF000 range used by
// windows_form. 0x3042 takes the last branch and gives E3 81 82.
void put_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Expects exactly one character of valid UTF-8, one to three bytes long, and checks nothing. E3 81
// 82 gives 3 << 12 | 1 << 6 | 2 = 0x3042.
char32_t single_code_point(const std::string &utf8) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    if (utf8.size() == 1) {
        return b(0);
    }
    if (utf8.size() == 2) {
        return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    }
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

// The gap from 0xA0 to 0xDF matters: half-width katakana lie there as single bytes and must not
// swallow the byte after them.
bool is_lead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// The range includes ASCII values such as 0x7C, "|", so a name has to be read in pairs before its
// bytes are checked for forbidden characters.
bool is_trail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Turns one component of a code page 932 name into UTF-8 and moves what Windows does not accept in
// a name to 0xF000 plus its value: control characters, the listed punctuation, dots and blanks at
// the end, and the last character of a device name. ":" becomes U+F03A. "." and ".." are returned
// first because the rule for final dots would change them.
std::string windows_form(const std::string &dos) {
    if (dos == "." || dos == "..") {
        return dos;
    }
    std::u32string name;
    for (std::size_t i = 0; i < dos.size();) {
        unsigned char b = static_cast<unsigned char>(dos[i]);
        std::size_t take =
            is_lead(b) && i + 1 < dos.size() && is_trail(static_cast<unsigned char>(dos[i + 1]))
                ? 2
                : 1;
        if (take == 1 &&
            (b < 0x20 || std::string("<>:\"|?*").find(static_cast<char>(b)) != std::string::npos)) {
            name += static_cast<char32_t>(0xF000 + b);
        } else if (take == 1 && b < 0x80) {
            name += static_cast<char32_t>(b);
        } else {
            // Bytes that do not convert are kept one by one in the 0xF000 range, so a lone 0x81
            // becomes U+F081 and the name still comes out whole.
            try {
                name += single_code_point(sjis_to_utf8(dos.substr(i, take)));
            } catch (const std::invalid_argument &) {
                for (std::size_t k = 0; k < take; ++k) {
                    name += static_cast<char32_t>(0xF000 + static_cast<unsigned char>(dos[i + k]));
                }
            }
        }
        i += take;
    }
    // Works backwards, so in "AB. " the blank and then the dot are moved, and "B" stops the loop.
    // As this runs before the device test, "CON." is by then CON plus U+F02E and no longer matches
    // there.
    for (std::size_t k = name.size(); k > 0 && (name[k - 1] == U'.' || name[k - 1] == U' '); --k) {
        name[k - 1] += 0xF000;
    }
    // A device name counts even with an extension or with blanks before the dot: for "nul .txt"
    // the dot is at 4, base drops to 3, and "NUL" is what gets compared.
    std::size_t base = name.find(U'.');
    base = base == std::u32string::npos ? name.size() : base;
    while (base > 0 && name[base - 1] == U' ') {
        --base;
    }
    std::string upper;
    for (std::size_t i = 0; i < base; ++i) {
        char32_t c = name[i];
        // Each character beyond ASCII becomes a single "?", which keeps the positions in upper and
        // name in step; the test of name[3] for the superscript digits 0xB9, 0xB2 and 0xB3 depends
        // on that.
        upper += c < 0x80 ? static_cast<char>(std::toupper(static_cast<int>(c))) : '?';
    }
    bool device = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
                  upper == "CONIN$" || upper == "CONOUT$" ||
                  (upper.size() == 4 &&
                   (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
                   (std::isdigit(static_cast<unsigned char>(upper[3])) != 0 || name[3] == 0xB9 ||
                    name[3] == 0xB2 || name[3] == 0xB3));
    if (device) {
        // A match means that base is at least 3, so the index is in range. In "nul .txt" only the
        // "l" moves, to U+F06C.
        name[base - 1] += 0xF000;
    }
    std::string out;
    for (char32_t c : name) {
        put_utf8(out, c);
    }
    return out;
}

} // namespace

// Converts component by component, since the rules about name endings and devices apply to each
// one. Empty components stay empty, so a leading "/" survives. Without a Windows binary the bytes
// are returned as given.
std::string host_path_for(const std::string &dos) {
    if (!testing_windows_binary()) {
        return dos;
    }
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t end = dos.find('/', start);
        out += windows_form(dos.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return out;
        }
        out += '/';
        start = end + 1;
    }
}

std::string root_drive() {
    return testing_windows_binary() ? "z:" : "c:";
}

// Arguments go to voxen as the bytes given when it is started directly. Behind a launcher they are
// turned from code page 932 into UTF-8, unless the locale the program gets already names UTF-8.
RunResult run_voxen(const std::vector<std::string> &args, const std::string &cwd,
                    const std::string &stdin_bytes, const std::vector<std::string> &env) {
    std::vector<std::string> argv = voxen_command();
    if (argv.size() == 1) {
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv[0], argv, cwd, stdin_bytes, env);
    }
    // Judged after the overrides are applied, so the default LC_ALL=C counts: an env with just
    // LANG=C.UTF-8 still gives false, and the arguments are converted.
    bool utf8 = names_utf8_locale(child_environment(env));
    for (const std::string &arg : args) {
        std::string given = arg;
        if (!utf8) {
            try {
                given = sjis_to_utf8(arg);
            } catch (const std::invalid_argument &) {
                // Not code page 932 text: handed on as it is.
            }
        }
        argv.push_back(given);
    }
    std::string launcher = argv[0].find('/') == std::string::npos ? find_tool(argv[0]) : argv[0];
    return run_process(launcher, argv, cwd, stdin_bytes, launcher_environment(env));
}

RunResult run_command(const std::vector<std::string> &argv, const std::string &cwd,
                      const std::vector<std::string> &env, const std::string &stdin_bytes) {
    if (argv.empty()) {
        throw std::invalid_argument("run_command needs a program");
    }
    // Only path is resolved; argv[0] reaches the program as the caller wrote it.
    std::string path = argv[0];
    if (path.find('/') == std::string::npos) {
        path = find_tool(path);
        if (path.empty()) {
            throw std::runtime_error("no program " + argv[0] + " on this machine");
        }
    }
    return run_process(path, argv, cwd, stdin_bytes, env);
}

// Makes setup.key the one and only answer. The overload below does not look at setup.key.
TerminalRun run_voxen_on_terminal(const std::vector<std::string> &args, const std::string &cwd,
                                  const TerminalSetup &setup) {
    return run_voxen_on_terminal(args, cwd, setup, {std::string(1, setup.key)});
}

TerminalRun run_voxen_on_terminal(const std::vector<std::string> &args, const std::string &cwd,
                                  const TerminalSetup &setup,
                                  const std::vector<std::string> &answers) {
    std::vector<std::string> argv = voxen_command();
    argv.insert(argv.end(), args.begin(), args.end());
    if (argv[0].find('/') == std::string::npos) {
        argv[0] = find_tool(argv[0]);
    }
    std::vector<std::string> env_strings = voxen_environment(setup.env);
    std::vector<char *> c_argv = c_strings(argv);
    std::vector<char *> c_env = c_strings(env_strings);
    const bool all = setup.streams == OnTerminal::All;

    TerminalRun run;
    Fd master, slave;
    open_terminal(master, slave);
    termios mode{};
    if (::tcgetattr(slave.fd, &mode) != 0) {
        throw sys_error("tcgetattr", errno);
    }
    run.lflag_at_start = mode.c_lflag;
    // Raw mode switches off output processing, which could otherwise turn "\n" into "\r\n" in the
    // captured bytes.
    if (!all) {
        cfmakeraw(&mode);
        ::tcsetattr(slave.fd, TCSANOW, &mode);
    }

    // Standard input is the terminal, or a pipe that already holds every byte
    // (they fit its buffer) and then reads end of input.
    Fd in_r, in_w, status_r, status_w;
    if (!all) {
        make_pipe(in_r, in_w);
        if (::write(in_w.fd, setup.stdin_bytes.data(), setup.stdin_bytes.size()) !=
            static_cast<ssize_t>(setup.stdin_bytes.size())) {
            throw sys_error("stdin pipe", errno);
        }
        in_w.reset();
    }
    make_pipe(status_r, status_w);
    Fd out_file;
    if (!setup.stdout_path.empty()) {
        out_file.fd =
            ::open(setup.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out_file.fd < 0) {
            throw sys_error("open " + setup.stdout_path, errno);
        }
    }

    pid_t pid = ::fork();
    if (pid < 0) {
        throw sys_error("fork", errno);
    }
    if (pid == 0) {
        exec_child(c_argv[0], c_argv.data(), c_env.data(), cwd.c_str(), all ? slave.fd : in_r.fd,
                   out_file.fd >= 0 ? out_file.fd : slave.fd, slave.fd, status_w.fd,
                   all ? slave.fd : -1);
    }
    // The slave stays open here on purpose: the modes are read through it, and while it is open
    // the master does not report EIO just because the child has closed its side.
    out_file.reset();
    in_r.reset();
    status_w.reset();
    int exec_errno = exec_error(status_r);
    if (exec_errno != 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        throw sys_error("cannot start " + argv[0] + " in " + cwd, exec_errno);
    }

    // A hang guard only: nothing here depends on how long anything takes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunTimeoutSeconds);
    auto left_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0));
    };
    // Waits up to timeout_ms and appends at most one buffer to run.out. False means a timeout, an
    // end or an error, so the callers can use it both as a short sleep and to drain the terminal.
    auto read_some = [&](int timeout_ms) {
        pollfd p{master.fd, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
        }
        if (ready <= 0) {
            return false;
        }
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master.fd, buf, sizeof buf)) < 0 && errno == EINTR) {
        }
        if (n <= 0) {
            return false; // EIO: every holder of the slave side is gone
        }
        run.out.append(buf, static_cast<std::size_t>(n));
        return true;
    };

    if (all && !setup.prompt.empty()) {
        auto shown = [&] {
            std::size_t n = 0;
            for (std::size_t at = run.out.find(setup.prompt); at != std::string::npos;
                 at = run.out.find(setup.prompt, at + 1)) {
                ++n;
            }
            return n;
        };
        // Answer k is due once the prompt has appeared k + 1 times: the second answer, k = 1,
        // waits while shown() is 0 or 1.
        for (std::size_t k = 0; k < answers.size(); ++k) {
            // The prompt is flushed before the terminal is switched: wait for
            // the switch too, so the key cannot arrive while echo is still
            // on. After the last answer the terminal went back to canonical
            // mode before this prompt was shown, so the switch seen now is
            // this prompt's.
            while (left_ms() > 0 && (shown() <= k || (local_modes(slave) & ICANON) != 0)) {
                // The wait is cut to 10 ms because a change of terminal mode produces no output
                // that would wake poll.
                read_some(std::min(left_ms(), 10));
            }
            tcflag_t asking = local_modes(slave);
            // The loop above also ends at the deadline, so the condition is tested again before
            // anything is typed.
            if (shown() <= k || (asking & ICANON) != 0) {
                ::kill(pid, SIGKILL);
                run.timed_out = true;
                break;
            }
            if (k == 0) {
                run.lflag_while_asking = asking;
                // Marks the end of the first prompt in run.out, found before the key is sent, so
                // an echo of that key would show up from here on.
                run.typed_at = run.out.find(setup.prompt) + setup.prompt.size();
            }
            const std::string &keys = answers[k];
            if (::write(master.fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
                throw sys_error("typing the key", errno);
            }
        }
    }

    int status = 0;
    pid_t reaped;
    // Keeps reading while it waits, because a child blocked on a full terminal would not get as
    // far as exiting. read_some also paces the loop; after a kill it gets a fixed 10 ms, since the
    // time left may be 0 and the loop would spin.
    while ((reaped = ::waitpid(pid, &status, WNOHANG)) == 0 || (reaped < 0 && errno == EINTR)) {
        if (left_ms() == 0 && !run.timed_out) {
            ::kill(pid, SIGKILL);
            run.timed_out = true;
        }
        read_some(run.timed_out ? 10 : std::min(left_ms(), 50));
    }
    // Has to come before slave.reset(), as the modes are read through that descriptor.
    run.lflag_at_end = local_modes(slave);
    // With the last slave gone, the master reads what is left, then EIO.
    slave.reset();
    while (read_some(1000)) {
    }
    run.exit_code = exit_code_of(status);
    return run;
}

// Tries the directories in order and returns the first regular file that may be executed, or ""
// when there is none. The sbin directories are added because tools like mkfs.fat often live there,
// outside a user's PATH. An empty PATH entry is skipped and not taken as the current directory.
std::string find_tool(const std::string &name) {
    const char *path_env = std::getenv("PATH");
    std::string dirs = path_env ? path_env : "/usr/bin:/bin";
    dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) {
            continue;
        }
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/voxen-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so templ holds the real path afterwards.
    if (::mkdtemp(templ.data()) == nullptr) {
        throw sys_error("mkdtemp " + templ, errno);
    }
    path = templ;
}

TempDir::~TempDir() {
    // Each pass can only open directories that an earlier pass made readable,
    // so a tree of unreadable directories takes one pass per level.
    for (int pass = 0; pass < 64; ++pass) {
        // restore_access only adds to the counter, so it starts from 0 in each pass. FTW_PHYS
        // makes both walks report symbolic links without following them, which keeps them inside
        // the tree.
        g_unreadable_dirs = 0;
        ::nftw(path.c_str(), restore_access, 16, FTW_PHYS);
        // With no unreadable directory met, the whole tree has been visited. The limit of 64 ends
        // the loop when a directory stays unreadable in spite of the chmod.
        if (g_unreadable_dirs == 0) {
            break;
        }
    }
    ::nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::file(const std::string &name) const {
    return path + "/" + name;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, because an error in writing out the buffered bytes may show only
    // now.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A newline ends a line and does not start another: "a\n" gives one line, while "a\n\nb" gives
// "a", "" and "b". A "\r" stays part of its line.
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// run_voxen and windows_form rely on the std::invalid_argument thrown for bytes that do not
// convert; they catch it and fall back to the raw bytes.
std::string sjis_to_utf8(const std::string &sjis) {
    return convert(sjis, "UTF-8", "CP932");
}

std::string utf8_to_sjis(const std::string &utf8) {
    return convert(utf8, "CP932", "UTF-8");
}

// Death by a signal maps below -1, apart from the exit codes 0 to 255: SIGKILL, 9, gives -10. That
// is also the code of a program killed at the timeout.
int exit_code_of(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return -1 - WTERMSIG(status);
    }
    return -1;
}

bool have_utf8_locale() {
    // newlocale loads a locale without making it current, so the probe does not change how the
    // tests themselves run.
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) {
        return false;
    }
    freelocale(loc);
    return true;
}

// Takes the same override list as run_voxen, before it is applied, and so has to allow for the
// default LC_ALL=C: {"LANG=C.UTF-8"} gives false, {"LC_ALL", "LANG=C.UTF-8"} gives true.
bool pipes_get_utf8(const std::vector<std::string> &env) {
    if (testing_windows_binary()) {
        return false;
    }
    // The first of LC_ALL, LC_CTYPE and LANG that env sets names the
    // charset; run_voxen's own LC_ALL=C stands when env sets none of them.
    for (const char *variable : {"LC_ALL=", "LC_CTYPE=", "LANG="}) {
        for (const std::string &entry : env) {
            if (entry.rfind(variable, 0) == 0 && entry.size() > std::strlen(variable)) {
                // The tests that name a locale skip where it is missing.
                std::string name = entry.substr(std::strlen(variable));
                return name.find("UTF-8") != std::string::npos ||
                       name.find("utf8") != std::string::npos;
            }
        }
        if (std::strcmp(variable, "LC_ALL=") == 0) {
            // run_voxen sets LC_ALL=C unless env removes it.
            bool removed = false;
            for (const std::string &entry : env) {
                removed = removed || entry == "LC_ALL";
            }
            if (!removed) {
                return false;
            }
        }
    }
    return false;
}

// Lets a test state its expected text once, in code page 932, whatever charset env selects.
std::string piped(const std::vector<std::string> &env, const std::string &sjis) {
    return pipes_get_utf8(env) ? sjis_to_utf8(sjis) : sjis;
}

// Prefers an installed locale and falls back to one under VOXEN_LOCALE_DIR, which glibc finds
// through LOCPATH. An empty list means that neither exists; a caller has to check for it, because
// running with it would silently use the default locale.
std::vector<std::string> locale_env(const std::string &name) {
    locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc != static_cast<locale_t>(nullptr)) {
        freelocale(loc);
        return {"LC_ALL=" + name};
    }
    const std::string dir = VOXEN_LOCALE_DIR;
    struct stat st;
    if (::stat((dir + "/" + name + "/LC_CTYPE").c_str(), &st) == 0) {
        return {"LC_ALL=" + name, "LOCPATH=" + dir};
    }
    return {};
}
