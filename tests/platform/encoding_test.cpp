// Text at the host boundary under a UTF-8 locale: what a terminal and a pipe
// receive, which names land in the file system, and which arguments are
// taken or refused. Each case runs the built voxen as a process, under
// LC_ALL=C.UTF-8 and, for comparison, under LC_ALL=C.
//
// Shift-JIS bytes are written as escapes; the UTF-8 text they stand for is
// written out as it reads, and a fixture test checks that the two agree.
#include "case_name.h"
#include "console_lines.h"
#include "floppy.h"
#include "run_voxen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <locale.h>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "guarded/messages.h"

namespace {

// ---------------------------------------------------------------------------
// Names, as code page 932 bytes and as the UTF-8 they convert to.

#define SO "\x83\x5C"    // ソ, ending in a "\" byte
#define FU "\x83\x74"    // フ
#define TO "\x83\x67"    // ト
#define HYOU "\x95\x5C"  // 表, ending in a "\" byte
#define JI "\x8E\xA6"    // 示
#define HW_TE "\xC3"     // ﾃ
#define HW_SU "\xBD"     // ｽ
#define HW_TO "\xC4"     // ﾄ
#define HW_DE "\xC3\xDE" // ﾃﾞ
#define HW_DASH "\xB0"   // ｰ
#define HW_TA "\xC0"     // ﾀ

const std::string kSjisSoft = SO FU TO;            // ソフト
const std::string kSjisHyouji = HYOU JI;           // 表示
const std::string kSjisTesuto = HW_TE HW_SU HW_TO; // ﾃｽﾄ
const std::string kSjisDeta = HW_DE HW_DASH HW_TA; // ﾃﾞｰﾀ

const std::vector<std::string> kUtf8Locale = {"LC_ALL=C.UTF-8"};
const std::vector<std::string> kCLocale = {"LC_ALL=C"};

// Text as the program writes it under `env`, whatever the output is: UTF-8
// under the UTF-8 locale, Shift-JIS under C.
std::string in_locale(const std::vector<std::string> &env, const std::string &utf8) {
    return env == kUtf8Locale ? utf8 : utf8_to_sjis(utf8);
}

// Every test here needs the C.UTF-8 locale for the program to see UTF-8.
class EncodingTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!have_utf8_locale()) {
            GTEST_SKIP() << "no C.UTF-8 locale on this machine";
        }
    }
};

template <typename Case> class EncodingCaseTest : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        if (!have_utf8_locale()) {
            GTEST_SKIP() << "no C.UTF-8 locale on this machine";
        }
    }
};

// ---------------------------------------------------------------------------
// Standard output (and error) on a UTF-8 terminal; standard input a pipe
// holding `keys`.

TerminalSetup utf8_terminal(const std::string &keys = "") {
    return TerminalSetup{OnTerminal::Output, keys, "", 0, kUtf8Locale, ""};
}

// ---------------------------------------------------------------------------
// Host file system helpers.

// The names in a directory, without "." and "..". Empty set when it cannot be
// opened.
std::set<std::string> dir_names(const std::string &path) {
    std::set<std::string> names;
    DIR *dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (struct dirent *e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    ::closedir(dir);
    return names;
}

bool is_dir(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Display columns of UTF-8 text as a terminal counts them: kanji and kana
// two, half-width katakana, ASCII and U+FFFD one.
int display_width(const std::string &utf8) {
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    locale_t before = uselocale(loc);
    int width = 0;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < utf8.size();) {
        wchar_t wc;
        std::size_t n = std::mbrtowc(&wc, utf8.data() + i, utf8.size() - i, &state);
        if (n == 0 || n > utf8.size() - i) {
            width = -1000; // not UTF-8: no width to speak of
            break;
        }
        width += std::max(wcwidth(wc), 0);
        i += n;
    }
    uselocale(before);
    freelocale(loc);
    return width;
}

// ---------------------------------------------------------------------------
// The image most cases list: three names with two-byte and half-width
// characters, one of them a directory.
//
//   ソフト.DOC  "soft\r\n"      cluster 2
//   表示.BAS    "10 PRINT\r\n"  cluster 3
//   ソフト      <DIR>           cluster 4
//     ﾃｽﾄ.TXT   "test\r\n"      cluster 5
//   ﾃﾞｰﾀ.BIN    "\x00\x01"      cluster 6
std::string write_names_image(const TempDir &dir, const std::string &file = "names.dsk") {
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83(kSjisSoft, "DOC"), "soft\r\n");
    add_file(f, 0, 1, name83(kSjisHyouji, "BAS"), "10 PRINT\r\n");
    uint16_t soft_dir = add_dir(f, 0, 2, name83(kSjisSoft, ""));
    add_file(f, soft_dir, 2, name83(kSjisTesuto, "TXT"), "test\r\n");
    add_file(f, 0, 3, name83(kSjisDeta, "BIN"), std::string("\x00\x01", 2));
    write_image(f, dir.file(file));
    return file;
}

