// The question asked when the output directory is missing: answered through
// a pipe (one byte, or the end of input), and once through a real terminal,
// where the key must arrive unechoed and without Enter, Ctrl-C must be a key
// like any other, and the terminal must be left as it was found, also when
// a signal ends or stops the program while it waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "extract_support.h"
#include "host_can.h"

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
            lines += extract_line(base + ".TXT", static_cast<std::uint32_t>(data.size()), c);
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
            EXPECT_EQ(r.out, kBanner + missing_dir_prompt("out/sub") + img.lines);
            tree.push_back("out/sub/");
            for (const std::string &n : img.names) {
                tree.push_back("out/sub/" + n);
            }
        } else {
            // Line ends from a pipe are passed over: input of nothing else
            // ends without an answer.
            bool ends_without_key = c.input.find_first_not_of("\r\n") == std::string::npos;
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.out, kBanner +
                                 (ends_without_key ? missing_dir_prompt_at_end("out/sub")
                                                   : missing_dir_prompt("out/sub")) +
                                 extract_line("A.TXT", 100, img.first_cluster) +
                                 open_error("out/sub/A.TXT"));
        }
        EXPECT_EQ(list_tree(t.path), sorted(tree));
    }
}

// ---------------------------------------------------------------------------

// Runs voxen with its standard input and output on pipes, answering every
// prompt with "y" once it has been shown; before the answer to the
// before_nth one, `act` runs. Returns the exit code; `out` gets the output.
template <typename Act>
int run_acting_at_prompt(const std::vector<std::string> &args, const std::string &cwd,
                         int before_nth, Act act, std::string &out) {
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) {
        return -100;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(127);
        }
        std::vector<char *> argv{const_cast<char *>(VOXEN_BINARY)};
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::setenv("LC_ALL", "C", 1);
        ::execv(VOXEN_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    const std::string prompt = MSG_CREATE_PROMPT;
    int prompts = 0;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(out_pipe[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
        int seen = 0;
        for (std::size_t at = out.find(prompt); at != std::string::npos;
             at = out.find(prompt, at + 1)) {
            ++seen;
        }
        for (; prompts < seen; ++prompts) {
            if (prompts + 1 == before_nth) {
                act();
            }
            if (::write(in_pipe[1], "y", 1) != 1) {
                break;
            }
        }
    }
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return exit_code_of(status);
}

// The run takes a directory it found or made as there from then on. When
// one is removed while the run goes on, a directory made below it later
// brings it back: the whole path is made again.
TEST(ExtractPrompt, ADirectoryRemovedDuringTheRunIsMadeAgainBelowIt) {
    Floppy f = make_floppy_1440();
    std::uint16_t a = add_dir(f, 0, 0, name83("A", ""));
    std::string d1 = content(50, 1), d2 = content(60, 2), d3 = content(70, 3);
    std::uint16_t c1 = add_file(f, a, 2, name83("F1", "TXT"), d1);
    std::uint16_t b = add_dir(f, a, 3, name83("B", ""));
    std::uint16_t c2 = add_file(f, b, 2, name83("F2", "TXT"), d2);
    std::uint16_t c3 = add_file(f, a, 4, name83("F3", "TXT"), d3);
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    std::string out;
    // At the question for out/A\B, out/A (made for F1) is taken away.
    int code = run_acting_at_prompt(
        {"x", "disk.dsk", "out/"}, t.path, 2,
        [&] { ASSERT_EQ(std::system(("rm -rf '" + t.file("out/A") + "'").c_str()), 0); }, out);

    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, kBanner + missing_dir_prompt("out/A") + extract_line("F1.TXT", 50, c1) +
                       missing_dir_prompt("out/A\\B") + extract_line("F2.TXT", 60, c2) +
                       extract_line("F3.TXT", 70, c3));
    EXPECT_EQ(list_tree(t.file("out")), sorted({"A/", "A/B/", "A/B/F2.TXT", "A/F3.TXT"}));
    EXPECT_EQ(read_file(t.file("out/A/F3.TXT")), d3);
}

// ---------------------------------------------------------------------------

