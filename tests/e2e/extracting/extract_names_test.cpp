// Names that an image can hold and Windows cannot: every kind is extracted
// with its bytes, under its own name on POSIX and under the Windows form of
// it on Windows, where a warning line names the entry. Nothing is written to
// a device, dropped, or merged with another file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_lines.h"
#include "extract_support.h"
#include "floppy.h"
#include "platform/host_messages.h"
#include "run_voxen.h"

using namespace extract_support;

namespace {

struct NameKind {
    const char *kind;
    std::string base; // the entry's name and extension fields
    std::string ext;
    std::string shown; // the display name, as the listing line gives it
    bool windows_form; // Windows cannot hold it as it is
};

const NameKind kKinds[] = {
    {"question_mark", "A?B", "TXT", "A?B.TXT", true},
    {"star", "A*", "TXT", "A*.TXT", true},
    {"angle_brackets", "<IN>", "", "<IN>", true},
    {"bar", "A|B", "", "A|B", true},
    {"control_byte",
     "A\x01"
     "B",
     "",
     "A\x01"
     "B",
     true},
    {"device_con", "CON", "TXT", "CON.TXT", true},
    {"device_nul", "NUL", "", "NUL", true},
    {"device_aux", "AUX", "", "AUX", true},
    {"device_com1", "COM1", "DAT", "COM1.DAT", true},
    {"device_lpt1", "LPT1", "", "LPT1", true},
    {"trailing_dots", "ABC", ".", "ABC..", true},
    {"no_unicode_form",
     "\x85\x40"
     "X",
     "",
     "\x85\x40"
     "X",
     true},
    // Names that Windows holds as they are.
    {"plain", "PLAIN", "TXT", "PLAIN.TXT", false},
    {"kanji", "\x95\x5C\x8E\xA6", "", "\x95\x5C\x8E\xA6", false},
    {"underscore", "A_B", "TXT", "A_B.TXT", false},
};

TEST(ExtractNames, EveryKindIsWrittenWithItsBytesAndNamed) {
    Floppy f = make_floppy_1440();
    std::vector<std::uint16_t> clusters;
    int index = 0;
    for (const NameKind &k : kKinds) {
        clusters.push_back(add_file(f, 0, index, name83(k.base, k.ext), content(40, index)));
        ++index;
    }
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);
    EXPECT_EQ(r.exit_code, 0);

    std::string want = kBanner;
    std::vector<std::string> tree;
    index = 0;
    for (const NameKind &k : kKinds) {
        SCOPED_TRACE(k.kind);
        want += extract_line(k.shown, 40, clusters[static_cast<std::size_t>(index)]);
        std::string host = host_path_for(k.shown);
        if (testing_windows_binary() && k.windows_form) {
            want += std::string(MSG_WARN_HOST_NAME) + "[ out/" + k.shown + " ]\n";
        }
        tree.push_back(host);
        EXPECT_EQ(read_file(t.file("out/" + host)), content(40, index));
        ++index;
    }
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(list_tree(t.file("out")), sorted(tree));
}

// The Windows forms of different names never coincide, so each entry keeps
// a file of its own: "A?B" and "A_B" (or the full-width question mark) stay
// two files on every host.
TEST(ExtractNames, NamesThatDifferStayDifferentFiles) {
    Floppy f = make_floppy_1440();
    const std::vector<std::string> names = {"A?B", "A_B",
                                            "A\x81\x48"
                                            "B",
                                            "A*B"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        add_file(f, 0, static_cast<int>(i), name83(names[i], ""),
                 content(30, static_cast<unsigned>(i)));
    }
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);
    EXPECT_EQ(r.exit_code, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read_file(t.file("out/" + host_path_for(names[i]))),
                  content(30, static_cast<unsigned>(i)));
    }
    EXPECT_EQ(list_tree(t.file("out")).size(), names.size());
}

// With x, a directory whose name Windows cannot hold is made under its
// Windows form, named once, and its files land in it.
TEST(ExtractNames, DirectoriesTakeTheSameForm) {
    Floppy f = make_floppy_1440();
    std::uint16_t dir = add_dir(f, 0, 0, name83("AUX", ""));
    add_file(f, dir, 2, name83("IN", "TXT"), content(20, 1));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"x", "disk.dsk", "out/"}, t.path, "y");
    EXPECT_EQ(r.exit_code, 0);
    std::string host_dir = host_path_for("AUX");
    EXPECT_EQ(read_file(t.file("out/" + host_dir + "/IN.TXT")), content(20, 1));
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = r.out.find(MSG_WARN_HOST_NAME, at)) != std::string::npos; ++at) {
        ++warnings;
    }
    EXPECT_EQ(warnings, testing_windows_binary() ? 1u : 0u) << r.out;
}

} // namespace

namespace {

// Windows names do not differ by case: of "abc" and "ABC" on one image the
// second overwrites the first there, as on DOS; POSIX keeps both.
TEST(ExtractNames, NamesThatDifferOnlyByCase) {
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("abc", ""), content(10, 1));
    add_file(f, 0, 1, name83("ABC", ""), content(10, 2));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    make_dir(t.file("out"));
    RunResult r = run_voxen({"e", "disk.dsk", "out/"}, t.path);
    EXPECT_EQ(r.exit_code, 0);
    if (testing_windows_binary()) {
        EXPECT_EQ(list_tree(t.file("out")).size(), 1u);
        std::string name = list_tree(t.file("out"))[0];
        EXPECT_EQ(read_file(t.file("out/" + name)), content(10, 2));
    } else {
        EXPECT_EQ(list_tree(t.file("out")), (std::vector<std::string>{"ABC", "abc"}));
    }
}

} // namespace

namespace {

// What the user types reaches the host as the characters typed: a
// destination directory in Japanese, and a pattern that is matched against
// the Shift-JIS names on the image (voxen.exe reads both from the wide
// command line).
TEST(ExtractNames, TypedDestinationAndPatternInUtf8) {
    Floppy f = make_floppy_1440();
    const std::string soft = "\x83\x5C\x83\x74\x83\x67"; // ソフト
    std::uint16_t first = add_file(f, 0, 0, name83(soft, "DOC"), content(25, 1));
    add_file(f, 0, 1, name83("OTHER", "DOC"), content(25, 2));
    TempDir t;
    write_image(f, t.file("disk.dsk"));
    const std::string out_dir = "\xE5\x87\xBA\xE5\x8A\x9B"; // 出力
    make_dir(t.file(out_dir));
    const std::vector<std::string> utf8 = {"LC_ALL=C.UTF-8"};
    RunResult r = run_voxen({"e", "disk.dsk", out_dir + "/\xE3\x82\xBD*.*"}, t.path, "", utf8);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, kBanner + piped(utf8, extract_line(soft + ".DOC", 25, first)));
    EXPECT_EQ(list_tree(t.file(out_dir)), std::vector<std::string>{sjis_to_utf8(soft) + ".DOC"});
    EXPECT_EQ(read_file(t.file(out_dir + "/" + sjis_to_utf8(soft) + ".DOC")), content(25, 1));
}

} // namespace
