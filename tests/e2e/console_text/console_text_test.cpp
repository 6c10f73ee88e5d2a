// What reaches the reader: no byte read from an image that a terminal acts
// on reaches a terminal or UTF-8 text (while a pipe under the C locale keeps
// the bytes as they always were), text follows the locale in pipes too, and
// the messages are English where the locale's language is neither Japanese
// nor C/POSIX.
#include "case_name.h"
#include "console_lines.h"
#include "containers.h"
#include "floppy.h"
#include "host_can.h"
#include "run_voxen.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "guarded/messages.h"

namespace {

const std::vector<std::string> kC = {"LC_ALL=C"};
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "TZ=UTC", "LC_ALL=C.UTF-8"};

void expect_ran(const RunResult &r, const std::string &what) {
    EXPECT_EQ(r.exit_code, 0) << what << "\nstdout: " << r.out << "\nstderr: " << r.err;
}

// Code page 932 text with every byte a terminal acts on as "?" and the
// rest as it is: C0 controls but "\n", DEL, and 0x80 to 0x9F that begin no
// two-byte character.
std::string terminal_safe(const std::string &sjis) {
    std::string out;
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        auto b = static_cast<unsigned char>(sjis[i]);
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        if (lead && i + 1 < sjis.size()) {
            auto t = static_cast<unsigned char>(sjis[i + 1]);
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) {
                out += sjis.substr(i, 2);
                ++i;
                continue;
            }
        }
        bool acts = (b < 0x20 && b != '\n') || b == 0x7F || (b >= 0x80 && b <= 0x9F);
        out += acts ? '?' : static_cast<char>(b);
    }
    return out;
}

