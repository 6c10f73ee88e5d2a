// The question asked when the output directory is missing: answered through
// a pipe (one byte, or the end of input), and once through a real terminal,
// where the key must arrive unechoed and without Enter, Ctrl-C must be a key
// like any other, and the terminal must be left as it was found.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

// Builds the image and the output expected from it in one pass, so the tests can compare whole
// runs exactly. Each case writes the same image into its own temporary directory.
struct ThreeFiles {
    Floppy f = make_floppy_1440();
    std::string lines;
    // Kept apart from `lines` because a refused directory ends the run at A.TXT, and that file's
    // line then has to be rebuilt on its own.
    std::uint16_t first_cluster = 0;
    std::vector<std::string> names = {"A.TXT", "B.TXT", "C.TXT"};

    ThreeFiles() {
        for (int i = 0; i < 3; ++i) {
            std::string base(1, static_cast<char>('A' + i));
            // The sizes come out as 100, 101 and 102 bytes. The refusal branches below spell out
            // A.TXT's 100, so the two must change together.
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
    // Everything the program can read from the pipe; an empty string means it meets the end of
    // input at once.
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
        // With `out_exists` false both levels are missing, so a single "y" has to create out/ as
        // well as out/sub/.
        RunResult r = run_voxen({"e", "disk.dsk", "out/sub/"}, t.path, c.input);

        std::vector<std::string> tree = {"disk.dsk"};
        // After "n" an out/ that was there beforehand stays, still empty; one that was missing
        // must not appear.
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
            EXPECT_EQ(r.exit_code, 2);
            // The line for A.TXT comes out before its open fails, and the run ends there: no lines
            // for B.TXT or C.TXT and no summary.
            EXPECT_EQ(r.out, kBanner + missing_dir_prompt("out/sub") +
                                 extract_line("A.TXT", 100, img.first_cluster) +
                                 open_error("out/sub/A.TXT"));
        }
        EXPECT_EQ(list_tree(t.path), sorted(tree));
    }
}

// ---------------------------------------------------------------------------

std::string without_cr(const std::string &s) {
    // A terminal's output processing normally turns "\n" into "\r\n", while the expected strings
    // hold plain "\n".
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
    const TtyCase cases[] = {
        {"y", 'y', true},
        {"Ctrl-C", '\x03', false},
    };
    ThreeFiles img;
    for (const TtyCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        write_image(img.f, t.file("disk.dsk"));
        TerminalRun run =
            run_voxen_on_terminal({"e", "disk.dsk", "out/"}, t.path,
                                  TerminalSetup{OnTerminal::All, "", MSG_CREATE_PROMPT, c.key, {}});
        ASSERT_FALSE(run.timed_out) << "output so far: " << run.out;
        // Has to stop the test here, since `substr` below throws when its start is `npos`.
        ASSERT_NE(run.typed_at, std::string::npos);
        const std::string before_key = run.out.substr(0, run.typed_at);
        // `typed_at` counts bytes of the raw output, so the cut comes first and the carriage
        // returns go afterwards.
        const std::string after_key = without_cr(run.out.substr(run.typed_at));

        // The line break that ends the prompt is printed only once the key has arrived, so it is
        // missing here and opens `after_key` instead.
        EXPECT_EQ(without_cr(before_key), kBanner + without_newline(missing_dir_prompt("out")));
        EXPECT_EQ(run.lflag_while_asking & (ICANON | ECHO), 0u);
        EXPECT_EQ(run.lflag_at_end, run.lflag_at_start);
        // Equal flags alone would also pass on a terminal that began without line mode or echo;
        // these two checks rule that out.
        EXPECT_NE(run.lflag_at_end & ICANON, 0u);
        EXPECT_NE(run.lflag_at_end & ECHO, 0u);
        // The key itself never shows: only the line break after the prompt.
        if (c.creates) {
            EXPECT_EQ(run.exit_code, 0);
            EXPECT_EQ(after_key, "\n" + img.lines);
            EXPECT_EQ(list_tree(t.file("out")), sorted(img.names));
        } else {
            // For Ctrl-C this also shows that no signal ended the program: it took the byte as a
            // refusal and went on to report the failed open.
            EXPECT_EQ(run.exit_code, 2);
            EXPECT_EQ(after_key, "\n" + extract_line("A.TXT", 100, img.first_cluster) +
                                     open_error("out/A.TXT"));
            EXPECT_EQ(list_tree(t.path), std::vector<std::string>{"disk.dsk"});
        }
    }
}

} // namespace