std::string without_cr(const std::string &s) {
    std::string out;
    for (char ch : s) {
        if (ch != '\r') {
            out += ch;
        }
    }
    return out;
}

struct TtyCase {
    const char *name;
    char key;
    bool creates;
};

TEST(ExtractPromptTty, KeyIsReadUnechoedAndTheTerminalIsRestored) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    const TtyCase cases[] = {
        {"y", 'y', true},
        {"Ctrl-C", '\x03', false},
    };
    if (testing_windows_binary()) {
        GTEST_SKIP() << "the terminal modes are POSIX's; voxen.exe reads its key from the "
                        "console, which the Windows host's own tests cover";
    }
    ThreeFiles img;
    for (const TtyCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(img.f, t.file("disk.dsk"));
        TerminalRun run = run_voxen_on_terminal(
            {"e", "disk.dsk", "out/"}, t.path,
            TerminalSetup{OnTerminal::All, "", MSG_CREATE_PROMPT, c.key, {}, ""});
        ASSERT_FALSE(run.timed_out) << "output so far: " << run.out;
        ASSERT_NE(run.typed_at, std::string::npos);
        const std::string before_key = run.out.substr(0, run.typed_at);
        const std::string after_key = without_cr(run.out.substr(run.typed_at));

        EXPECT_EQ(without_cr(before_key), kBanner + without_newline(missing_dir_prompt("out")));
        EXPECT_EQ(run.lflag_while_asking & (ICANON | ECHO), 0u);
        EXPECT_EQ(run.lflag_at_end, run.lflag_at_start);
        EXPECT_NE(run.lflag_at_end & ICANON, 0u);
        EXPECT_NE(run.lflag_at_end & ECHO, 0u);
        // The key itself never shows: only the line break after the prompt.
        if (c.creates) {
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(after_key, "\n" + img.lines);
            EXPECT_EQ(list_tree(t.file("out")), sorted(img.names));
        } else {
            EXPECT_EQ(run.exit_code, 2);
            EXPECT_EQ(after_key, "\n" + extract_line("A.TXT", 100, img.first_cluster) +
                                     open_error("out/A.TXT"));
            EXPECT_EQ(list_tree(t.path), std::vector<std::string>{"disk.dsk"});
        }
    }
}

// ---------------------------------------------------------------------------

// Two questions: out/ for the root's file, out/SUB for the file below it.
struct TwoPrompts {
    Floppy f = make_floppy_1440();
    std::string root_data = content(100, 1), sub_data = content(200, 2);
    std::uint16_t root_at = 0, sub_at = 0;
    TwoPrompts() {
        root_at = add_file(f, 0, 0, name83("ROOT", "TXT"), root_data);
        std::uint16_t sub = add_dir(f, 0, 1, name83("SUB", ""));
        sub_at = add_file(f, sub, 2, name83("INSUB", "TXT"), sub_data);
    }
    std::string both_answered() const {
        return kBanner + missing_dir_prompt("out") + extract_line("ROOT.TXT", 100, root_at) +
               missing_dir_prompt("out/SUB") + extract_line("INSUB.TXT", 200, sub_at);
    }
};

struct PipeCase {
    const char *name;
    std::string input;
    bool both; // both directories created
};

// From a pipe the line ends between answers are no answers: one "y" per
// line answers one question each, as `yes` gives them.
TEST(ExtractPrompt, OneAnswerPerLineFromAPipe) {
    const PipeCase cases[] = {
        {"y and LF per line", "y\ny\n", true},
        {"y and CR LF per line", "y\r\ny\r\n", true},
        {"keys without line ends", "yyy", true},
        {"empty lines before the first answer", "\n\n\ry\ny\n", true},
        {"only line ends", "\n\r\n", false},
        {"one answer for two questions", "y\n", false},
    };
    TwoPrompts img;
    for (const PipeCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(img.f, t.file("disk.dsk"));
        RunResult r = run_voxen({"x", "disk.dsk", "out/"}, t.path, c.input);
        if (c.both) {
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out, img.both_answered());
            EXPECT_TRUE(read_file(t.file("out/SUB/INSUB.TXT")) == img.sub_data);
        } else {
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_NE(r.out.find(std::string(MSG_ERR_OPEN)), std::string::npos);
        }
    }
}