// The listing of write_names_image, as UTF-8. The name field is twelve bytes
// of Shift-JIS: ソフト.DOC is 10 of them, 表示.BAS 8, ソフト 6, ﾃｽﾄ.TXT 7,
// ﾃﾞｰﾀ.BIN 8.
const std::string kNamesListing = "--// voxen Ver.1.00 //--\n"
                                  "  ソフト.DOC           6  93-04-12  10:24:36   _ _ _ A   0002\n"
                                  "  表示.BAS            10  93-04-12  10:24:36   _ _ _ A   0003\n"
                                  "  ソフト           <DIR>  93-04-12  10:24:36   _ _ _ _   0004\n"
                                  "+ ﾃｽﾄ.TXT              6  93-04-12  10:24:36   _ _ _ A   0005\n"
                                  "  ﾃﾞｰﾀ.BIN             2  93-04-12  10:24:36   _ _ _ A   0006\n";

// The same in the wide layout: sixteen columns to an entry, five to a line.
const std::string kNamesWide = "--// voxen Ver.1.00 //--\n"
                               "  ソフト.DOC    "
                               "  表示.BAS      "
                               " <ソフト      > "
                               "+ ﾃｽﾄ.TXT       "
                               "  ﾃﾞｰﾀ.BIN      \n";

// `voxen e names.dsk 出力/` answered y: one question, then the four files.
const std::string kNamesExtract = "--// voxen Ver.1.00 //--\n"
                                  "出力パスが見つかりません[出力]\n"
                                  "作成しますか？\n"
                                  "  ソフト.DOC           6 0002\n"
                                  "  表示.BAS            10 0003\n"
                                  "  ﾃｽﾄ.TXT              6 0005\n"
                                  "  ﾃﾞｰﾀ.BIN             2 0006\n";

std::string usage_sjis() {
    return std::string(MSG_BANNER) + MSG_USAGE;
}

// ---------------------------------------------------------------------------
// The fixture itself: the escapes above are the characters they claim.

TEST_F(EncodingTest, FixtureNamesAreTheirCharacters) {
    EXPECT_EQ(sjis_to_utf8(kSjisSoft), "ソフト");
    EXPECT_EQ(sjis_to_utf8(kSjisHyouji), "表示");
    EXPECT_EQ(sjis_to_utf8(kSjisTesuto), "ﾃｽﾄ");
    EXPECT_EQ(sjis_to_utf8(kSjisDeta), "ﾃﾞｰﾀ");
    EXPECT_EQ(sjis_to_utf8(MSG_OUTPUT_DIR_MISSING), "出力パスが見つかりません");
    EXPECT_EQ(sjis_to_utf8(MSG_CREATE_PROMPT), "作成しますか？");
    EXPECT_EQ(sjis_to_utf8(MSG_ERR_ARGUMENT_CHARSET), "ERROR:引数の文字を変換できません。");
}

TEST_F(EncodingTest, TerminalErrorLineKeepsItsNewline) {
    TempDir dir;
    // A missing image: the error line and exit code 2 show the run got as far
    // as opening it, and "\n" came through as written.
    TerminalRun r = run_voxen_on_terminal({"l", "none.dsk"}, dir.path, utf8_terminal());
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "--// voxen Ver.1.00 //--\n"
                     "ERROR:ファイルをオープンできません。[ none.dsk ]\n");
}

// ---------------------------------------------------------------------------
// A UTF-8 terminal gets UTF-8.

TEST_F(EncodingTest, TerminalUsageTextIsUtf8) {
    TempDir dir;
    TerminalRun r = run_voxen_on_terminal({}, dir.path, utf8_terminal());
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, sjis_to_utf8(usage_sjis()));
    // Read by eye, not only through the converter the check above uses.
    EXPECT_NE(r.out.find("《  voxen　》\n[ ファイル確認 ]\n"), std::string::npos);
    EXPECT_NE(r.out.find("　・　ディレクトリ情報まで見たい場合。\n"), std::string::npos);
}

struct TerminalCase {
    std::string name;
    std::vector<std::string> args;
    std::string keys;
    std::string expected; // UTF-8, exactly
};
void PrintTo(const TerminalCase &c, std::ostream *os) {
    *os << c.name;
}

class EncodingTerminal : public EncodingCaseTest<TerminalCase> {};

