// The question asked when the output directory is missing: answered through
// a pipe (one byte, or the end of input), and once through a real terminal,
// where the key must arrive unechoed and without Enter, Ctrl-C must be a key
// like any other, and the terminal must be left as it was found.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

struct ThreeFiles {
    Floppy f = make_floppy_1440();
    std::string lines;
    std::uint16_t first_cluster = 0;
    std::vector<std::string> names = {"A.TXT", "B.TXT", "C.TXT"};

    ThreeFiles() {
        for (int i = 0; i < 3; ++i) {
            std::string base(1, static_cast<char>('A' + i));
            std::string data = content(100 + i, static_cast<unsigned>(i));
            std::uint16_t c = add_file(f, 0, i, name83(base, "TXT"), data);
            if (i == 0) {
                first_cluster = c;
            }
            lines += xline(base + ".TXT", static_cast<std::uint32_t>(data.size()), c);
        }
    }
};

struct AnswerCase {
    const char *name;
    std::string input;
    bool out_exists; // out/ is there beforehand; out/sub never is
    bool creates;
};

TEST(ExtractPrompt, AnswerFromAPipeCreatesTheWholePathOrNothing) {
    const AnswerCase cases[] = {
        {"y", "y", false, true},
        {"Y", "Y", false, true},
        {"y, parent exists", "y", true, true},
        {"n", "n", false, false},
        {"Enter", "\n", false, false},
        {"Ctrl-C byte", "\x03", false, false},
        {"end of input", "", false, false},
        {"n, parent exists", "n", true, false},
    };
    ThreeFiles img;
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(img.f, t.file("disk.dsk"));
        if (c.out_exists) {
            ASSERT_EQ(::mkdir(t.file("out").c_str(), 0755), 0);
        }
        RunResult r = run_voxen({"e", "disk.dsk", "out/sub/"}, t.path, c.input);

        std::vector<std::string> tree = {"disk.dsk"};
        if (c.out_exists || c.creates) {
            tree.push_back("out/");
        }
        if (c.creates) {
            // The question comes once; the later files find the directory.
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out, kBanner + missing("out/sub") + img.lines);
            tree.push_back("out/sub/");
            for (const std::string &n : img.names) {
                tree.push_back("out/sub/" + n);
            }
        } else {
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.out, kBanner + missing("out/sub") + xline("A.TXT", 100, img.first_cluster) +
                                 open_error("out/sub/A.TXT"));
        }
        EXPECT_EQ(list_tree(t.path), sorted(tree));
    }
}

// ---------------------------------------------------------------------------

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

struct TtyRun {
    int exit_code = -1;
    std::string before_key; // everything up to the prompt
    std::string after_key;  // everything after it, carriage returns removed
    tcflag_t lflag_at_start = 0;
    tcflag_t lflag_while_asking = 0;
    tcflag_t lflag_at_end = 0;
    bool hung = false;
};

std::string without_cr(const std::string &s) {
    std::string out;
    for (char ch : s) {
        if (ch != '\r') {
            out += ch;
        }
    }
    return out;
}