// The README's recipe, run as written.
TEST(ExtractPrompt, YesPipedIntoTheRunAnswersEveryQuestion) {
    TwoPrompts img;
    TempDir t;
    write_image(img.f, t.file("disk.dsk"));
    RunResult r = run_command(
        {"sh", "-c", std::string("yes | ") + VOXEN_BINARY + " x disk.dsk out/"}, t.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, img.both_answered());
    EXPECT_TRUE(read_file(t.file("out/ROOT.TXT")) == img.root_data);
    EXPECT_TRUE(read_file(t.file("out/SUB/INSUB.TXT")) == img.sub_data);
}

// At a terminal a user types y and Enter. The Enter was typed before the
// second question appeared and is thrown away; Enter pressed at a question
// is still no.
TEST(ExtractPromptTty, EnterAfterAnAnswerDoesNotAnswerTheNextQuestion) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    struct Case {
        const char *name;
        std::vector<std::string> keys;
        bool both;
    };
    const Case cases[] = {
        {"y Enter, then y", {"y\r", "y"}, true},
        {"y Enter, then Enter", {"y\r", "\r"}, false},
    };
    TwoPrompts img;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(img.f, t.file("disk.dsk"));
        TerminalRun run = run_voxen_on_terminal(
            {"x", "disk.dsk", "out/"}, t.path,
            TerminalSetup{OnTerminal::All, "", MSG_CREATE_PROMPT, 0, {}, ""}, c.keys);
        ASSERT_FALSE(run.timed_out) << "output so far: " << run.out;
        ASSERT_NE(run.typed_at, std::string::npos);
        const std::string after_key = without_cr(run.out.substr(run.typed_at));
        EXPECT_EQ(run.lflag_at_end, run.lflag_at_start);
        if (c.both) {
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(after_key, "\n" + extract_line("ROOT.TXT", 100, img.root_at) +
                                     missing_dir_prompt("out/SUB") +
                                     extract_line("INSUB.TXT", 200, img.sub_at));
            EXPECT_TRUE(read_file(t.file("out/SUB/INSUB.TXT")) == img.sub_data);
        } else {
            EXPECT_EQ(run.exit_code, 2);
            EXPECT_EQ(after_key, "\n" + extract_line("ROOT.TXT", 100, img.root_at) +
                                     missing_dir_prompt("out/SUB") +
                                     extract_line("INSUB.TXT", 200, img.sub_at) +
                                     open_error("out/SUB\\INSUB.TXT"));
            EXPECT_EQ(list_tree(t.file("out")), std::vector<std::string>{"ROOT.TXT"});
        }
    }
}

// ---------------------------------------------------------------------------
// Signals while the key is awaited. voxen runs with the terminal as its
// standard input and output, in a process group of its own below this one
// (so that a stop is not discarded, as it is in an orphaned group), and the
// signal comes from outside, as from kill or a closing session: typed at the
// prompt, Ctrl-C is only a byte.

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

