// Failures are failures: standard output that cannot be written ends the run
// with exit status 11 and one line on standard error, a closed pipe ends it
// by SIGPIPE, standard descriptors closed at start never become the image,
// the end of input at the question is a no that says so, and the question
// reaches the terminal when standard output goes elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include "containers.h"
#include "extract_support.h"
#include "mtools_image.h"
#include "platform/host_messages.h"

using namespace extract_support;

namespace {

const std::string kReadme = "read me\r\n";
const std::string kNote = "a note\r\n";
const std::vector<std::string> kTree = {"out/", "out/README.TXT", "out/SUB/", "out/SUB/NOTE.TXT"};

void write_disk(const std::string &path) {
    make_tool_image(path, {"SUB"}, {{"README.TXT", kReadme}, {"SUB/NOTE.TXT", kNote}});
}

class Failures : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testing_windows_binary()) {
            GTEST_SKIP() << "POSIX descriptors, signals, /dev/full and pseudo-terminals";
        }
        if (!have_fat_tools()) {
            GTEST_SKIP() << "mkfs.fat or mtools is not installed";
        }
        write_disk(t.file("disk.dsk"));
    }

    // The program under test with `args`, its streams as `redirections`
    // (sh syntax) say.
    RunResult run_shell(const std::string &args, const std::string &redirections,
                        const std::string &stdin_bytes = "") {
        return run_command({"sh", "-c", voxen_shell_command() + " " + args + " " + redirections},
                           t.path, {"LC_ALL=C", "TZ=UTC"}, stdin_bytes);
    }

    TempDir t;
};

// Each way standard output can fail, for a listing and for an extraction:
// exit 11, the one line on standard error, and an extraction's files all
// written (the console is checked at its flushes and at exit).
TEST_F(Failures, StandardOutputThatCannotBeWrittenEndsWithElevenOnStandardError) {
    struct Case {
        const char *name;
        std::string args;
        std::string redirections;
        bool extracts;
    };
    const Case cases[] = {
        {"full disk, listing", "l disk.dsk", "> /dev/full", false},
        {"closed, listing", "l disk.dsk", ">&-", false},
        {"closed, usage text", "", ">&-", false},
        {"full disk, --help", "--help", "> /dev/full", false},
        {"full disk, --version", "--version", "> /dev/full", false},
        {"full disk, extraction", "x disk.dsk out/ --yes", "> /dev/full", true},
        {"closed, extraction", "x disk.dsk out/ --yes", ">&-", true},
        {"full disk, standard error closed", "l disk.dsk", "> /dev/full 2>&-", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(t.file("out"));
        RunResult r = run_shell(c.args, c.redirections);
        EXPECT_EQ(r.exit_code, 11);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.redirections.find("2>&-") != std::string::npos ? "" : MSG_ERR_STDOUT);
        std::vector<std::string> tree = {"disk.dsk"};
        if (c.extracts) {
            tree.insert(tree.end(), kTree.begin(), kTree.end());
        }
        EXPECT_EQ(list_tree(t.path), sorted(tree));
    }
}

// A reader that has gone: the run ends by SIGPIPE and says nothing, also
// when the parent left the signal ignored.
TEST_F(Failures, ClosedPipeEndsTheRunBySigpipeQuietly) {
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored by the parent" : "SIGPIPE as it comes");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]); // no reader, from the start
        std::string err_path = t.file("err.txt");
        std::vector<std::string> argv = voxen_command();
        argv.insert(argv.end(), {"l", "disk.dsk"});
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fds[1], 1);
            ::dup2(err, 2);
            if (::chdir(t.path.c_str()) != 0) {
                _exit(126);
            }
            ::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
            std::vector<char *> c_argv;
            for (std::string &word : argv) {
                c_argv.push_back(word.data());
            }
            c_argv.push_back(nullptr);
            ::execv(find_tool(argv[0]).empty() ? argv[0].c_str() : find_tool(argv[0]).c_str(),
                    c_argv.data());
            _exit(127);
        }
        ::close(fds[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGPIPE);
        EXPECT_EQ(read_file(err_path), "");
    }
}