TEST_P(EncodingTerminal, ShowsUtf8WithColumnsIntact) {
    const TerminalCase &c = GetParam();
    TempDir dir;
    write_names_image(dir);
    TerminalRun r = run_voxen_on_terminal(c.args, dir.path, utf8_terminal(c.keys));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(, EncodingTerminal,
                         testing::ValuesIn(std::vector<TerminalCase>{
                             {"Listing", {"l", "names.dsk"}, "", kNamesListing},
                             {"WideListing", {"l", "names.dsk", "/w"}, "", kNamesWide},
                             {"CreatePrompt", {"e", "names.dsk", "出力/"}, "y", kNamesExtract},
                             // The typed directory in front of each name, as typed.
                             {"PathRowsWithTypedDirectory",
                              {"l", "names.dsk", "josé/出力/", "/x"},
                              "",
                              "--// voxen Ver.1.00 //--\n"
                              "  josé/出力/ソフト.DOC\n"
                              "                        6  93-04-12  10:24:36   _ _ _ A   0002\n"
                              "  josé/出力/表示.BAS\n"
                              "                       10  93-04-12  10:24:36   _ _ _ A   0003\n"
                              "  josé/出力/ソフト\n"
                              "                    <DIR>  93-04-12  10:24:36   _ _ _ _   0004\n"
                              "  josé/出力/ﾃｽﾄ.TXT\n"
                              "                        6  93-04-12  10:24:36   _ _ _ A   0005\n"
                              "  josé/出力/ﾃﾞｰﾀ.BIN\n"
                              "                        2  93-04-12  10:24:36   _ _ _ A   0006\n"},
                         }),
                         case_name<TerminalCase>);

// ---------------------------------------------------------------------------
// A pipe gets the locale's text: UTF-8 under a UTF-8 locale, the Shift-JIS
// bytes under C.

struct PipeCase {
    std::string name;
    std::vector<std::string> utf8_args; // as typed under C.UTF-8
    std::vector<std::string> sjis_args; // the same under C
    std::string keys;
    std::string expected_utf8; // what the bytes decode to
    int exit_code;
};
void PrintTo(const PipeCase &c, std::ostream *os) {
    *os << c.name;
}

class EncodingPipe : public EncodingCaseTest<PipeCase> {};

TEST_P(EncodingPipe, OutputFollowsTheLocale) {
    const PipeCase &c = GetParam();
    TempDir utf8_dir, c_dir;
    write_names_image(utf8_dir);
    write_names_image(c_dir);
    RunResult utf8 = run_voxen(c.utf8_args, utf8_dir.path, c.keys, kUtf8Locale);
    RunResult plain = run_voxen(c.sjis_args, c_dir.path, c.keys, kCLocale);
    ASSERT_FALSE(utf8.timed_out);
    ASSERT_FALSE(plain.timed_out);
    EXPECT_EQ(utf8.exit_code, c.exit_code);
    EXPECT_EQ(plain.exit_code, c.exit_code);
    EXPECT_EQ(utf8.out, c.expected_utf8);
    EXPECT_EQ(plain.out, utf8_to_sjis(c.expected_utf8));
    EXPECT_EQ(utf8.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    , EncodingPipe,
    testing::ValuesIn(std::vector<PipeCase>{
        {"Usage", {}, {}, "", sjis_to_utf8(usage_sjis()), 1},
        {"Listing", {"l", "names.dsk"}, {"l", "names.dsk"}, "", kNamesListing, 0},
        {"WideListing", {"l", "names.dsk", "/w"}, {"l", "names.dsk", "/w"}, "", kNamesWide, 0},
    }),
    case_name<PipeCase>);

// The question names the directory the user typed as it was typed, on a
// terminal and in a pipe alike; the rest of the output is the locale's text.
TEST_F(EncodingTest, PromptShowsTheTypedDirectoryAsTyped) {
    const std::string head = "--// voxen Ver.1.00 //--\n出力パスが見つかりません[";
    const std::string tail = kNamesExtract.substr(kNamesExtract.find("]\n"));
    struct Case {
        const char *name;
        std::vector<std::string> env;
        std::string typed; // the directory, without its "/"
    };
    const Case cases[] = {
        {"kanji under UTF-8", kUtf8Locale, "出力"},
        {"accent and emoji under UTF-8", kUtf8Locale, "josé/😀 out"},
        {"raw Shift-JIS under C", kCLocale, "\x8Fo\x97\xCD"}, // 出力
        {"UTF-8 bytes under C", kCLocale, "josé/😀 out"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_names_image(dir);
        RunResult r = run_voxen({"e", "names.dsk", c.typed + "/"}, dir.path, "y", c.env);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, in_locale(c.env, head) + c.typed + in_locale(c.env, tail));
        EXPECT_EQ(
            read_file(dir.path + "/" + c.typed + "/" +
                      (c.env == kUtf8Locale ? std::string("ソフト.DOC") : kSjisSoft + ".DOC")),
            "soft\r\n");
    }
    TempDir dir;
    write_names_image(dir);
    TerminalRun r =
        run_voxen_on_terminal({"e", "names.dsk", "josé/😀 out/"}, dir.path, utf8_terminal("y"));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, head + "josé/😀 out" + tail);
}

// ---------------------------------------------------------------------------
// Extraction: host names are UTF-8 under a UTF-8 locale, raw bytes under C.
//
//   ﾃｽﾄ.TXT
//   ソフト/           (ソ ends in 0x5C)
//     ソフト.DOC
//     表示.BAS
//     ﾃﾞｰﾀ/
//       DATA.BIN

struct TreeNode {
    std::vector<std::string> sjis_path; // components, as on the image
    std::string data;                   // files only
    bool directory;
};

const std::vector<TreeNode> kTree = {
    {{kSjisTesuto + ".TXT"}, "half-width\r\n", false},
    {{kSjisSoft}, "", true},
    {{kSjisSoft, kSjisSoft + ".DOC"}, "two-byte, 0x5C inside\r\n", false},
    {{kSjisSoft, kSjisHyouji + ".BAS"}, "10 PRINT\r\n", false},
    {{kSjisSoft, kSjisDeta}, "", true},
    {{kSjisSoft, kSjisDeta, "DATA.BIN"}, std::string("\x00\x01\x5C\xFF", 4), false},
};

std::string write_tree_image(const TempDir &dir) {
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83(kSjisTesuto, "TXT"), kTree[0].data);
    uint16_t soft = add_dir(f, 0, 1, name83(kSjisSoft, ""));
    add_file(f, soft, 2, name83(kSjisSoft, "DOC"), kTree[2].data);
    add_file(f, soft, 3, name83(kSjisHyouji, "BAS"), kTree[3].data);
    uint16_t deta = add_dir(f, soft, 4, name83(kSjisDeta, ""));
    add_file(f, deta, 2, name83("DATA", "BIN"), kTree[5].data);
    write_image(f, dir.file("tree.dsk"));
    return "tree.dsk";
}