// True when the UTF-8 text holds a character a terminal acts on: a C0
// control but "\n", DEL, a C1 control, a bidirectional control or a line or
// paragraph separator.
bool holds_terminal_controls(const std::string &utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F) {
            return true;
        }
        if (b == 0xC2 && i + 1 < utf8.size()) {
            auto c = static_cast<unsigned char>(utf8[i + 1]);
            if (c >= 0x80 && c <= 0x9F) {
                return true;
            }
        }
        if (b == 0xE2 && i + 2 < utf8.size()) {
            unsigned c = (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
                         (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            unsigned code = 0x2000 + c; // E2 80 80 is U+2000
            if ((code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069)) {
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// An image whose names would drive a terminal: a label that sets the window
// title, a file whose name clears the screen, a directory whose name begins
// with a lone 0x9B (a C1 CSI to a terminal of 8-bit text) and holds a file
// with DEL in its name and a broken chain.
//
//   ESC]0;PWN BEL   <LABEL>
//   ESC[2J ESC[H.TXT  "x"           cluster 2
//   0x9B 2J          <DIR>          cluster 3
//     A DEL B.TXT   600 bytes, chain broken after its first cluster
std::string write_hostile_image(const TempDir &dir) {
    Floppy f = make_floppy_1440();
    put_root_entry(f, 0,
                   dirent("\x1B]0;PWN\x07   ", kAttrVolume, kFixtureTime, kFixtureDate, 0, 0));
    add_file(f, 0, 1, name83("\x1B[2J\x1B[H", "TXT"), "x");
    std::uint16_t sub = add_dir(f, 0, 2,
                                name83("\x9B"
                                       "2J",
                                       ""));
    std::uint16_t first = add_file(f, sub, 2,
                                   name83("A\x7F"
                                          "B",
                                          "TXT"),
                                   std::string(600, 'd'));
    set_fat12(f, first, 0x001);
    write_image(f, dir.file("hostile.dsk"));
    return "hostile.dsk";
}

// What a pipe under the C locale gets from `voxen l hostile.dsk`: the bytes
// as they always were.
const std::string kHostileListing =
    "--// voxen Ver.1.00 //--\n"
    "  \x1B]0;PWN\x07       <LABEL>  93-04-12  10:24:36   _ _ _ _   0000\n"
    "  \x1B[2J\x1B[H.TXT          1  93-04-12  10:24:36   _ _ _ A   0002\n"
    "  \x9B"
    "2J              <DIR>  93-04-12  10:24:36   _ _ _ _   0003\n"
    "+ A\x7F"
    "B.TXT            600  93-04-12  10:24:36   _ _ _ A   0004\n" +
    file_warning(MSG_WARN_FILE_BROKEN,
                 "\\\x9B"
                 "2J\\A\x7F"
                 "B.TXT",
                 512, 600, 1);

TEST(TerminalSafetyHostile, PipeUnderTheCLocaleKeepsTheBytes) {
    TempDir dir;
    std::string image = write_hostile_image(dir);
    RunResult r = run_voxen({"l", image}, dir.path, "", kC);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kHostileListing);
}

// A container's disk name is the image's text too: a D88 whose name holds
// a lone 0x9B (CSI to a terminal of 8-bit text); its DEL the reader already
// shows as ".".
TEST(TerminalSafetyHostile, ContainerNameOnATerminal) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    TempDir dir;
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("README", "TXT"), "hello");
    ContainerOptions options;
    options.label = "\x9B"
                    "2J\x7F"
                    "DISK";
    write_file(dir.file("named.d88"), to_d88(f.bytes, shape_of(f), options));
    RunResult piped = run_voxen({"l", "named.d88", "/e"}, dir.path, "", kC);
    EXPECT_EQ(piped.exit_code, 0);
    ASSERT_NE(piped.out.find("  \x9B"
                             "2J.DISK\n"),
              std::string::npos)
        << piped.out;
    TerminalRun tty = run_voxen_on_terminal({"l", "named.d88", "/e"}, dir.path,
                                            TerminalSetup{OnTerminal::Output, "", "", 0, kC});
    EXPECT_EQ(tty.exit_code, 0);
    EXPECT_EQ(tty.out, terminal_safe(piped.out));
    EXPECT_NE(tty.out.find("  ?2J.DISK\n"), std::string::npos);
}

struct HostileCase {
    std::string name;
    std::vector<std::string> args;
    std::string keys;
    int exit_code;
};
void PrintTo(const HostileCase &c, std::ostream *os) {
    *os << c.name;
}

const std::vector<HostileCase> kHostileCases = {
    {"Listing", {"l", "hostile.dsk"}, "", 0},
    {"PathListing", {"l", "hostile.dsk", "/x"}, "", 0},
    {"WideListing", {"l", "hostile.dsk", "/w"}, "", 0},
    // The questions name the directory made for 0x9B 2J; the warning names
    // the broken file's path.
    {"TreeExtraction", {"x", "hostile.dsk", "out/"}, "yyy", 4},
    {"FlatExtraction", {"e", "hostile.dsk", "out/"}, "y", 4},
};

class TerminalSafety : public testing::TestWithParam<HostileCase> {};

// On a terminal under the C locale: exactly the pipe's bytes, but "?" for
// every byte a terminal acts on.
TEST_P(TerminalSafety, TerminalUnderTheCLocaleGetsQuestionMarks) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    const HostileCase &c = GetParam();
    TempDir piped_dir, tty_dir;
    write_hostile_image(piped_dir);
    write_hostile_image(tty_dir);
    RunResult piped = run_voxen(c.args, piped_dir.path, c.keys, kC);
    TerminalRun tty = run_voxen_on_terminal(c.args, tty_dir.path,
                                            TerminalSetup{OnTerminal::Output, c.keys, "", 0, kC});
    ASSERT_FALSE(tty.timed_out);
    EXPECT_EQ(piped.exit_code, c.exit_code) << piped.out;
    EXPECT_EQ(tty.exit_code, c.exit_code);
    ASSERT_NE(terminal_safe(piped.out), piped.out) << "the case shows no control byte";
    EXPECT_EQ(tty.out, terminal_safe(piped.out));
}

