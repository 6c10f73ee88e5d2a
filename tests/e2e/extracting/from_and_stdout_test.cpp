// --from=DIR (a run that starts at an image directory) and --stdout (the one
// matching file's bytes on standard output, every message on standard
// error), run on an image made by mkfs.fat and mtools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "extract_support.h"
#include "mtools_image.h"

using namespace extract_support;

namespace {

// Runs the voxen command on a small FAT image built afresh for each test and compares output, exit
// code and the files left in the directory with exact expectations. Two tables of cases drive two
// parameterised tests, one for --from and one for --stdout; separate tests cover the root as a
// start, binary content and a standard output that cannot be used. The contents below and the
// layout made from them are shared, so sizes and cluster numbers in the expected rows depend on
// both. Without the tools that make the image, the tests skip.
const std::string kReadme = "read me\r\n";
const std::string kDeep = "deep down\r\n";
const std::string kLong = "a long name\r\n";
const std::string kRoot = "at the root\r\n";

// DOCS (cluster 2) holding SUB (3) and README.TXT (5); SUB holding DEEP.TXT
// (6); "My Files" (MYFILE~1, 4) holding "long name.txt" (LONGNA~1.TXT, 7);
// ROOT.TXT (8) in the root.
void write_disk(const std::string &path) {
    // The expected cluster numbers follow the order of these lists: three directories take 2 to 4,
    // four files 5 to 8. Adding or moving an entry shifts the numbers in the rows below.
    make_tool_image(path, {"DOCS", "DOCS/SUB", "My Files"},
                    {{"DOCS/README.TXT", kReadme},
                     {"DOCS/SUB/DEEP.TXT", kDeep},
                     {"My Files/long name.txt", kLong},
                     {"ROOT.TXT", kRoot}});
}

std::string row(const std::string &marker, const std::string &name, const std::string &size,
                const std::string &attributes, unsigned cluster) {
    char line[96];
    // The date and time are constants, so only entries with that stamp can be described; a row is
    // 62 characters with the longest 8.3 name, well inside the buffer.
    std::snprintf(line, sizeof line, "%s %-12s %9s  01-02-03  04:05:06   %s   %04X\n",
                  marker.c_str(), name.c_str(), size.c_str(), attributes.c_str(), cluster);
    return line;
}

const char *kDir = "_ _ _ _";
const char *kFile = "_ _ _ A";

// The directory is repeated as it was typed, without changing case or separators.
std::string not_found(const std::string &dir) {
    return std::string(MSG_ERR_FROM_NOT_FOUND) + "[ " + dir + " ]\n";
}

struct FromCase {
    const char *name;
    std::vector<std::string> args;
    std::string out; // after the banner
    int exit_code;
    // Directories end in a slash. Left empty, the run must have written nothing, as for listings
    // and refused starts.
    std::vector<std::string> left = {}; // besides the image
};

// gtest finds this overload through the type's namespace and prints the case's name instead of its
// raw bytes.
void PrintTo(const FromCase &c, std::ostream *os) {
    *os << c.name;
}

// A start that cannot be resolved ends with 2. With x, DEEP.TXT is the first file reached, so the
// prompt names out/SUB and out/ appears along with it; with e the same file goes straight into
// out.
std::vector<FromCase> from_cases() {
    // SUB's contents follow its row before README.TXT does. The plus marks an entry one level
    // below the start, so DEEP.TXT carries it here but not when SUB itself is the start.
    const std::string docs = row(" ", "SUB", "<DIR>", kDir, 3) +
                             row("+", "DEEP.TXT", "11", kFile, 6) +
                             row(" ", "README.TXT", "9", kFile, 5);
    const std::string sub = row(" ", "DEEP.TXT", "11", kFile, 6);
    // The label row of the short-name case is a long-name slot read as an ordinary entry. Its
    // first bytes are 0x41 and 'l', shown as "Al". The '.' of "long name.txt" lies in the time
    // field: 0x002E is minute 1, second 28. The 't' after it lies in the date field: 0x0074 is
    // year 80, month 3, day 20.
    return {
        {"ListsTheDirectoryAsTheFirstLevel", {"l", "disk.dsk", "--from=DOCS"}, docs, 0},
        {"LowerCaseAndBackslashes", {"l", "disk.dsk", "--from=docs\\sub"}, sub, 0},
        {"LeadingAndTrailingSeparators", {"l", "disk.dsk", "--from=/DOCS/SUB/"}, sub, 0},
        {"DotComponentsStay", {"l", "disk.dsk", "--from=./DOCS/./SUB"}, sub, 0},
        {"ShortNameOfALongNamedDirectory",
         {"l", "disk.dsk", "--from=MYFILE~1"},
         // The long name's slot, as DOS shows it.
         "  Al             <LABEL>  80-03-20  00:01:28   R H S _   0000\n" +
             row(" ", "LONGNA~1.TXT", "13", kFile, 7),
         0},
        {"LongNameWithN",
         {"l", "disk.dsk", "--from=my files", "/n"},
         "  LONGNA~1.TXT        13  01-02-03  04:05:06   _ _ _ A   0007  long name.txt\n",
         0},
        {"LongNameWithoutN", {"l", "disk.dsk", "--from=My Files"}, not_found("My Files"), 2},
        {"NoSuchDirectory", {"l", "disk.dsk", "--from=DOCS/NOPE"}, not_found("DOCS/NOPE"), 2},
        {"AFileIsNoDirectory",
         {"l", "disk.dsk", "--from=DOCS/README.TXT"},
         not_found("DOCS/README.TXT"),
         2},
        {"NoWayUp", {"l", "disk.dsk", "--from=DOCS/.."}, not_found("DOCS/.."), 2},
        {"ExtractionInAMissingDirectoryWritesNothing",
         {"x", "disk.dsk", "out/", "--from=NOPE", "--yes"},
         not_found("NOPE"),
         2},
        {"TreeBelowTheDirectory",
         {"x", "disk.dsk", "out/", "--from=DOCS", "--yes"},
         missing_dir_prompt("out/SUB") + extract_line("DEEP.TXT", 11, 6) +
             extract_line("README.TXT", 9, 5),
         0,
         {"out/", "out/README.TXT", "out/SUB/", "out/SUB/DEEP.TXT"}},
        {"FlatFromTheDirectory",
         {"e", "disk.dsk", "out/", "--from=DOCS", "--yes"},
         missing_dir_prompt("out") + extract_line("DEEP.TXT", 11, 6) +
             extract_line("README.TXT", 9, 5),
         0,
         {"out/", "out/DEEP.TXT", "out/README.TXT"}},
        {"PatternInsideTheDirectory",
         {"e", "disk.dsk", "out/R*.*", "--from=/DOCS", "--yes"},
         missing_dir_prompt("out") + extract_line("README.TXT", 9, 5),
         0,
         {"out/", "out/README.TXT"}},
    };
}

class From : public ::testing::TestWithParam<FromCase> {};

TEST_P(From, StartsThere) {
    const FromCase &c = GetParam();
    if (!have_fat_tools()) {
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    }
    TempDir t;
    write_disk(t.file("disk.dsk"));
    RunResult r = run_voxen(c.args, t.path);
    // Error messages are expected here too: without --stdout they go to standard output, and
    // standard error stays empty.
    EXPECT_EQ(r.out, kBanner + c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, "");
    // The image is added to the expected files, and the whole tree is compared, so a stray file
    // fails the case as much as a missing one.
    std::vector<std::string> tree = c.left;
    tree.push_back("disk.dsk");
    EXPECT_EQ(list_tree(t.path), sorted(tree));
    for (const std::string &file : c.left) {
        if (file == "out/README.TXT") {
            EXPECT_EQ(read_file(t.file(file)), kReadme);
        }
        // A substring search covers both out/DEEP.TXT and out/SUB/DEEP.TXT.
        if (file.find("DEEP.TXT") != std::string::npos) {
            EXPECT_EQ(read_file(t.file(file)), kDeep);
        }
    }
}

// gtest needs the generated names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Options, From, ::testing::ValuesIn(from_cases()), case_name<FromCase>);

// The root as the start is the whole disk, as without --from.
TEST(FromRoot, IsTheWholeDisk) {
    if (!have_fat_tools()) {
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    }
    TempDir t;
    write_disk(t.file("disk.dsk"));
    RunResult whole = run_voxen({"l", "disk.dsk", "/n"}, t.path);
    ASSERT_EQ(whole.exit_code, 0);
    // Guards the comparison below: two equally empty or shallow listings would otherwise pass.
    ASSERT_NE(whole.out.find("+ DEEP.TXT"), std::string::npos);
    // A slash, a single backslash and nothing at all after the equals sign.
    for (const char *root : {"--from=/", "--from=\\", "--from="}) {
        SCOPED_TRACE(root);
        RunResult r = run_voxen({"l", "disk.dsk", root, "/n"}, t.path);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, whole.out);
    }
}