// Checks that root holds exactly the tree, with names made by `host_name`.
void expect_tree(const std::string &root, std::string (*host_name)(const std::string &)) {
    std::map<std::string, std::set<std::string>> children;
    children[root];
    for (const TreeNode &node : kTree) {
        std::string parent = root;
        for (std::size_t i = 0; i + 1 < node.sjis_path.size(); ++i) {
            parent += "/" + host_name(node.sjis_path[i]);
        }
        std::string leaf = host_name(node.sjis_path.back());
        std::string path = parent + "/" + leaf;
        children[parent].insert(leaf);
        SCOPED_TRACE(path);
        if (node.directory) {
            children[path];
            EXPECT_TRUE(is_dir(path));
        } else {
            ASSERT_TRUE(is_file(path));
            EXPECT_EQ(read_file(path), node.data);
        }
    }
    for (const auto &[dir, names] : children) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(dir_names(dir), names);
    }
}

std::string as_utf8(const std::string &sjis) {
    return sjis_to_utf8(sjis);
}
std::string as_raw(const std::string &sjis) {
    return sjis;
}

struct TreeCase {
    std::string name;
    std::vector<std::string> env;
    std::string (*host_name)(const std::string &);
};
void PrintTo(const TreeCase &c, std::ostream *os) {
    *os << c.name;
}

class EncodingExtractTree : public EncodingCaseTest<TreeCase> {};

TEST_P(EncodingExtractTree, NamesFollowTheLocale) {
    const TreeCase &c = GetParam();
    TempDir dir;
    std::string image = write_tree_image(dir);
    // One key for each directory the run has to create (out, ソフト, ﾃﾞｰﾀ);
    // spare ones are never read.
    RunResult r = run_voxen({"x", image, "out/"}, dir.path, "yyyyyy", c.env);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(r.out);
    EXPECT_EQ(dir_names(dir.path), (std::set<std::string>{image, "out"}));
    expect_tree(dir.file("out"), c.host_name);
}

INSTANTIATE_TEST_SUITE_P(, EncodingExtractTree,
                         testing::ValuesIn(std::vector<TreeCase>{
                             {"Utf8LocaleWritesUtf8Names", kUtf8Locale, as_utf8},
                             {"CLocaleWritesRawBytes", kCLocale, as_raw},
                         }),
                         case_name<TreeCase>);

// ---------------------------------------------------------------------------
// A destination typed in UTF-8 is created under exactly those names.

struct DestinationCase {
    std::string name;
    std::vector<std::string> env;
    std::string destination;          // the argument
    std::vector<std::string> created; // directory components on the host
    std::string shown;                // the missing path in the question, decoded
};
void PrintTo(const DestinationCase &c, std::ostream *os) {
    *os << c.name;
}

class EncodingDestination : public EncodingCaseTest<DestinationCase> {};