// Under a UTF-8 locale, in a pipe and on a terminal: the same text as UTF-8,
// a lone 0x9B as U+FFFD, nothing a terminal acts on.
TEST_P(TerminalSafety, Utf8TextHoldsNoControls) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    const HostileCase &c = GetParam();
    if (!have_utf8_locale()) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    const std::vector<std::string> utf8 = {"LC_ALL=C.UTF-8"};
    TempDir c_dir, piped_dir, tty_dir;
    write_hostile_image(c_dir);
    write_hostile_image(piped_dir);
    write_hostile_image(tty_dir);
    RunResult plain = run_voxen(c.args, c_dir.path, c.keys, kC);
    RunResult piped = run_voxen(c.args, piped_dir.path, c.keys, utf8);
    TerminalRun tty = run_voxen_on_terminal(c.args, tty_dir.path,
                                            TerminalSetup{OnTerminal::Output, c.keys, "", 0, utf8});
    ASSERT_FALSE(tty.timed_out);
    EXPECT_EQ(piped.exit_code, c.exit_code);
    EXPECT_EQ(tty.exit_code, c.exit_code);
    // The lone 0x9B shows as U+FFFD, as every byte that is no character.
    std::string expected = sjis_to_utf8(terminal_safe(plain.out));
    for (std::size_t at; (at = expected.find("?2J")) != std::string::npos;) {
        expected.replace(at, 1, "\xEF\xBF\xBD");
    }
    EXPECT_EQ(piped.out, expected);
    EXPECT_FALSE(holds_terminal_controls(piped.out));
    EXPECT_EQ(tty.out, expected);
}

INSTANTIATE_TEST_SUITE_P(, TerminalSafety, testing::ValuesIn(kHostileCases),
                         case_name<HostileCase>);

// ---------------------------------------------------------------------------
// Long names written by mtools: one whose slot, listed as a label row without
// /n, holds "A ESC[2J" (the name 嬛䨲), one with a right-to-left override
// that makes an .exe read as a .pdf, one with a line separator.

const std::string kRlo = "\xE2\x80\xAE"; // U+202E
const std::string kLs = "\xE2\x80\xA8";  // U+2028