// Runs voxen on a fresh pseudo-terminal as its controlling terminal, waits
// for the prompt and for the terminal to leave canonical mode, types `key`,
// and collects the rest. The slave stays open here too, so its settings can
// be read after the program has gone.
TtyRun run_on_terminal(const std::vector<std::string> &args, const std::string &cwd, char key) {
    TtyRun run;
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY));
    if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    Fd slave(::open(::ptsname(master.fd), O_RDWR | O_NOCTTY));
    termios start{};
    if (slave.fd < 0 || ::tcgetattr(slave.fd, &start) != 0) {
        ADD_FAILURE() << "cannot open the terminal's slave side";
        return run;
    }
    run.lflag_at_start = start.c_lflag;

    std::vector<std::string> argv_s = {VOXEN_BINARY};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s = {"LC_ALL=C", "TZ=UTC"};
    std::vector<char *> argv, envp;
    for (std::string &s : argv_s) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    for (std::string &s : env_s) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork";
        return run;
    }
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave.fd, TIOCSCTTY, 0);
        ::dup2(slave.fd, 0);
        ::dup2(slave.fd, 1);
        ::dup2(slave.fd, 2);
        ::close(master.fd);
        ::close(slave.fd);
        if (::chdir(cwd.c_str()) == 0) {
            ::execve(argv[0], argv.data(), envp.data());
        }
        _exit(127);
    }

    // A hang guard only: nothing here depends on how long anything takes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto left_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(left.count(), 0));
    };
    std::string got;
    auto read_some = [&](int timeout_ms) {
        pollfd p{master.fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = ::read(master.fd, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
                return true;
            }
        }
        return false;
    };

    const std::string prompt = MSG_CREATE_PROMPT;
    while (got.find(prompt) == std::string::npos && left_ms() > 0) {
        read_some(std::min(left_ms(), 100));
    }
    // The prompt is flushed before the terminal is switched: wait for the
    // switch, so the key cannot arrive while echo is still on.
    termios asking{};
    while (left_ms() > 0) {
        if (::tcgetattr(slave.fd, &asking) == 0 && !(asking.c_lflag & ICANON)) {
            break;
        }
        read_some(10);
    }
    run.lflag_while_asking = asking.c_lflag;
    std::size_t prompt_end = got.find(prompt);
    if (prompt_end == std::string::npos || (asking.c_lflag & ICANON)) {
        run.hung = true;
        ::kill(pid, SIGKILL);
    } else {
        prompt_end += prompt.size();
        if (::write(master.fd, &key, 1) != 1) {
            ADD_FAILURE() << "cannot type the key";
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (left_ms() == 0) {
            run.hung = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        read_some(50);
    }
    while (read_some(0)) {
    }
    run.exit_code = exit_code_of(status);
    if (prompt_end != std::string::npos && prompt_end <= got.size()) {
        run.before_key = got.substr(0, prompt_end);
        run.after_key = without_cr(got.substr(prompt_end));
    }
    termios end{};
    ::tcgetattr(slave.fd, &end);
    run.lflag_at_end = end.c_lflag;
    return run;
}

struct TtyCase {
    const char *name;
    char key;
    bool creates;
};

TEST(ExtractPromptTty, KeyIsReadUnechoedAndTheTerminalIsRestored) {
    const TtyCase cases[] = {
        {"y", 'y', true},
        {"Ctrl-C", '\x03', false},
    };
    ThreeFiles img;
    for (const TtyCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(img.f, t.file("disk.dsk"));
        TtyRun run = run_on_terminal({"e", "disk.dsk", "out/"}, t.path, c.key);
        ASSERT_FALSE(run.hung) << "output so far: " << run.before_key;

        EXPECT_EQ(without_cr(run.before_key),
                  kBanner + MSG_OUTPUT_DIR_MISSING + "[out]\n" + MSG_CREATE_PROMPT);
        EXPECT_EQ(run.lflag_while_asking & (ICANON | ECHO), 0u);
        EXPECT_EQ(run.lflag_at_end, run.lflag_at_start);
        EXPECT_NE(run.lflag_at_end & ICANON, 0u);
        EXPECT_NE(run.lflag_at_end & ECHO, 0u);
        // The key itself never shows: only the line break after the prompt.
        if (c.creates) {
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(run.after_key, "\n" + img.lines);
            EXPECT_EQ(list_tree(t.file("out")), sorted(img.names));
        } else {
            EXPECT_EQ(run.exit_code, 2);
            EXPECT_EQ(run.after_key,
                      "\n" + xline("A.TXT", 100, img.first_cluster) + open_error("out/A.TXT"));
            EXPECT_EQ(list_tree(t.path), std::vector<std::string>{"disk.dsk"});
        }
    }
}

} // namespace
