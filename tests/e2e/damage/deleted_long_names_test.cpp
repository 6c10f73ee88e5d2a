// --deleted with /n: mdel marks a long name's slots deleted as it marks the
// 8.3 entry, losing each slot's order number and the entry's first byte.
// Slots that still name the entry (one checksum that fits it, in the order
// their places give, cluster field 0, a whole name) give the deleted row its
// long name, and e/x recover the file under it; slots that fail a check
// leave the entry its "=E5" 8.3 form. The Sleuth Kit's fls lists the same
// long names.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "TZ=UTC"};
constexpr std::size_t kRootOffset = 19 * 512; // 1.44 MB: one reserved sector, two FATs of 9
constexpr std::size_t kRootEntries = 224;

void ran(const RunResult &r, const std::string &what) {
    ASSERT_EQ(r.exit_code, 0) << what << "\n" << r.out << r.err;
}

// The long names of the marked rows of a listing, in walk order.
std::vector<std::string> marked_long_names(const std::string &listing) {
    static const std::regex row(R"(^.\*\S+ +\d+ .* [0-9A-F]{4}  (.+)$)");
    std::vector<std::string> names;
    for (const std::string &line : split_lines(listing)) {
        std::smatch m;
        if (std::regex_match(line, m, row)) {
            names.push_back(m[1]);
        }
    }
    return names;
}