class TerminalSafetyLongNames : public testing::Test {
  protected:
    TempDir t;
    // `l /n` under the UTF-8 locale, in a pipe and on a terminal.
    void expect_listed_with_question_marks(const std::vector<std::string> &utf8);
    void SetUp() override {
        for (const char *tool : {"mkfs.fat", "mcopy"}) {
            if (find_tool(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        if (!have_utf8_locale()) {
            GTEST_SKIP() << "no C.UTF-8 locale";
        }
        write_file(t.file("src.txt"), "data\n");
        std::time_t when = 784030530; // 1994-11-05 10:15:30 UTC
        timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, t.file("src.txt").c_str(), times, 0), 0);
        expect_ran(run_command({"mkfs.fat", "-C", "-F", "12", "--invariant", "lfn.img", "1440"},
                               t.path, kMtoolsEnv),
                   "mkfs.fat");
        for (const std::string &name :
             {std::string("嬛䨲"), "invoice" + kRlo + "fdp.exe", "line" + kLs + "two.txt"}) {
            expect_ran(run_command({"mcopy", "-m", "-i", "lfn.img", "src.txt", "::/" + name},
                                   t.path, kMtoolsEnv),
                       "mcopy " + name);
        }
    }
};

TEST_F(TerminalSafetyLongNames, SlotRowsKeepTheirBytesOnlyInAPipeUnderC) {
    SKIP_UNLESS_HOST_CAN(HostCan::UnixTerminal);
    RunResult piped = run_voxen({"l", "lfn.img"}, t.path, "", kC);
    EXPECT_EQ(piped.exit_code, 0);
    ASSERT_NE(piped.out.find("A\x1B[2J"), std::string::npos) << "mtools wrote other slots";
    TerminalRun tty = run_voxen_on_terminal({"l", "lfn.img"}, t.path,
                                            TerminalSetup{OnTerminal::Output, "", "", 0, kC});
    EXPECT_EQ(tty.exit_code, 0);
    EXPECT_EQ(tty.out, terminal_safe(piped.out) + MSG_LONG_NAMES_HINT);
    EXPECT_EQ(tty.out.find('\x1B'), std::string::npos);
    RunResult utf8 = run_voxen({"l", "lfn.img"}, t.path, "", {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(utf8.out, sjis_to_utf8(terminal_safe(piped.out)));
}

// With /n the names show with "?" for the controls, in a pipe and on a
// terminal, and the two whose long names hold them are written under their
// 8.3 names (by voxen.exe too).
TEST_F(TerminalSafetyLongNames, ControlsInLongNamesShowAsQuestionMarksAndNameNoFile) {
    const std::vector<std::string> utf8 = {"LC_ALL=C.UTF-8"};
    if (host_can(HostCan::UnixTerminal)) {
        expect_listed_with_question_marks(utf8);
    }
    RunResult x = run_voxen({"x", "lfn.img", "out/", "/n"}, t.path, "y", utf8);
    EXPECT_EQ(x.exit_code, 0) << x.out;
    // voxen.exe's pipe holds code page 932.
    EXPECT_FALSE(holds_terminal_controls(pipes_get_utf8(utf8) ? x.out : sjis_to_utf8(x.out)))
        << x.out;
    EXPECT_EQ(read_file(t.file("out/嬛䨲")), "data\n");
    EXPECT_EQ(read_file(t.file("out/INVOIC~1.EXE")), "data\n");
    EXPECT_EQ(read_file(t.file("out/LINE_T~1.TXT")), "data\n");
    struct stat st;
    EXPECT_NE(::stat(t.file("out/invoice" + kRlo + "fdp.exe").c_str(), &st), 0);
}

void TerminalSafetyLongNames::expect_listed_with_question_marks(
    const std::vector<std::string> &utf8) {
    const std::string rows =
        "--// voxen Ver.1.00 //--\n"
        "  __                   5  94-11-05  10:15:30   _ _ _ A   0002  嬛䨲\n"
        "  INVOIC~1.EXE         5  94-11-05  10:15:30   _ _ _ A   0003  invoice?fdp.exe\n"
        "  LINE_T~1.TXT         5  94-11-05  10:15:30   _ _ _ A   0004  line?two.txt\n";
    RunResult piped = run_voxen({"l", "lfn.img", "/n"}, t.path, "", utf8);
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.out, rows);
    TerminalRun tty = run_voxen_on_terminal({"l", "lfn.img", "/n"}, t.path,
                                            TerminalSetup{OnTerminal::Output, "", "", 0, utf8});
    EXPECT_EQ(tty.out, rows);
}

// ---------------------------------------------------------------------------
// The locale: its charset chooses the text (UTF-8 for a UTF-8 one, today's
// Shift-JIS bytes for every other), its language the messages (Japanese for
// ja, C and POSIX, English for every other), in a pipe as on a terminal.

struct LocaleCase {
    std::string name;
    std::vector<std::string> locales; // made available, the first as LC_ALL
    std::vector<std::string> env;     // then these, in order
    bool utf8;
    bool english;
};
void PrintTo(const LocaleCase &c, std::ostream *os) {
    *os << c.name;
}

const std::vector<LocaleCase> kLocaleCases = {
    {"C", {}, {"LC_ALL=C"}, false, false},
    {"POSIX", {}, {"LC_ALL=POSIX"}, false, false},
    {"CUtf8", {"C.UTF-8"}, {}, true, false},
    {"JapaneseUtf8", {"ja_JP.UTF-8"}, {}, true, false},
    {"EnglishUtf8", {"en_US.UTF-8"}, {}, true, true},
    {"GermanUtf8", {"de_DE.UTF-8"}, {}, true, true},
    // Code page 932 itself: the bytes as they always were.
    {"JapaneseShiftJis", {"ja_JP.SJIS"}, {}, false, false},
    // Another charset: the Shift-JIS bytes too, the messages in English.
    {"EnglishLatin1", {"en_US.ISO-8859-1"}, {}, false, true},
    // LC_ALL first, then LC_MESSAGES, then LANG; an empty one counts as unset.
    {"MessagesOverLang",
     {"ja_JP.UTF-8", "en_US.UTF-8"},
     {"LC_ALL", "LANG=ja_JP.UTF-8", "LC_MESSAGES=en_US.UTF-8"},
     true,
     true},
    {"CMessagesOverEnglishLang",
     {"en_US.UTF-8"},
     {"LC_ALL", "LANG=en_US.UTF-8", "LC_MESSAGES=C"},
     true,
     false},
    {"EmptyOnesPassOver",
     {"en_US.UTF-8"},
     {"LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"},
     true,
     true},
    {"AllOverMessages", {"ja_JP.UTF-8"}, {"LC_MESSAGES=en_US.UTF-8"}, true, false},
};

class ConsoleLocale : public testing::TestWithParam<LocaleCase> {
  protected:
    std::vector<std::string> env;
    void SetUp() override {
        if (testing_windows_binary()) {
            GTEST_SKIP() << "voxen.exe follows the Windows UI language and code pages";
        }
        const LocaleCase &c = GetParam();
        for (std::size_t i = 0; i < c.locales.size(); ++i) {
            std::vector<std::string> made = locale_env(c.locales[i]);
            if (made.empty()) {
                GTEST_SKIP() << "no " << c.locales[i] << " locale";
            }
            for (const std::string &entry : made) {
                if (i == 0 || entry.rfind("LOCPATH=", 0) == 0) {
                    env.push_back(entry);
                }
            }
        }
        env.insert(env.end(), c.env.begin(), c.env.end());
    }
    // The message in the case's language and charset.
    std::string text(const char *ja, const char *en) const {
        const std::string sjis = GetParam().english ? en : ja;
        return GetParam().utf8 ? sjis_to_utf8(sjis) : sjis;
    }
    std::string names(const std::string &sjis) const {
        return GetParam().utf8 ? sjis_to_utf8(sjis) : sjis;
    }
};

const std::string kSoft = "\x83\x5C\x83\x74\x83\x67"; // ソフト
const std::string kOutput = "\x8F\x6F\x97\xCD";       // 出力

std::string write_names_image(const TempDir &dir) {
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83(kSoft, "DOC"), "soft\r\n");
    add_file(f, 0, 1, name83("README", "TXT"), "hello");
    write_image(f, dir.file("names.dsk"));
    return "names.dsk";
}

TEST_P(ConsoleLocale, ListingAndGeometry) {
    TempDir dir;
    write_names_image(dir);
    RunResult r = run_voxen({"l", "names.dsk", "/e"}, dir.path, "", env);
    EXPECT_EQ(r.exit_code, 0);
    const std::array<const char *, 9> values = {"512",  "1",   "1", "2", "224",
                                                "2880", "240", "9", "33"};
    choose_messages(GetParam().english);
    const std::string geometry = geometry_lines(values);
    choose_messages(false);
    EXPECT_EQ(r.out, "--// voxen Ver.1.00 //--\n" + names(geometry) +
                         names("  " + kSoft +
                               ".DOC           6  93-04-12  10:24:36   _ _ _ A   0002\n"
                               "  README.TXT           5  93-04-12  10:24:36   _ _ _ A   0003\n"));
}

TEST_P(ConsoleLocale, QuestionAndExtraction) {
    TempDir dir;
    write_names_image(dir);
    const std::string typed = GetParam().utf8 ? sjis_to_utf8(kOutput) : kOutput;
    RunResult r = run_voxen({"e", "names.dsk", typed + "/"}, dir.path, "y", env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "--// voxen Ver.1.00 //--\n" +
                         text(MSG_OUTPUT_DIR_MISSING_JA, MSG_OUTPUT_DIR_MISSING_EN) + "[" + typed +
                         "]\n" + text(MSG_CREATE_PROMPT_JA, MSG_CREATE_PROMPT_EN) + "\n" +
                         names(extract_line(kSoft + ".DOC", 6, 2)) +
                         extract_line("README.TXT", 5, 3));
    EXPECT_EQ(read_file(dir.file(typed + "/" + names(kSoft) + ".DOC")), "soft\r\n");
}

TEST_P(ConsoleLocale, UsageAndErrors) {
    TempDir dir;
    RunResult usage = run_voxen({}, dir.path, "", env);
    EXPECT_EQ(usage.exit_code, 1);
    EXPECT_EQ(usage.out, "--// voxen Ver.1.00 //--\n" + text(MSG_USAGE_JA, MSG_USAGE_EN));
    RunResult missing = run_voxen({"l", "none.dsk"}, dir.path, "", env);
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "--// voxen Ver.1.00 //--\n" + text(MSG_ERR_OPEN_JA, MSG_ERR_OPEN_EN) +
                               "[ none.dsk ]\n");
}