// --yes in a pipefail script: voxen's own status is 0. `yes | voxen ...`
// fails such a script because `yes` itself dies of SIGPIPE (141) once voxen
// has ended without reading all it wrote: the recipe is --yes without yes.
TEST_F(Failures, YesInAPipefailScript) {
    const std::string voxen = voxen_shell_command();
    RunResult alone = run_command(
        {"bash", "-o", "pipefail", "-c", voxen + " x disk.dsk out/ --yes | cat > log.txt"}, t.path,
        {"LC_ALL=C", "TZ=UTC"});
    EXPECT_EQ(alone.exit_code, 0) << alone.err;
    EXPECT_EQ(read_file(t.file("log.txt")), kBanner + missing_dir_prompt("out/SUB") +
                                                extract_line("NOTE.TXT", 8, 4) +
                                                extract_line("README.TXT", 9, 3));
    std::filesystem::remove_all(t.file("out"));
    RunResult piped =
        run_command({"bash", "-o", "pipefail", "-c",
                     "yes | " + voxen + " x disk.dsk out/ > log.txt; echo ${PIPESTATUS[@]}"},
                    t.path, {"LC_ALL=C", "TZ=UTC"});
    EXPECT_EQ(piped.out, "141 0\n");
    EXPECT_EQ(list_tree(t.path), sorted({"disk.dsk", "log.txt", "out/", "out/README.TXT",
                                         "out/SUB/", "out/SUB/NOTE.TXT"}));
}

// Standard input closed at start: the image is never descriptor 0, so the
// question reads the end of input (a no), not the image's first byte. The
// D88's disk name begins with "y".
TEST_F(Failures, ClosedStandardInputIsTheEndOfInput) {
    std::string raw = read_file(t.file("disk.dsk"));
    ContainerOptions options;
    options.label = "yes please";
    write_file(t.file("disk.d88"), to_d88(std::vector<uint8_t>(raw.begin(), raw.end()),
                                          DiskShape{512, 18, 2, 80}, options));
    for (const char *image : {"disk.d88", "disk.dsk"}) {
        SCOPED_TRACE(image);
        RunResult r = run_shell(std::string("e ") + image + " out/", "<&-");
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, kBanner + missing_dir_prompt_at_end("out") +
                             extract_line("NOTE.TXT", 8, 4) + open_error("out/NOTE.TXT"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_tree(t.path), sorted({"disk.d88", "disk.dsk"}));
    }
}

// Standard output to a file, the answer from the terminal: the question is
// shown on the terminal (standard error) as well as written to the file,
// and the key typed there answers it.
TEST_F(Failures, QuestionReachesTheTerminalWhenStandardOutputIsAFile) {
    struct Case {
        const char *name;
        char key;
        bool creates;
    };
    for (const Case &c : {Case{"yes", 'y', true}, Case{"no", 'n', false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(t.file("out"));
        TerminalSetup setup;
        setup.streams = OnTerminal::All;
        setup.prompt = MSG_CREATE_PROMPT;
        setup.key = c.key;
        setup.stdout_path = t.file("log.txt");
        TerminalRun r = run_voxen_on_terminal({"e", "disk.dsk", "out/"}, t.path, setup);
        ASSERT_FALSE(r.timed_out) << r.out;
        const std::string question =
            std::string(MSG_OUTPUT_DIR_MISSING) + "[out]\r\n" + MSG_CREATE_PROMPT + "\r\n";
        EXPECT_EQ(r.out, question);
        std::string log = read_file(t.file("log.txt"));
        if (c.creates) {
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(log, kBanner + missing_dir_prompt("out") + extract_line("NOTE.TXT", 8, 4) +
                               extract_line("README.TXT", 9, 3));
            EXPECT_EQ(read_file(t.file("out/NOTE.TXT")), kNote);
        } else {
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(log, kBanner + missing_dir_prompt("out") + extract_line("NOTE.TXT", 8, 4) +
                               open_error("out/NOTE.TXT"));
        }
    }
}

} // namespace
