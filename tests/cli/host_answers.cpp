// The command line and the extraction ask the host how paths are taken: the
// same arguments on a host with DOS limits (8.3 names, DOS path text, 99-byte
// paths) and on one with long names, each on paper, and which paths reach
// the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "floppy.h"
#include "guarded/messages.h"
#include "paper_host.h"

namespace {

const std::string kBanner = MSG_BANNER;

std::string image_bytes() {
    Floppy f = make_floppy_1440();
    add_file(f, 0, 0, name83("README", "TXT"), "readme");
    add_file(f, 0, 1, name83("VERYLONG", "TXT"), "long");
    std::uint16_t sub = add_dir(f, 0, 2, name83("SUB", ""));
    add_file(f, sub, 2, name83("NOTE", "TXT"), "note");
    return std::string(f.bytes.begin(), f.bytes.end());
}

// The events of one kind ("open", "mkdir"), in order.
std::vector<std::string> events(const std::string &kind) {
    std::vector<std::string> found;
    for (const std::string &e : paper().events) {
        if (e.compare(0, kind.size() + 1, kind + " ") == 0) {
            found.push_back(e.substr(kind.size() + 1));
        }
    }
    return found;
}

std::string refused(const char *message) {
    return kBanner + message + MSG_USAGE;
}

struct Outcome {
    int exit_code;
    // The path text and typed bytes of the first open, "" for none.
    std::string first_open;
    // The whole console, or "" when only the exit and the open matter.
    std::string console;
};

struct HostCase {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> images; // host paths where the image lies
    Outcome on_dos;
    Outcome on_long_names;
};

void PrintTo(const HostCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<HostCase> host_cases() {
    const std::string d65(65, 'd');
    const std::string d70(70, 'o');
    return {
        {"LongNameCutOnlyWhereTheHostCutsIt",
         {"l", "verylongname.image"},
         {"verylong.ima", "verylongname.image"},
         {0, "verylong.ima|12 rb", ""},
         {0, "verylongname.image|18 rb", ""}},
        {"ImageDirectoryPastDosLimit",
         {"l", d65 + "/disk"},
         {d65 + "/disk.dsk"},
         {1, "", refused(MSG_ERR_IMAGE_PATH_LONG)},
         {0, d65 + "/disk.dsk|74 rb", ""}},
        {"ImageArgumentPastDosBuffer",
         {"l", std::string(96, 'n') + ".dsk"},
         {std::string(96, 'n') + ".dsk"},
         {1, "", kBanner + MSG_USAGE},
         {0, std::string(96, 'n') + ".dsk|100 rb", ""}},
        {"LeadingBlanksDroppedOnlyOnDos",
         {"l", "  disk.img"},
         {"disk.img", "  disk.img"},
         {0, "disk.img|8 rb", ""},
         {0, "  disk.img|10 rb", ""}},
        {"SlashPathIsAnOptionOnDos",
         {"l", "/floppies/disk.dsk"},
         {"/floppies/disk.dsk"},
         {1, "", kBanner + MSG_USAGE},
         {0, "/floppies/disk.dsk|18 rb", ""}},
        {"LoneSlashPath",
         {"/floppies/disk"},
         {"/floppies/disk.dsk"},
         {1, "", kBanner + MSG_USAGE},
         {0, "/floppies/disk.dsk|18 rb", ""}},
        {"DoubledSlashBelowTheRoot",
         {"l", "//disk.dsk"},
         {"//disk.dsk"},
         {1, "", kBanner + MSG_USAGE},
         {0, "//disk.dsk|10 rb", ""}},
        {"SlashOptionsStayOptions",
         {"l", "/x", "disk", "/extra"},
         {"disk.dsk"},
         {0, "disk.dsk|8 rb", ""},
         {0, "disk.dsk|8 rb", ""}},
        {"DestinationDirectoryPastDosLimit",
         {"e", "disk", d70 + "/"},
         {"disk.dsk"},
         {1, "", refused(MSG_ERR_DEST_LONG)},
         {0, "disk.dsk|8 rb", ""}},
    };
}

class HostAnswers : public testing::TestWithParam<HostCase> {};

TEST_P(HostAnswers, TakePathsAsTheHostSays) {
    const HostCase &c = GetParam();
    const std::string image = image_bytes();
    for (bool dos : {true, false}) {
        SCOPED_TRACE(dos ? "DOS host" : "long-name host");
        const Outcome &want = dos ? c.on_dos : c.on_long_names;
        reset_paper(dos ? kDosHost : kLongNameHost);
        for (const std::string &at : c.images) {
            paper().files[at] = image;
        }
        paper().dirs.insert(std::string(70, 'o'));
        EXPECT_EQ(run_on_paper(c.args), want.exit_code) << paper().console;
        std::vector<std::string> opens = events("open");
        EXPECT_EQ(opens.empty() ? "" : opens[0], want.first_open);
        if (!want.console.empty()) {
            EXPECT_EQ(paper().console, want.console);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, HostAnswers, testing::ValuesIn(host_cases()),
                         [](const testing::TestParamInfo<HostCase> &info) {
                             return info.param.name;
                         });

// What the extraction hands over: the typed directory and the image's names
// apart, and the pattern cut to 8.3 on both hosts, since it is matched
// against 8.3 names.
TEST(HostAnswersExtraction, TypedPartAndImageNamesReachTheHostApart) {
    for (bool dos : {true, false}) {
        SCOPED_TRACE(dos ? "DOS host" : "long-name host");
        reset_paper(dos ? kDosHost : kLongNameHost);
        paper().files["disk.dsk"] = image_bytes();
        paper().dirs.insert("out");
        EXPECT_EQ(run_on_paper({"e", "disk", "out/verylongname.txt"}), 0);
        EXPECT_EQ(events("open"),
                  (std::vector<std::string>{"disk.dsk|8 rb", "out/VERYLONG.TXT|4 wb"}));
        EXPECT_EQ(paper().files["out/VERYLONG.TXT"], "long");
        // The stamp and the attributes go through the stream the copy was
        // written with: no second opening, no second path.
        EXPECT_EQ(events("time"), std::vector<std::string>{"out/VERYLONG.TXT"});
        EXPECT_EQ(events("attributes"), std::vector<std::string>{"out/VERYLONG.TXT"});

        reset_paper(dos ? kDosHost : kLongNameHost);
        paper().files["disk.dsk"] = image_bytes();
        paper().keys = "yy";
        EXPECT_EQ(run_on_paper({"x", "disk", "c:out\\new/"}), 0);
        EXPECT_EQ(events("mkdir"),
                  (std::vector<std::string>{"c:out|5", "c:out\\new|9", "c:out\\new/SUB|10"}));
        EXPECT_EQ(paper().files["out/new/SUB/NOTE.TXT"], "note");
        EXPECT_EQ(events("open").back(), "c:out\\new/SUB\\NOTE.TXT|10 wb");
        EXPECT_EQ(events("time").back(), "out/new/SUB/NOTE.TXT");
    }
}

// The output path's limit is the host's: at it the file is written, one byte
// past it the run ends naming the whole path, nothing cut.
TEST(HostAnswersExtraction, OutputPathLimitIsTheHosts) {
    struct Limit {
        const char *name;
        PaperAnswers answers;
        std::string dest; // directory for README.TXT (10 bytes)
    };
    PaperAnswers at21 = kLongNameHost;
    at21.path_max = 21;
    PaperAnswers at40 = kLongNameHost;
    at40.path_max = 40;
    const Limit limits[] = {
        {"host limit 21", at21, "abcdefghijk/"},
        {"host limit 40", at40, "c:\\" + std::string(10, 'o') + "\\" + std::string(18, 'p') + "\\"},
    };
    for (const Limit &l : limits) {
        SCOPED_TRACE(l.name);
        // The limit counts the host's form, without the drive prefix.
        std::size_t drive = l.dest[1] == ':' ? 2 : 0;
        ASSERT_EQ(l.dest.size() - drive + 10, l.answers.path_max + 1);
        for (bool past : {false, true}) {
            reset_paper(l.answers);
            paper().files["disk.dsk"] = image_bytes();
            // One byte less of directory brings the path to the limit.
            std::string dest = past ? l.dest : l.dest.substr(0, l.dest.size() - 2) + l.dest.back();
            std::string host_dir = dest.substr(dest[1] == ':' ? 2 : 0);
            std::replace(host_dir.begin(), host_dir.end(), '\\', '/');
            host_dir.pop_back();
            paper().dirs.insert(host_dir);
            int code = run_on_paper({"e", "disk", dest + "README.TXT"});
            if (past) {
                EXPECT_EQ(code, 2);
                EXPECT_EQ(paper().console,
                          kBanner + MSG_ERR_OUTPUT_PATH_LONG + "[ " + dest + "README.TXT ]\n");
                EXPECT_EQ(events("open"), std::vector<std::string>{"disk.dsk|8 rb"});
            } else {
                EXPECT_EQ(code, 0) << paper().console;
                EXPECT_EQ(paper().files[host_dir + "/README.TXT"], "readme");
            }
        }
    }
}

// A host whose names are short: a destination holding a longer one is
// refused before anything is opened; one at the limit is taken.
TEST(HostAnswersExtraction, NameLimitIsTheHosts) {
    PaperAnswers answers = kLongNameHost;
    answers.name_max = 8;
    for (const std::string &dir : {std::string("abcdefgh"), std::string("abcdefghi")}) {
        SCOPED_TRACE(dir);
        reset_paper(answers);
        paper().files["disk.dsk"] = image_bytes();
        paper().dirs.insert(dir);
        int code = run_on_paper({"e", "disk", dir + "/NOTE.TXT"});
        if (dir.size() <= 8) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(paper().files[dir + "/NOTE.TXT"], "note");
        } else {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(paper().console, refused(MSG_ERR_DEST_LONG));
        }
    }
}

// The old 99-byte tree limit, kept by a host that reports it: out/ and ten
// levels of ABCDEFGH\ make 94 bytes.
TEST(HostAnswersExtraction, DosTreeEndsAt99Bytes) {
    const std::string level = "ABCDEFGH";
    std::string dir94 = "out/";
    for (int i = 0; i < 10; ++i) {
        dir94 += level + "\\";
    }
    struct Case {
        const char *name;
        std::string file;
        bool fits;
    };
    const Case cases[] = {{"99 bytes fit", "A", true}, {"100 bytes", "AB", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Floppy f = make_floppy_1440();
        std::uint16_t dir = 0;
        for (int i = 0; i < 10; ++i) {
            dir = add_dir(f, dir, dir == 0 ? 0 : 2, name83(level, ""));
        }
        add_file(f, dir, 2, name83(c.file, "TXT"), "deep");
        for (const PaperAnswers &answers : {kDosHost, kLongNameHost}) {
            reset_paper(answers);
            paper().files["disk.dsk"] = std::string(f.bytes.begin(), f.bytes.end());
            paper().dirs.insert("out");
            paper().keys = std::string(20, 'y');
            int code = run_on_paper({"x", "disk", "out/"});
            if (c.fits || !answers.cuts_names_to_8_3) {
                EXPECT_EQ(code, 0) << paper().console;
            } else {
                EXPECT_EQ(code, 2);
                EXPECT_EQ(paper().console.substr(paper().console.rfind(MSG_ERR_OUTPUT_PATH_LONG)),
                          std::string(MSG_ERR_OUTPUT_PATH_LONG) + "[ " + dir94 + c.file +
                              ".TXT ]\n");
            }
        }
    }
}

} // namespace