TEST_P(EncodingDestination, CreatesTheNamedDirectories) {
    const DestinationCase &c = GetParam();
    TempDir dir;
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("README", "TXT"), "hello");
    add_file(f, 0, 1, name83(kSjisTesuto, "TXT"), "test\r\n");
    write_image(f, dir.file("d.dsk"));

    RunResult r = run_voxen({"e", "d.dsk", c.destination}, dir.path, "y", c.env);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    // The typed directory is shown as typed: UTF-8 under a UTF-8 locale,
    // the raw bytes under C; the rest is the locale's text.
    const std::string shown = c.env == kUtf8Locale ? c.shown : utf8_to_sjis(c.shown);
    EXPECT_EQ(r.out, in_locale(c.env, "--// voxen Ver.1.00 //--\n"
                                      "出力パスが見つかりません[") +
                         shown +
                         in_locale(c.env, "]\n"
                                          "作成しますか？\n"
                                          "  README.TXT           5 0002\n"
                                          "  ﾃｽﾄ.TXT              6 0003\n"));

    // Each level holds only the next one: no directory under another name.
    std::string path = dir.path;
    std::set<std::string> expected_top = {"d.dsk", c.created[0]};
    EXPECT_EQ(dir_names(path), expected_top);
    for (std::size_t i = 0; i < c.created.size(); ++i) {
        path += "/" + c.created[i];
        SCOPED_TRACE(path);
        ASSERT_TRUE(is_dir(path));
        std::set<std::string> inside;
        if (i + 1 < c.created.size()) {
            inside = {c.created[i + 1]};
        } else {
            bool utf8 = c.env == kUtf8Locale;
            inside = {"README.TXT", utf8 ? std::string("ﾃｽﾄ.TXT") : kSjisTesuto + ".TXT"};
        }
        EXPECT_EQ(dir_names(path), inside);
    }
    bool utf8 = c.env == kUtf8Locale;
    EXPECT_EQ(read_file(path + "/README.TXT"), "hello");
    EXPECT_EQ(read_file(path + "/" + (utf8 ? std::string("ﾃｽﾄ.TXT") : kSjisTesuto + ".TXT")),
              "test\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    , EncodingDestination,
    testing::ValuesIn(std::vector<DestinationCase>{
        {"KanjiAndKatakana", kUtf8Locale, "出力/サブ/", {"出力", "サブ"}, "出力/サブ"},
        {"KanjiEndingIn5C", kUtf8Locale, "表示/", {"表示"}, "表示"},
        {"KatakanaEndingIn5CEachLevel", kUtf8Locale, "ソ/ソ/", {"ソ", "ソ"}, "ソ/ソ"},
        {"HalfWidthWithBackslash", kUtf8Locale, "ｿﾌﾄ\\ﾃﾞｰﾀ\\", {"ｿﾌﾄ", "ﾃﾞｰﾀ"}, "ｿﾌﾄ\\ﾃﾞｰﾀ"},
        {"DriveRelative", kUtf8Locale, "c:出力/", {"出力"}, "c:出力"},
        // The full-width tilde is what 0x8160 means, and it comes back as itself.
        {"FullWidthTilde", kUtf8Locale, "波～/", {"波～"}, "波～"},
        {"RawShiftJisUnderC", kCLocale, kSjisHyouji + "/" + SO "/", {kSjisHyouji, SO}, "表示/ソ"},
        // The directory is the host's text: characters code page 932 lacks
        // or would change are taken as typed.
        {"Accented", kUtf8Locale, "josé/out/", {"josé", "out"}, "josé/out"},
        {"Emoji", kUtf8Locale, "😀 disk/", {"😀 disk"}, "😀 disk"},
        {"WaveDash", kUtf8Locale, "波〜/", {"波〜"}, "波〜"},
        {"YenSign", kUtf8Locale, "a¥b/", {"a¥b"}, "a¥b"},
        {"UnassignedBytesUnderUtf8", kUtf8Locale, "\xFF\xFE/", {"\xFF\xFE"}, "\xFF\xFE"},
    }),
    case_name<DestinationCase>);

// ---------------------------------------------------------------------------
// The image path: UTF-8 names under a UTF-8 locale, raw bytes under C.

struct ImageNameCase {
    std::string name;
    std::vector<std::string> env;
    std::string on_disk; // the image file's name in the host directory
    std::string argument;
};
void PrintTo(const ImageNameCase &c, std::ostream *os) {
    *os << c.name;
}

class EncodingImageName : public EncodingCaseTest<ImageNameCase> {};

TEST_P(EncodingImageName, Opens) {
    const ImageNameCase &c = GetParam();
    TempDir dir;
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("README", "TXT"), "hello");
    std::string host = dir.path + "/" + c.on_disk;
    if (host.find('/', dir.path.size() + 1) != std::string::npos) {
        ASSERT_EQ(::mkdir(host.substr(0, host.rfind('/')).c_str(), 0777), 0);
    }
    write_image(f, host);

    RunResult r = run_voxen({"l", c.argument}, dir.path, "", c.env);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "--// voxen Ver.1.00 //--\n"
                     "  README.TXT           5  93-04-12  10:24:36   _ _ _ A   0002\n");
}