// ---------------------------------------------------------------------------

struct StdoutCase {
    const char *name;
    std::vector<std::string> args;
    // The complete output, with no banner before it; empty whenever the run is refused.
    std::string out;
    std::string err; // after the banner
    // 0 when one file was sent, 2 when the pattern fits none or several, 1 when the command itself
    // does not allow --stdout.
    int exit_code;
};

void PrintTo(const StdoutCase &c, std::ostream *os) {
    *os << c.name;
}

// For "*.TXT" and 4 the text ends in "[ *.TXT ]  count = 4".
std::string choice(const char *message, const std::string &pattern, unsigned count) {
    return std::string(message) + "[ " + pattern + " ]  count = " + std::to_string(count) + "\n";
}

std::vector<StdoutCase> stdout_cases() {
    const std::string usage = MSG_USAGE;
    // "*.TXT" fits README.TXT, DEEP.TXT, LONGNA~1.TXT and ROOT.TXT, hence 4. With no pattern "*.*"
    // is reported, and below DOCS it counts the two files but not the directory SUB.
    return {
        {"OneFileByName", {"e", "disk.dsk", "DEEP.TXT", "--stdout"}, kDeep, "", 0},
        {"OneFileByPattern", {"e", "--stdout", "disk.dsk", "RO*.TXT"}, kRoot, "", 0},
        {"LongNamesChangeNothing",
         {"e", "disk.dsk", "LONGNA~1.TXT", "--stdout", "/n"},
         kLong,
         "",
         0},
        {"OneFileBelowFrom", {"e", "disk.dsk", "*.*", "--from=DOCS/SUB", "--stdout"}, kDeep, "", 0},
        {"SeveralFiles",
         {"e", "disk.dsk", "*.TXT", "--stdout"},
         "",
         choice(MSG_ERR_STDOUT_MANY, "*.TXT", 4),
         2},
        {"SeveralBelowFrom",
         {"e", "disk.dsk", "--from=DOCS", "--stdout"},
         "",
         choice(MSG_ERR_STDOUT_MANY, "*.*", 2),
         2},
        {"NoFile",
         {"e", "disk.dsk", "NONE.TXT", "--stdout"},
         "",
         choice(MSG_ERR_STDOUT_NO_MATCH, "NONE.TXT", 0),
         2},
        {"NotWithList", {"l", "disk.dsk", "--stdout"}, "", MSG_ERR_STDOUT_NEEDS_E + usage, 1},
        {"NotWithTree",
         {"x", "disk.dsk", "out/", "--stdout"},
         "",
         MSG_ERR_STDOUT_NEEDS_E + usage,
         1},
    };
}