// `stty -a` of the terminal: every setting, as a user would compare them.
std::string stty_all(const std::string &terminal) {
    RunResult r = run_command({"stty", "-a", "-F", terminal}, "/");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

bool same_settings(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

struct SignalCase {
    const char *name;
    int sig;
    bool stops;           // stopped, then continued and answered
    bool ignored = false; // ignored when voxen started (nohup): it answers on
};

TEST(ExtractPromptTty, EverySignalAtThePromptLeavesTheTerminalAsItWas) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    if (find_tool("stty").empty()) {
        GTEST_SKIP() << "no stty";
    }
    const SignalCase cases[] = {
        {"SIGINT", SIGINT, false},
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGQUIT", SIGQUIT, false},
        {"SIGTSTP", SIGTSTP, true},
        // No handler sees SIGSTOP: a shell puts its own settings back while
        // the job is stopped, and SIGCONT must bring the raw mode back.
        {"SIGSTOP", SIGSTOP, true},
        {"SIGHUP ignored from the start", SIGHUP, false, true},
    };
    ThreeFiles img;
    for (const SignalCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(img.f, t.file("disk.dsk"));
        Fd master(::posix_openpt(O_RDWR | O_NOCTTY));
        ASSERT_TRUE(master.fd >= 0 && ::grantpt(master.fd) == 0 && ::unlockpt(master.fd) == 0);
        const std::string terminal = ::ptsname(master.fd);
        Fd slave(::open(terminal.c_str(), O_RDWR | O_NOCTTY));
        termios start{};
        ASSERT_TRUE(slave.fd >= 0 && ::tcgetattr(slave.fd, &start) == 0);
        const std::string stty_start = stty_all(terminal);

        std::vector<std::string> argv_s = {VOXEN_BINARY, "e", "disk.dsk", "out/"};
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
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setpgid(0, 0);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT}) {
                ::signal(sig, SIG_DFL);
            }
            if (c.ignored) {
                ::signal(c.sig, SIG_IGN);
            }
            struct rlimit no_core {};
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::dup2(slave.fd, 0);
            ::dup2(slave.fd, 1);
            ::dup2(slave.fd, 2);
            ::close(master.fd);
            ::close(slave.fd);
            if (::chdir(t.path.c_str()) == 0) {
                ::execve(argv[0], argv.data(), envp.data());
            }
            _exit(127);
        }

        // A hang guard only: nothing here depends on how long anything takes.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto in_time = [&] { return std::chrono::steady_clock::now() < deadline; };
        std::string got;
        auto drain = [&] {
            pollfd p{master.fd, POLLIN, 0};
            while (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                ssize_t n = ::read(master.fd, buf, sizeof buf);
                if (n <= 0) {
                    break;
                }
                got.append(buf, static_cast<std::size_t>(n));
            }
        };
        auto wait_for_raw_mode = [&] {
            termios now{};
            while (in_time()) {
                drain();
                if (::tcgetattr(slave.fd, &now) == 0 && !(now.c_lflag & ICANON) &&
                    got.find(MSG_CREATE_PROMPT) != std::string::npos) {
                    return true;
                }
            }
            return false;
        };
        auto wait_for_change = [&](int &status) {
            while (in_time()) {
                pid_t done = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
                if (done == pid) {
                    return true;
                }
                drain();
            }
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        };

        ASSERT_TRUE(wait_for_raw_mode()) << "no prompt in raw mode: " << got;
        ASSERT_EQ(::kill(pid, c.sig), 0);
        int status = 0;
        if (c.ignored) {
            // Nothing happened: the key still answers.
            ASSERT_EQ(::write(master.fd, "y", 1), 1);
        }
        ASSERT_TRUE(wait_for_change(status)) << "voxen neither ended nor stopped";
        if (c.sig == SIGSTOP) {
            ASSERT_EQ(::tcsetattr(slave.fd, TCSANOW, &start), 0);
        }
        termios after{};
        ASSERT_EQ(::tcgetattr(slave.fd, &after), 0);
        EXPECT_TRUE(same_settings(after, start));
        EXPECT_EQ(stty_all(terminal), stty_start);

        if (c.ignored) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(list_tree(t.file("out")), sorted(img.names));
            continue;
        }
        if (!c.stops) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.sig);
            EXPECT_EQ(list_tree(t.path), std::vector<std::string>{"disk.dsk"});
            continue;
        }
        ASSERT_TRUE(WIFSTOPPED(status));
        EXPECT_EQ(WSTOPSIG(status), c.sig);
        // Continued, it asks on in raw mode, and the key still counts.
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        ASSERT_TRUE(wait_for_raw_mode()) << "not back in raw mode after SIGCONT";
        ASSERT_EQ(::write(master.fd, "y", 1), 1);
        ASSERT_TRUE(wait_for_change(status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        termios end{};
        ASSERT_EQ(::tcgetattr(slave.fd, &end), 0);
        EXPECT_TRUE(same_settings(end, start));
        EXPECT_EQ(stty_all(terminal), stty_start);
        EXPECT_EQ(list_tree(t.file("out")), sorted(img.names));
    }
}

} // namespace