// A terminal gets what a pipe gets.
TEST_P(ConsoleLocale, TerminalGetsThePipesText) {
    TempDir dir;
    write_names_image(dir);
    RunResult piped = run_voxen({"l", "none.dsk"}, dir.path, "", env);
    TerminalRun tty = run_voxen_on_terminal({"l", "none.dsk"}, dir.path,
                                            TerminalSetup{OnTerminal::Output, "", "", 0, env});
    ASSERT_FALSE(tty.timed_out);
    EXPECT_EQ(tty.exit_code, 2);
    EXPECT_EQ(tty.out, piped.out);
}

INSTANTIATE_TEST_SUITE_P(, ConsoleLocale, testing::ValuesIn(kLocaleCases), case_name<LocaleCase>);

// voxen.exe speaks the user's UI language: Japanese for a Japanese one,
// English for any other, whatever LC_ALL says (tools/wine-run.sh gives Wine
// the UI language VOXEN_WINE_LANGUAGE names). A pipe gets code page 932.
TEST(ConsoleLanguageWindows, FollowsTheUserInterfaceLanguage) {
    if (!testing_windows_binary()) {
        GTEST_SKIP() << "the POSIX host follows the locale (ConsoleLocale)";
    }
    struct Case {
        const char *language;
        bool english;
    };
    for (const Case &c :
         {Case{"ja_JP.UTF-8", false}, Case{"en_US.UTF-8", true}, Case{"de_DE.UTF-8", true}}) {
        SCOPED_TRACE(c.language);
        TempDir dir;
        const std::vector<std::string> env = {std::string("VOXEN_WINE_LANGUAGE=") + c.language,
                                              "LC_ALL=ja_JP.UTF-8"};
        RunResult usage = run_voxen({}, dir.path, "", env);
        EXPECT_EQ(usage.exit_code, 1);
        EXPECT_EQ(usage.out, std::string("--// voxen Ver.1.00 //--\n") +
                                 (c.english ? MSG_USAGE_EN : MSG_USAGE_JA));
        RunResult missing = run_voxen({"l", "none.dsk"}, dir.path, "", env);
        EXPECT_EQ(missing.exit_code, 2);
        EXPECT_EQ(missing.out, std::string("--// voxen Ver.1.00 //--\n") +
                                   (c.english ? MSG_ERR_OPEN_EN : MSG_ERR_OPEN_JA) +
                                   "[ none.dsk ]\n");
    }
}

} // namespace