INSTANTIATE_TEST_SUITE_P(
    , EncodingImageName,
    testing::ValuesIn(std::vector<ImageNameCase>{
        {"Katakana", kUtf8Locale, "ディスク.dsk", "ディスク.dsk"},
        {"KatakanaDefaultExtension", kUtf8Locale, "ディスク.dsk", "ディスク"},
        {"KanjiEndingIn5C", kUtf8Locale, "表示.dsk", "表示.dsk"},
        {"HalfWidth", kUtf8Locale, "ﾃﾞｨｽｸ.dsk", "ﾃﾞｨｽｸ.dsk"},
        {"InUtf8Directory", kUtf8Locale, "出力/ソフト.dsk", "出力/ソフト.dsk"},
        {"InUtf8DirectoryBackslash", kUtf8Locale, "出力/ソフト.dsk", "出力\\ソフト.dsk"},
        {"FullWidthTilde", kUtf8Locale, "波～.dsk", "波～.dsk"},
        // Under C every byte is taken as it is.
        {"RawShiftJisUnderC", kCLocale, kSjisSoft + ".dsk", kSjisSoft + ".dsk"},
        {"RawKanjiEndingIn5CUnderC", kCLocale, kSjisHyouji + ".dsk", kSjisHyouji + ".dsk"},
        {"NotUtf8UnderC", kCLocale, "\xFF\xFE.dsk", "\xFF\xFE.dsk"},
        {"EmojiBytesUnderC", kCLocale, "\xF0\x9F\x98\x80.dsk", "\xF0\x9F\x98\x80.dsk"},
        // Under UTF-8 the image path is taken as typed too, whatever it holds.
        {"Accented", kUtf8Locale, "josé.dsk", "josé.dsk"},
        {"Emoji", kUtf8Locale, "disk 😀.dsk", "disk 😀.dsk"},
        {"WaveDash", kUtf8Locale, "波〜.dsk", "波〜.dsk"},
        {"YenSign", kUtf8Locale, "a¥b.dsk", "a¥b.dsk"},
        // Bytes that are no UTF-8 pass as they are (a 0x5C among them would
        // separate: under UTF-8 every "\\" does).
        {"RawShiftJisUnderUtf8", kUtf8Locale, kSjisTesuto + ".dsk", kSjisTesuto + ".dsk"},
        {"NotUtf8UnderUtf8", kUtf8Locale, "\xFF\xFE.dsk", "\xFF\xFE.dsk"},
    }),
    case_name<ImageNameCase>);

// ---------------------------------------------------------------------------
// Arguments that do not convert are refused, naming the first of them.

struct RefusedCase {
    std::string name;
    std::vector<std::string> args;
    std::string refused; // the argument the line names, as given
    std::string shown;   // how a UTF-8 terminal shows it; empty: not checked
};
void PrintTo(const RefusedCase &c, std::ostream *os) {
    *os << c.name;
}

// Only the pattern (the destination's last component) is code page 932
// text; everything else is taken as typed (EncodingTakenAsTyped below).
const std::vector<RefusedCase> kRefused = {
    {"NotUtf8Pattern", {"e", "d.dsk", "out/\xFF\xFE"}, "out/\xFF\xFE", ""},
    {"NotUtf8PatternAlone", {"l", "d.dsk", "\xFF"}, "\xFF", ""},
    {"EmojiInPattern",
     {"x", "d.dsk", "out/\xF0\x9F\x98\x80.txt"},
     "out/\xF0\x9F\x98\x80.txt",
     "out/😀.txt"},
    {"AccentInPattern", {"e", "d.dsk", "josé/é*.txt"}, "josé/é*.txt", "josé/é*.txt"},
    {"TruncatedSequence", {"l", "d.dsk", "d\xE3\x81"}, "d\xE3\x81", ""},
    // An overlong "/" must not become a separator.
    {"OverlongSlash", {"x", "d.dsk", "out\xC0\xAF"}, "out\xC0\xAF", ""},
    {"Surrogate", {"e", "d.dsk", "\xED\xA0\x80.txt"}, "\xED\xA0\x80.txt", ""},
    // Characters that code page 932 folds into another: the wave dash comes
    // back as the full-width tilde, so the names matched would not be the
    // ones typed; the yen sign would become a path separator.
    {"WaveDashFolds", {"e", "d.dsk", "波〜.txt"}, "波〜.txt", "波〜.txt"},
    {"YenSignWouldSeparate", {"x", "d.dsk", "out/a¥b"}, "out/a¥b", "out/a¥b"},
};

class EncodingRefused : public EncodingCaseTest<RefusedCase> {};

TEST_P(EncodingRefused, OnAPipe) {
    const RefusedCase &c = GetParam();
    TempDir dir;
    RunResult r = run_voxen(c.args, dir.path, "y", kUtf8Locale);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    // Under UTF-8 the messages are UTF-8 and the argument is shown as typed.
    EXPECT_EQ(r.out, std::string(MSG_BANNER) + sjis_to_utf8(MSG_ERR_ARGUMENT_CHARSET) + "[ " +
                         c.refused + " ]\n" + sjis_to_utf8(MSG_USAGE));
    EXPECT_EQ(r.err, "");
    // Nothing was created on the way.
    EXPECT_TRUE(dir_names(dir.path).empty());
}