class Stdout : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(Stdout, OnlyTheFileOnStandardOutput) {
    const StdoutCase &c = GetParam();
    if (!have_fat_tools()) {
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    }
    TempDir t;
    write_disk(t.file("disk.dsk"));
    RunResult r = run_voxen(c.args, t.path);
    EXPECT_EQ(r.out, c.out);
    // The banner moves to standard error, so that a redirected file holds nothing but the content.
    EXPECT_EQ(r.err, kBanner + c.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Holds for successful runs as well: the file is sent, not also written, and the refused x
    // leaves no out/ behind.
    EXPECT_EQ(list_tree(t.path), std::vector<std::string>{"disk.dsk"});
}

INSTANTIATE_TEST_SUITE_P(Options, Stdout, ::testing::ValuesIn(stdout_cases()),
                         case_name<StdoutCase>);

// Every byte value, line ends and 0x1A included, as the image holds them.
TEST(StdoutBytes, ABinaryFileArrivesExactly) {
    if (!have_fat_tools()) {
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    }
    std::string bytes;
    // Makes 300 * 256 = 76800 bytes. Each round starts one value later, so 0x1A sits at offset 26
    // in round 0 and 25 in round 1, and a lost or repeated 256-byte block would show.
    for (int round = 0; round < 300; ++round) {
        for (int b = 0; b < 256; ++b) {
            bytes.push_back(static_cast<char>((b + round) & 0xFF));
        }
    }
    TempDir t;
    make_tool_image(t.file("disk.dsk"), {}, {{"DATA.BIN", bytes}});
    RunResult r = run_voxen({"e", "disk.dsk", "DATA.BIN", "--stdout"}, t.path);
    EXPECT_EQ(r.exit_code, 0);
    // Compared inside EXPECT_TRUE so that a failure prints the size rather than both binary
    // strings.
    EXPECT_TRUE(r.out == bytes) << r.out.size() << " bytes";
    EXPECT_EQ(r.err, kBanner);
}

// Standard output that fails, and standard output that is a terminal.
TEST(StdoutBytes, FailuresOfStandardOutput) {
    if (!have_fat_tools() || testing_windows_binary()) {
        GTEST_SKIP() << "mkfs.fat or mtools is not installed, or a Windows binary";
    }
    TempDir t;
    write_disk(t.file("disk.dsk"));
    // The shell redirects standard output alone to /dev/full, where writes fail for lack of space;
    // standard error is still captured.
    RunResult full = run_command(
        {"sh", "-c", voxen_shell_command() + " e disk.dsk DEEP.TXT --stdout > /dev/full"}, t.path,
        {"LC_ALL=C", "TZ=UTC"});
    EXPECT_EQ(full.exit_code, 11);
    EXPECT_EQ(full.err, kBanner + MSG_ERR_STDOUT_STREAM);

    // Here the messages are read from the terminal's output. The exact comparison also shows that
    // none of the file's content reached it.
    TerminalRun tty =
        run_voxen_on_terminal({"e", "disk.dsk", "DEEP.TXT", "--stdout"}, t.path, TerminalSetup{});
    EXPECT_EQ(tty.exit_code, 1);
    EXPECT_EQ(tty.out, kBanner + MSG_ERR_STDOUT_TERMINAL + MSG_USAGE);
    EXPECT_EQ(list_tree(t.path), std::vector<std::string>{"disk.dsk"});
}

} // namespace
