// The command line's conventions: --help, --version, "--", the long options
// and their refusals, which file an image path opens, and /y (--yes), run on
// images made by mkfs.fat and mtools.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "extract_support.h"
#include "mtools_image.h"

using namespace extract_support;

namespace {

const std::string kUsage = MSG_USAGE;
// The byte counts are part of the expected output: kReadme is 9 bytes and kNote 8 with their CRLF,
// and those numbers recur in kRows and in the extract_line calls. A change of text here needs all
// of them changed.
const std::string kReadme = "read me\r\n";
const std::string kNote = "a note\r\n";

// SUB (cluster 2) holding NOTE.TXT (4), and README.TXT (3), in the root.
void write_disk(const std::string &path) {
    make_tool_image(path, {"SUB"}, {{"README.TXT", kReadme}, {"SUB/NOTE.TXT", kNote}});
}

// Rows come in walking order, not cluster order: SUB, then its NOTE.TXT marked "+", then
// README.TXT. The last column is the first cluster, so it depends on how write_disk fills the
// image.
const std::string kRows = "  SUB              <DIR>  01-02-03  04:05:06   _ _ _ _   0002\n"
                          "+ NOTE.TXT             8  01-02-03  04:05:06   _ _ _ A   0004\n"
                          "  README.TXT           9  01-02-03  04:05:06   _ _ _ A   0003\n";

// The argument is shown whole, value included: for "--yes=no" the line ends in "[ --yes=no ]", and
// the usage text follows it.
std::string refused(const char *message, const std::string &argument) {
    return kBanner + message + "[ " + argument + " ]\n" + kUsage;
}

// One run of the program and everything it may show or leave behind. Members are filled by
// position, so their order matters to the table; a case that creates nothing omits the last one.
struct OptionCase {
    const char *name;
    std::vector<std::string> args;
    // Where the image is written below the working directory ("" for none).
    std::string image_at;
    // Compared exactly with standard output, so a case spells out the banner wherever one is
    // printed.
    std::string out;
    int exit_code;
    // Everything the working directory holds afterwards, besides the image.
    std::vector<std::string> left = {};
};

// googletest finds this by argument-dependent lookup; without it a failure would print the struct
// as raw bytes.
void PrintTo(const OptionCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<OptionCase> option_cases() {
    // No banner comes before the version line, unlike the other outcomes in the table.
    const std::string version = std::string("voxen ") + VOXEN_VERSION + "\n";
    // NOTE.TXT comes first because SUB is walked before README.TXT. Both e and x print these same
    // lines, since only the bare file name is shown.
    const std::string extracted = extract_line("NOTE.TXT", 8, 4) + extract_line("README.TXT", 9, 3);
    // With e both files land directly in out/, with no SUB/ below it; x keeps the directory, as
    // YesInATree expects. Directories carry a trailing slash, the form list_tree is compared in.
    const std::vector<std::string> out_tree = {"out/", "out/NOTE.TXT", "out/README.TXT"};
    return {
        // --version and --help end the run at once, wherever they stand.
        {"Version", {"--version"}, "disk.dsk", version, 0},
        {"VersionAfterCommand", {"l", "disk.dsk", "--version"}, "disk.dsk", version, 0},
        {"VersionBeforeAnUnknownOption", {"--version", "--bogus"}, "", version, 0},
        {"VersionAfterAnUnknownOption",
         {"--bogus", "--version"},
         "",
         refused(MSG_ERR_UNKNOWN_OPTION, "--bogus"),
         1},

        // Long options refused by name, with the usage text.
        {"UnknownLongOption",
         {"l", "disk.dsk", "--bogus"},
         "disk.dsk",
         refused(MSG_ERR_UNKNOWN_OPTION, "--bogus"),
         1},
        {"UnknownLongOptionAlone", {"--bogus"}, "", refused(MSG_ERR_UNKNOWN_OPTION, "--bogus"), 1},
        {"PrefixOfAnOptionIsUnknown",
         {"l", "disk.dsk", "--ver"},
         "disk.dsk",
         refused(MSG_ERR_UNKNOWN_OPTION, "--ver"),
         1},
        {"LongOptionsAreCaseSensitive",
         {"l", "disk.dsk", "--YES"},
         "disk.dsk",
         refused(MSG_ERR_UNKNOWN_OPTION, "--YES"),
         1},
        {"FlagGivenAValue",
         {"e", "disk.dsk", "out/", "--yes=no"},
         "disk.dsk",
         refused(MSG_ERR_OPTION_TAKES_NO_VALUE, "--yes=no"),
         1},
        {"HelpGivenAValue",
         {"--help=all"},
         "",
         refused(MSG_ERR_OPTION_TAKES_NO_VALUE, "--help=all"),
         1},
        {"LongOptionsAloneAreNoCommand", {"--yes"}, "", kBanner + kUsage, 1},
        // A single dash is still an option letter.
        {"SingleDashLetterUnknown", {"l", "disk.dsk", "-q"}, "disk.dsk", kBanner + kUsage, 1},

        // "--" ends the options: what follows is a path, whatever it begins with.
        {"DashImageAfterDashDash", {"l", "--", "-d.dsk"}, "-d.dsk", kBanner + kRows, 0},
        {"DashImageAloneAfterDashDash", {"--", "-d.dsk"}, "-d.dsk", kBanner + kRows, 0},
        {"LongOptionAfterDashDashIsAPath", {"l", "--", "--help"}, "--help", kBanner + kRows, 0},
        {"SlashImageAfterDashDash",
         {"l", "--", "/e"},
         "disk.dsk",
         kBanner + open_error("/e.dsk"),
         2},
        {"OptionsBeforeDashDashStillCount",
         {"l", "/w", "--", "disk.dsk"},
         "disk.dsk",
         kBanner + " <SUB         > + NOTE.TXT        README.TXT    ",
         0},
        {"DashDashTwiceTheSecondIsAPath",
         {"l", "--", "disk.dsk", "--"},
         "disk.dsk",
         kBanner + kRows,
         0},
        {"ThirdPathAfterDashDash",
         {"l", "--", "disk.dsk", "a", "b"},
         "disk.dsk",
         kBanner + kUsage,
         1},
        {"DashDestinationAfterDashDash",
         {"e", "--yes", "disk.dsk", "--", "-o/"},
         "disk.dsk",
         kBanner + missing_dir_prompt("-o") + extracted,
         0,
         {"-o/", "-o/NOTE.TXT", "-o/README.TXT"}},

        // Which file an image path opens: ".dsk" is added only to a path that
        // names nothing as typed.
        {"TypedPathThatExistsOpensAsIs", {"l", "disk"}, "disk", kBanner + kRows, 0},
        {"LoneTypedPathThatExists", {"disk"}, "disk", kBanner + kRows, 0},
        {"TypedPathInADirectory", {"l", "in/image"}, "in/image", kBanner + kRows, 0},
        {"MissingPathGetsTheExtension", {"l", "disk"}, "disk.dsk", kBanner + kRows, 0},
        {"NeitherExists", {"l", "disk"}, "", kBanner + open_error("disk.dsk"), 2},
        {"ADirectoryIsOpenedAsTyped", {"l", "in"}, "in/disk.dsk", kBanner + open_error("in"), 2},
        {"DiskSuffixOfAPathThatExists", {"l", "disk#1"}, "disk", kBanner + kRows, 0},

        // /y and --yes answer the create-directory question; standard input
        // is at its end, which is a no.
        {"YesLetter",
         {"e", "disk.dsk", "out/", "/y"},
         "disk.dsk",
         kBanner + missing_dir_prompt("out") + extracted,
         0,
         out_tree},
        {"YesLetterUpperCaseDash",
         {"e", "-Y", "disk.dsk", "out/"},
         "disk.dsk",
         kBanner + missing_dir_prompt("out") + extracted,
         0,
         out_tree},
        {"YesLong",
         {"--yes", "e", "disk.dsk", "out/"},
         "disk.dsk",
         kBanner + missing_dir_prompt("out") + extracted,
         0,
         out_tree},
        {"YesInATree",
         {"x", "disk.dsk", "a/b/", "--yes"},
         "disk.dsk",
         kBanner + missing_dir_prompt("a/b/SUB") + extract_line("NOTE.TXT", 8, 4) +
             extract_line("README.TXT", 9, 3),
         0,
         {"a/", "a/b/", "a/b/README.TXT", "a/b/SUB/", "a/b/SUB/NOTE.TXT"}},
        {"WithoutYesEndOfInputCreatesNothing",
         {"e", "disk.dsk", "out/"},
         "disk.dsk",
         kBanner + missing_dir_prompt_at_end("out") + extract_line("NOTE.TXT", 8, 4) +
             open_error("out/NOTE.TXT"),
         2},
        {"YesInAListingChangesNothing", {"l", "disk.dsk", "--yes"}, "disk.dsk", kBanner + kRows, 0},
    };
}

class CommandLineOptions : public ::testing::TestWithParam<OptionCase> {};

// Each case runs in its own temporary directory, so relative image paths and created directories
// can't meet those of another case. Output, exit code and the resulting tree are all checked, even
// for refused runs, which must leave the tree as it was.
TEST_P(CommandLineOptions, RunsExactly) {
    const OptionCase &c = GetParam();
    if (!have_fat_tools()) {
        GTEST_SKIP() << "mkfs.fat or mtools is not installed";
    }
    TempDir t;
    std::set<std::string> before;
    if (!c.image_at.empty()) {
        // Keeps the slash: "in/image" gives "in/". For "disk.dsk" rfind returns npos, and adding 1
        // wraps to 0, so the parent is empty and no directory is made.
        std::string parent = c.image_at.substr(0, c.image_at.rfind('/') + 1);
        if (!parent.empty()) {
            make_dir(t.file(parent));
        }
        write_disk(t.file(c.image_at));
    }
    // Taken after the image is written and before the run, so the image and its parent directory
    // count as expected without each case listing them.
    std::vector<std::string> tree_before = list_tree(t.path);
    RunResult r = run_voxen(c.args, t.path);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = tree_before;
    expected.insert(expected.end(), c.left.begin(), c.left.end());
    // The additions were appended at the end, so the list must be sorted again before it can
    // match. For YesLetter it is disk.dsk plus the three entries of out_tree.
    EXPECT_EQ(list_tree(t.path), sorted(expected));
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineOptions, ::testing::ValuesIn(option_cases()),
                         case_name<OptionCase>);

// --help: the usage text on standard output, then a line for each option,
// exit 0, wherever it stands and whatever else is wrong after it.
TEST(CommandLineHelp, UsageAndEveryOptionOnStandardOutput) {
    // None of these directories holds an image, so the third case also shows that --help wins
    // before disk.dsk is opened or out/ created.
    const std::vector<std::vector<std::string>> invocations = {
        {"--help"},
        {"l", "--help"},
        {"x", "disk.dsk", "out/", "--help", "--bogus"},
        {"--help", "q"}};
    for (const std::vector<std::string> &args : invocations) {
        SCOPED_TRACE(args.size());
        TempDir t;
        RunResult r = run_voxen(args, t.path);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        // rfind with position 0 can match only at the start, so this is a "begins with" test: no
        // banner may come before the usage text.
        EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
        for (const char *shown :
             {"/e ", "/x ", "/w ", "/n ", "/y ", "--help ", "--version ", "--yes "}) {
            EXPECT_NE(r.out.find(std::string("  ") + shown), std::string::npos) << shown;
        }
        EXPECT_EQ(list_tree(t.path), std::vector<std::string>{});
    }
}

// The words of the shell array `name=(...)` in a completion script.
std::set<std::string> completion_words(const std::string &script, const std::string &name) {
    // A missing array gives an empty set, which the caller's comparison with the options shown
    // then reports.
    std::size_t at = script.find(name + "=(");
    std::set<std::string> words;
    if (at == std::string::npos) {
        return words;
    }
    at += name.size() + 2;
    // The list ends at the first ")", so no word may contain one. Words must be separated by
    // single spaces on one line: a second space would add an empty word, and a newline would
    // become part of a word.
    std::string list = script.substr(at, script.find(')', at) - at);
    // For "--help --yes" the first space is at 6, giving "--help"; from 7 no space is left, so end
    // becomes 12 and the word is "--yes". Then from is 13 and the loop stops.
    for (std::size_t from = 0; from < list.size();) {
        std::size_t end = list.find(' ', from);
        end = end == std::string::npos ? list.size() : end;
        words.insert(list.substr(from, end - from));
        from = end + 1;
    }
    return words;
}

// Every long option that --help names is one the command line takes, both
// manual pages describe it, and both shells' completions offer it.
TEST(CommandLineHelp, EveryOptionShownIsTakenAndDocumented) {
    // The directory stays empty: the runs below need no image, because only the way the option is
    // received matters.
    TempDir t;
    RunResult help = run_voxen({"--help"}, t.path);
    const std::string source = VOXEN_SOURCE_DIR;
    const std::string man_en = read_file(source + "/man/voxen.1");
    const std::string man_ja = read_file(source + "/man/ja/voxen.1");
    std::set<std::string> shown;
    for (const std::string &line : split_lines(help.out)) {
        // Only the first "--" of a line is read, so an option must come first on its own line of
        // the help text to be checked.
        std::size_t at = line.find("--");
        if (at == std::string::npos) {
            continue;
        }
        // The name ends at "=" or a space. With "--yes" at column 2 the next space is at 7, and 7
        // - 2 - 2 leaves the 3 letters of "yes".
        std::string name = line.substr(at + 2, line.find_first_of("= ", at) - at - 2);
        SCOPED_TRACE(name);
        // If the name runs to the end of the line, this index equals the line's size, where a
        // std::string yields a null character, so the result is false.
        bool takes_value = line[at + 2 + name.size()] == '=';
        // The "=" stays in the entry because the completion arrays are compared word for word and
        // must mark options with a value the same way.
        shown.insert("--" + name + (takes_value ? "=" : ""));
        // Manual page source writes a literal hyphen as "\-", so a search for plain "--" would not
        // find the escaped form.
        std::string roff = "\\-\\-" + name;
        EXPECT_NE(man_en.find(roff), std::string::npos);
        EXPECT_NE(man_ja.find(roff), std::string::npos);
        // A value is passed only where the help shows one, since a flag given a value is refused.
        // The exit code isn't checked: the run may fail for want of an image, but not with the
        // unknown option message.
        RunResult r = run_voxen({"l", "--" + name + (takes_value ? "=x" : "")}, t.path);
        EXPECT_EQ(r.out.find(MSG_ERR_UNKNOWN_OPTION), std::string::npos);
    }
    // Without this floor, help text with no long options would skip every check in the loop. The
    // three are --help, --version and --yes.
    EXPECT_GE(shown.size(), 3u);
    // Equal sets work both ways: an option missing from the completion fails, and so does one
    // offered there that --help doesn't show.
    EXPECT_EQ(completion_words(read_file(source + "/completion/voxen.bash"), "_voxen_long_options"),
              shown);
    EXPECT_EQ(completion_words(read_file(source + "/completion/_voxen"), "long_options"), shown);
}

} // namespace