TEST_P(EncodingRefused, OnATerminal) {
    const RefusedCase &c = GetParam();
    TempDir dir;
    TerminalRun r = run_voxen_on_terminal(c.args, dir.path, utf8_terminal("y"));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    const std::string head = "--// voxen Ver.1.00 //--\nERROR:引数の文字を変換できません。[ ";
    const std::string tail = " ]\n" + sjis_to_utf8(MSG_USAGE);
    ASSERT_GE(r.out.size(), head.size() + tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    if (!c.shown.empty()) {
        EXPECT_EQ(r.out.substr(head.size(), r.out.size() - head.size() - tail.size()), c.shown);
    }
    EXPECT_TRUE(dir_names(dir.path).empty());
}

INSTANTIATE_TEST_SUITE_P(, EncodingRefused, testing::ValuesIn(kRefused), case_name<RefusedCase>);

// What is not the pattern is never refused for its characters: image paths
// are opened as typed (here: none of them exists), and an option is read by
// its second byte.
struct TakenCase {
    std::string name;
    std::vector<std::string> args;
    std::string after_banner; // UTF-8 messages, with the typed bytes as typed
    int exit_code;
};
void PrintTo(const TakenCase &c, std::ostream *os) {
    *os << c.name;
}

std::string open_error_for(const std::string &typed) {
    return sjis_to_utf8(MSG_ERR_OPEN) + "[ " + typed + " ]\n";
}

const std::vector<TakenCase> kTaken = {
    {"NotUtf8AsImage", {"l", "\xFF\xFE"}, open_error_for("\xFF\xFE.dsk"), 2},
    {"NotUtf8Alone", {"\xFF\xFE"}, open_error_for("\xFF\xFE.dsk"), 2},
    {"EmojiAsImage", {"l", "\xF0\x9F\x98\x80.dsk"}, open_error_for("\xF0\x9F\x98\x80.dsk"), 2},
    {"EmojiInDestination", {"x", "d.dsk", "out\xF0\x9F\x98\x80/"}, open_error_for("d.dsk"), 2},
    {"RawShiftJis", {"l", kSjisSoft + ".dsk"}, open_error_for(kSjisSoft + ".dsk"), 2},
    {"TruncatedSequence", {"l", "d\xE3\x81"}, open_error_for("d\xE3\x81.dsk"), 2},
    {"Surrogate", {"l", "\xED\xA0\x80.dsk"}, open_error_for("\xED\xA0\x80.dsk"), 2},
    {"BadOption", {"l", "d.dsk", "/\xFF"}, sjis_to_utf8(MSG_USAGE), 1},
    // Only the option's second byte counts: what follows it is never read.
    {"OptionTailNotUtf8", {"l", "d.dsk", "/e\xFF\xFE"}, open_error_for("d.dsk"), 2},
    {"FirstOfTwo", {"x", "\xFF.dsk", "\xFE/"}, open_error_for("\xFF.dsk"), 2},
    {"WaveDashImage", {"l", "波〜.dsk"}, open_error_for("波〜.dsk"), 2},
    {"YenSignInDirectory", {"x", "d.dsk", "a¥b/"}, open_error_for("d.dsk"), 2},
};

class EncodingTakenAsTyped : public EncodingCaseTest<TakenCase> {};

TEST_P(EncodingTakenAsTyped, OnAPipe) {
    const TakenCase &c = GetParam();
    TempDir dir;
    RunResult r = run_voxen(c.args, dir.path, "y", kUtf8Locale);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, std::string(MSG_BANNER) + c.after_banner);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir_names(dir.path).empty());
}

INSTANTIATE_TEST_SUITE_P(, EncodingTakenAsTyped, testing::ValuesIn(kTaken), case_name<TakenCase>);

// ---------------------------------------------------------------------------
// Entry names with no UTF-8 form keep their bytes.

struct RawNameCase {
    std::string name;
    std::string name11; // on the image
    std::string raw;    // the host file name: the display name's bytes
    std::string shown;  // a listing row's name field on a terminal
};

const std::vector<RawNameCase> kRawNames = {
    {"LoneLeadByte", "\x81       TXT", "\x81.TXT", "\uFFFD.TXT"},
    {"LoneLeadByteNoExtension", "\x81          ", "\x81", "\uFFFD"},
    {"FFBytes", "\xFF\xFF      BIN", "\xFF\xFF.BIN", "\uFFFD\uFFFD.BIN"},
    {"UnassignedSingleBytes", "\x80\xA0\xFD     DAT", "\x80\xA0\xFD.DAT", "\uFFFD\uFFFD\uFFFD.DAT"},
};