class DeletedLongNames : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *tool : {"mkfs.fat", "mcopy", "mdel", "mmd", "touch"}) {
            if (find_tool(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        ran(run_command({"mkfs.fat", "-C", "--invariant", "disk.img", "1440"}, t.path, kMtoolsEnv),
            "mkfs.fat");
        ran(run_command({"mmd", "-i", "disk.img", "::/Sub"}, t.path, kMtoolsEnv), "mmd");
        put("Long Report.txt", content(700, 1));
        put("a very long file name indeed.bin", content(3000, 2)); // three slots
        put(".profile", content(40, 3));                           // its 8.3 name starts elsewhere
        put("Inner Notes.txt", content(1500, 4));
        put("Kept File.txt", content(90, 5));
        ran(run_command({"mcopy", "-m", "-i", "disk.img", "Long Report.txt",
                         "a very long file name indeed.bin", ".profile", "Kept File.txt", "::/"},
                        t.path, kMtoolsEnv),
            "mcopy");
        ran(run_command({"mcopy", "-m", "-i", "disk.img", "Inner Notes.txt", "::/Sub/"}, t.path,
                        kMtoolsEnv),
            "mcopy");
        ran(run_command({"mdel", "-i", "disk.img", "::/Long Report.txt",
                         "::/a very long file name indeed.bin", "::/.profile",
                         "::/Sub/Inner Notes.txt"},
                        t.path, kMtoolsEnv),
            "mdel");
    }
    void put(const std::string &name, const std::string &bytes) {
        write_file(t.file(name), bytes);
        ran(run_command({"touch", "-d", "2001-02-03 04:05:06", name}, t.path, kMtoolsEnv), "touch");
    }
    // The root index of the deleted 8.3 entry whose name after its first
    // byte is `rest` (10 bytes).
    std::size_t deleted_entry(const std::string &img, const std::string &rest) {
        for (std::size_t i = 0; i < kRootEntries; ++i) {
            const std::size_t at = kRootOffset + i * 32;
            if (static_cast<unsigned char>(img[at]) == 0xE5 && img[at + 11] != 0x0F &&
                img.compare(at + 1, 10, rest) == 0) {
                return i;
            }
        }
        ADD_FAILURE() << "no deleted entry " << rest;
        return 0;
    }
    TempDir t;
};

TEST_F(DeletedLongNames, ListedUnderTheirLongNamesAsFlsListsThem) {
    RunResult r = run_voxen({"l", "disk.img", "/n", "--deleted"}, t.path);
    EXPECT_EQ(r.exit_code, 0);
    // The directory's row carries the time mmd made it.
    const std::string sub = "  SUB              <DIR>  ";
    const std::size_t rows = r.out.find('\n', kBanner.size() + sub.size());
    ASSERT_NE(rows, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(0, kBanner.size() + sub.size()), kBanner + sub) << r.out;
    EXPECT_EQ(r.out.substr(rows - 9, 9), "0002  Sub") << r.out;
    EXPECT_EQ(r.out.substr(rows + 1),
              "+*=E5NNERN~1.TXT      1500  01-02-03  04:05:06   _ _ _ A   000D  "
              "Inner Notes.txt\n"
              " *=E5ONGRE~1.TXT       700  01-02-03  04:05:06   _ _ _ A   0003  "
              "Long Report.txt\n"
              " *=E5VERYL~1.BIN      3000  01-02-03  04:05:06   _ _ _ A   0005  "
              "a very long file name indeed.bin\n"
              " *=E5ROFIL~1          40  01-02-03  04:05:06   _ _ _ A   000B  "
              ".profile\n"
              "  KEPTFI~1.TXT        90  01-02-03  04:05:06   _ _ _ A   000C  "
              "Kept File.txt\n")
        << r.out;
    if (find_tool("fls").empty()) {
        GTEST_SKIP() << "fls is not installed";
    }
    // fls -r -d: "r/r * 7:\tLong Report.txt", a directory's files after
    // their path.
    RunResult fls = run_command({"fls", "-r", "-d", "disk.img"}, t.path);
    ASSERT_EQ(fls.exit_code, 0) << fls.err;
    std::vector<std::string> theirs;
    for (const std::string &line : split_lines(fls.out)) {
        const std::size_t tab = line.find('\t');
        if (line.rfind("r/r * ", 0) == 0 && tab != std::string::npos) {
            const std::string path = line.substr(tab + 1);
            theirs.push_back(path.substr(path.rfind('/') + 1));
        }
    }
    EXPECT_EQ(sorted(theirs), sorted(marked_long_names(r.out))) << fls.out;
}

TEST_F(DeletedLongNames, RecoveredUnderTheirLongNames) {
    for (const char *mode : {"x", "e"}) {
        SCOPED_TRACE(mode);
        const std::string out = std::string(mode) + "out";
        RunResult r = run_voxen({mode, "disk.img", out + "/", "/n", "--deleted", "--yes"}, t.path);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        // e writes every directory's files into the one output directory.
        std::vector<std::string> want = {".profile", "Kept File.txt", "Long Report.txt",
                                         "a very long file name indeed.bin"};
        if (mode[0] == 'x') {
            want.push_back("Sub/");
            want.push_back("Sub/Inner Notes.txt");
        } else {
            want.push_back("Inner Notes.txt");
        }
        EXPECT_EQ(list_tree(t.file(out)), sorted(want)) << r.out;
        EXPECT_TRUE(read_file(t.file(out + "/Long Report.txt")) == content(700, 1));
        EXPECT_TRUE(read_file(t.file(out + "/a very long file name indeed.bin")) ==
                    content(3000, 2));
        EXPECT_TRUE(read_file(t.file(out + "/.profile")) == content(40, 3));
        EXPECT_NE(r.out.find(std::string(MSG_WARN_DELETED_GUESS) +
                             "[ \\Long Report.txt ] name = Long Report.txt\n"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(read_file(t.file(out + (mode[0] == 'x' ? "/Sub" : "") + "/Inner Notes.txt")) ==
                    content(1500, 4));
    }
    // Without /n the 8.3 form, as before.
    RunResult plain = run_voxen({"e", "disk.img", "plain/", "--deleted", "--yes"}, t.path);
    EXPECT_EQ(list_tree(t.file("plain")), sorted({"=E5NNERN~1.TXT", "=E5ONGRE~1.TXT", "=E5ROFIL~1",
                                                  "=E5VERYL~1.BIN", "KEPTFI~1.TXT"}))
        << plain.out;
}

// Each damage to the slots of "Long Report.txt" (two slots, right before
// its entry: "xt" and then "Long Report.t") leaves it its 8.3 form.
TEST_F(DeletedLongNames, SlotsThatFailAChecksLeaveThe83Name) {
    const std::string pristine = read_file(t.file("disk.img"));
    const std::size_t entry = deleted_entry(pristine, "ONGRE~1TXT");
    ASSERT_GE(entry, 2u);
    const std::size_t first_slot = kRootOffset + (entry - 1) * 32; // "Long Report.t"
    const std::size_t last_slot = kRootOffset + (entry - 2) * 32;  // "xt"
    ASSERT_EQ(pristine[first_slot + 1], 'L');
    struct Case {
        const char *what;
        void (*poke)(std::string &img, std::size_t first, std::size_t last);
        const char *long_name; // nullptr: the 8.3 form
    };
    const Case cases[] = {
        {"untouched", [](std::string &, std::size_t, std::size_t) {}, "Long Report.txt"},
        {"first letter in lower case: its 8.3 form is the same",
         [](std::string &img, std::size_t first, std::size_t) { img[first + 1] = 'l'; },
         "long Report.txt"},
        {"checksum of one slot changed",
         [](std::string &img, std::size_t first, std::size_t) { ++img[first + 13]; }, nullptr},
        {"cluster field of a slot set",
         [](std::string &img, std::size_t, std::size_t last) { img[last + 26] = 1; }, nullptr},
        {"first letter no longer the 8.3 name's",
         [](std::string &img, std::size_t first, std::size_t) { img[first + 1] = 'M'; }, nullptr},
        {"slots swapped",
         [](std::string &img, std::size_t first, std::size_t last) {
             std::swap_ranges(img.begin() + static_cast<std::ptrdiff_t>(first),
                              img.begin() + static_cast<std::ptrdiff_t>(first + 32),
                              img.begin() + static_cast<std::ptrdiff_t>(last));
         },
         nullptr},
        {"a live slot in front of the entry",
         [](std::string &img, std::size_t first, std::size_t) { img[first] = 0x01; }, nullptr},
        {"the last part's slot lost: what is left fills its slot and its extension is not the "
         "8.3 name's",
         [](std::string &img, std::size_t, std::size_t last) {
             std::fill(img.begin() + static_cast<std::ptrdiff_t>(last),
                       img.begin() + static_cast<std::ptrdiff_t>(last + 32), '\0');
             img[last] = static_cast<char>(0xE5);
         },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string img = pristine;
        c.poke(img, first_slot, last_slot);
        write_file(t.file("poked.img"), img);
        RunResult l = run_voxen({"l", "poked.img", "/n", "--deleted"}, t.path);
        EXPECT_EQ(l.exit_code, 0);
        const std::string row = " *=E5ONGRE~1.TXT       700  01-02-03  04:05:06   _ _ _ A   0003";
        EXPECT_NE(l.out.find(row + (c.long_name ? std::string("  ") + c.long_name : "") + "\n"),
                  std::string::npos)
            << l.out;
        const std::string out = t.file("out");
        run_command({"rm", "-rf", out}, t.path);
        RunResult x =
            run_voxen({"e", "poked.img", "out/*.TXT", "/n", "--deleted", "--yes"}, t.path);
        EXPECT_EQ(x.exit_code, 0) << x.out;
        const std::string written = c.long_name ? c.long_name : "=E5ONGRE~1.TXT";
        EXPECT_EQ(list_tree(out), sorted({written, "Inner Notes.txt", "Kept File.txt"})) << x.out;
        EXPECT_TRUE(read_file(out + "/" + written) == content(700, 1));
    }
}

// A file deleted and written again under its long name (as editors save):
// the live file keeps the name; the deleted copy is recovered under its
// 8.3 form beside it, never over it.
TEST(DeletedLongNamesAgain, DeletedCopyNeverReplacesTheLiveFile) {
    for (const char *tool : {"mkfs.fat", "mcopy", "mdel"}) {
        if (find_tool(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    TempDir t;
    ran(run_command({"mkfs.fat", "-C", "--invariant", "disk.img", "1440"}, t.path, kMtoolsEnv),
        "mkfs.fat");
    // The spare name's three entries come first: the new file takes them,
    // and the old one's slots stay whole after it.
    write_file(t.file("Spare Name One.txt"), content(10, 1));
    write_file(t.file("Long Report.txt"), content(300, 2));
    ran(run_command({"mcopy", "-i", "disk.img", "Spare Name One.txt", "Long Report.txt", "::/"},
                    t.path, kMtoolsEnv),
        "mcopy");
    ran(run_command({"mdel", "-i", "disk.img", "::/Spare Name One.txt", "::/Long Report.txt"},
                    t.path, kMtoolsEnv),
        "mdel");
    write_file(t.file("Long Report.txt"), content(500, 3));
    ran(run_command({"mcopy", "-i", "disk.img", "Long Report.txt", "::/"}, t.path, kMtoolsEnv),
        "mcopy");
    RunResult l = run_voxen({"l", "disk.img", "/n", "--deleted"}, t.path);
    EXPECT_EQ(marked_long_names(l.out), std::vector<std::string>{"Long Report.txt"}) << l.out;
    RunResult x = run_voxen({"e", "disk.img", "out/", "/n", "--deleted", "--yes"}, t.path);
    EXPECT_EQ(x.exit_code, 0) << x.out;
    EXPECT_EQ(list_tree(t.file("out")), sorted({"=E5ONGRE~1.TXT", "Long Report.txt"})) << x.out;
    EXPECT_TRUE(read_file(t.file("out/Long Report.txt")) == content(500, 3));
    EXPECT_TRUE(read_file(t.file("out/=E5ONGRE~1.TXT")) == content(300, 2));
}

// A name that fills its slots exactly has no end mark, and could be the
// tail of a longer name whose first slots were written over: it is taken
// only when its extension is the 8.3 name's.
TEST(DeletedLongNamesAgain, NameFillingItsSlotsNeedsItsExtension) {
    for (const char *tool : {"mkfs.fat", "mcopy", "mdel"}) {
        if (find_tool(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    struct Case {
        const char *name;
        const char *shown; // the long name the deleted row shows, or ""
    };
    const Case cases[] = {
        {"Long Rep.text", "Long Rep.text"}, // 13 units, extension TEX
        {"Thirteen char", ""},              // 13 units, no extension to show it
        {"twenty-six characters.long", "twenty-six characters.long"}, // 27 units: has its end mark
        {"Twenty-six letters long.ab", "Twenty-six letters long.ab"}, // 26, extension AB
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        ran(run_command({"mkfs.fat", "-C", "--invariant", "disk.img", "1440"}, t.path, kMtoolsEnv),
            "mkfs.fat");
        write_file(t.file(c.name), content(100, 1));
        ran(run_command({"mcopy", "-i", "disk.img", c.name, "::/"}, t.path, kMtoolsEnv), "mcopy");
        ran(run_command({"mdel", "-i", "disk.img", std::string("::/") + c.name}, t.path,
                        kMtoolsEnv),
            "mdel");
        RunResult l = run_voxen({"l", "disk.img", "/n", "--deleted"}, t.path);
        EXPECT_EQ(l.exit_code, 0);
        const std::vector<std::string> want =
            c.shown[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.shown};
        EXPECT_EQ(marked_long_names(l.out), want) << l.out;
    }
}

// Reports name a deleted entry by its long name where the slots give one.
TEST_F(DeletedLongNames, ReportsCarryTheLongName) {
    if (find_tool("jq").empty()) {
        GTEST_SKIP() << "jq is not installed";
    }
    RunResult r = run_voxen({"l", "disk.img", "/n", "--deleted", "--json"}, t.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    write_file(t.file("report.json"), r.out);
    RunResult q = run_command(
        {"jq", "-r", "select(.deleted) | [.path, .name, .long_name] | join(\"|\")", "report.json"},
        t.path);
    ASSERT_EQ(q.exit_code, 0) << q.err << r.out;
    EXPECT_EQ(q.out, "Sub/Inner Notes.txt|=E5NNERN~1.TXT|Inner Notes.txt\n"
                     "Long Report.txt|=E5ONGRE~1.TXT|Long Report.txt\n"
                     "a very long file name indeed.bin|=E5VERYL~1.BIN|"
                     "a very long file name indeed.bin\n"
                     ".profile|=E5ROFIL~1|.profile\n");
    RunResult d = run_voxen({"l", "disk.img", "/n", "--deleted", "--dfxml"}, t.path);
    ASSERT_EQ(d.exit_code, 0) << d.err;
    for (const char *name : {"Sub/Inner Notes.txt", "Long Report.txt",
                             "a very long file name indeed.bin", ".profile"}) {
        EXPECT_NE(d.out.find(std::string("<filename>") + name + "</filename>"), std::string::npos)
            << name << "\n"
            << d.out;
    }
}

} // namespace