// All of kRawNames, then README.TXT, in the root or in a directory ソフト;
// each file holds its case name.
Floppy raw_names_image(bool in_soft_dir) {
    Floppy f = make_floppy_1440();
    uint16_t where = in_soft_dir ? add_dir(f, 0, 0, name83(kSjisSoft, "")) : 0;
    int index = in_soft_dir ? 2 : 0;
    for (const RawNameCase &c : kRawNames) {
        add_file(f, where, index++, c.name11, c.name);
    }
    add_file(f, where, index, name83("README", "TXT"), "hello");
    return f;
}

struct RawExtractCase {
    std::string name;
    std::string command;
    std::string destination;
    bool in_soft_dir;                  // the entries sit in a directory ソフト on the image
    std::vector<std::string> host_dir; // where they land, in UTF-8
};
void PrintTo(const RawExtractCase &c, std::ostream *os) {
    *os << c.name;
}

class EncodingRawNameExtract : public EncodingCaseTest<RawExtractCase> {};

TEST_P(EncodingRawNameExtract, KeepsTheBytes) {
    const RawExtractCase &c = GetParam();
    TempDir dir;
    write_image(raw_names_image(c.in_soft_dir), dir.file("raw.dsk"));
    RunResult r = run_voxen({c.command, "raw.dsk", c.destination}, dir.path, "yyyy", kUtf8Locale);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << testing::PrintToString(r.out);

    std::string path = dir.path;
    for (const std::string &component : c.host_dir) {
        EXPECT_EQ(dir_names(path).count(component), 1u) << path << " lacks " << component;
        path += "/" + component;
    }
    std::set<std::string> expected = {"README.TXT"};
    for (const RawNameCase &raw : kRawNames) {
        expected.insert(raw.raw);
        SCOPED_TRACE(raw.name);
        ASSERT_TRUE(is_file(path + "/" + raw.raw));
        EXPECT_EQ(read_file(path + "/" + raw.raw), raw.name);
    }
    EXPECT_EQ(dir_names(path), expected);
    EXPECT_EQ(read_file(path + "/README.TXT"), "hello");
}

INSTANTIATE_TEST_SUITE_P(, EncodingRawNameExtract,
                         testing::ValuesIn(std::vector<RawExtractCase>{
                             {"IntoAsciiDirectory", "e", "out/", false, {"out"}},
                             {"IntoUtf8Directory", "e", "出力/", false, {"出力"}},
                             {"TreeIntoAsciiDirectory", "x", "out/", true, {"out", "ソフト"}},
                             {"TreeIntoUtf8Directory", "x", "出力/", true, {"出力", "ソフト"}},
                         }),
                         case_name<RawExtractCase>);

TEST_F(EncodingTest, TerminalShowsReplacementForRawNames) {
    TempDir dir;
    write_image(raw_names_image(false), dir.file("raw.dsk"));
    TerminalRun r = run_voxen_on_terminal({"l", "raw.dsk"}, dir.path, utf8_terminal());
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), kRawNames.size() + 2) << r.out;
    EXPECT_EQ(lines[0], "--// voxen Ver.1.00 //--");
    for (std::size_t i = 0; i < kRawNames.size(); ++i) {
        const RawNameCase &c = kRawNames[i];
        SCOPED_TRACE(c.name);
        // Each byte is one column, and so is each U+FFFD: the padding is the
        // one of the bytes.
        std::string field = c.shown + std::string(12 - c.raw.size(), ' ');
        std::string size = std::to_string(c.name.size());
        EXPECT_EQ(lines[i + 1], "  " + field + " " + std::string(9 - size.size(), ' ') + size +
                                    "  93-04-12  10:24:36   _ _ _ A   000" + std::to_string(i + 2));
    }
    EXPECT_EQ(lines.back(), "  README.TXT           5  93-04-12  10:24:36   _ _ _ A   0006");
}

// A pair of a first and a second byte that code page 932 leaves unassigned
// is two columns of the listing, converted or not.
TEST_F(EncodingTest, TerminalColumnsStayWithUnassignedPairs) {
    TempDir dir;
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83(kSjisSoft, "DOC"), "soft\r\n");
    add_file(f, 0, 1, "\x85\x40      TXT", "unassigned row 0x85\r\n");
    add_file(f, 0, 2, "\xEB\x40      TXT", "unassigned row 0xEB\r\n");
    add_file(f, 0, 3, name83(kSjisTesuto, "TXT"), "test\r\n");
    write_image(f, dir.file("cols.dsk"));
    TerminalRun r = run_voxen_on_terminal({"l", "cols.dsk"}, dir.path, utf8_terminal());
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    // The date stands at column 25 in every row, as in the Shift-JIS bytes.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        std::size_t date = lines[i].find("  93-04-12");
        ASSERT_NE(date, std::string::npos);
        EXPECT_EQ(display_width(lines[i].substr(0, date)), 24);
    }
}

} // namespace
