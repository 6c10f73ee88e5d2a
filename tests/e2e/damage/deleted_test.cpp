// --deleted (and /u): files deleted by mdel, as DOS deletes them, are listed
// with a "*" beside the depth column and their lost first byte as "=E5",
// and recovered under that name while their clusters are free; once another
// file has taken their clusters, a warning says they cannot be, and nothing
// is written. Without the option nothing of them shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1"};

void ran(const RunResult &r, const std::string &what) {
    ASSERT_EQ(r.exit_code, 0) << what << "\n" << r.out << r.err;
}

class Deleted : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *tool : {"mkfs.fat", "mcopy", "mdel", "mmd"}) {
            if (find_tool(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        ran(run_command({"mkfs.fat", "-C", "--invariant", "disk.img", "1440"}, t.path, kMtoolsEnv),
            "mkfs.fat");
        ran(run_command({"mmd", "-i", "disk.img", "::/SUB"}, t.path, kMtoolsEnv), "mmd");
        write_file(t.file("KEEP.TXT"), content(700, 1));
        write_file(t.file("GONE.BIN"), content(5000, 2));
        write_file(t.file("INNER.TXT"), content(1500, 3));
        ran(run_command({"mcopy", "-m", "-i", "disk.img", "KEEP.TXT", "GONE.BIN", "::/"}, t.path,
                        kMtoolsEnv),
            "mcopy");
        ran(run_command({"mcopy", "-m", "-i", "disk.img", "INNER.TXT", "::/SUB/"}, t.path,
                        kMtoolsEnv),
            "mcopy");
        ran(run_command({"mdel", "-i", "disk.img", "::/GONE.BIN", "::/SUB/INNER.TXT"}, t.path,
                        kMtoolsEnv),
            "mdel");
    }
    TempDir t;
};

// The rows of a listing, from voxen's own listing of the same disk before
// the deletion would be too much machinery: the columns are checked here.
TEST_F(Deleted, ListedMarkedOnlyWithTheOption) {
    RunResult plain = run_voxen({"l", "disk.img"}, t.path);
    EXPECT_EQ(plain.out.find("=E5"), std::string::npos) << plain.out;
    for (const char *option : {"--deleted", "/u"}) {
        SCOPED_TRACE(option);
        RunResult r = run_voxen({"l", "disk.img", option}, t.path);
        EXPECT_EQ(r.exit_code, 0);
        std::vector<std::string> lines = split_lines(r.out);
        std::vector<std::string> marked;
        for (const std::string &line : lines) {
            if (line.size() > 2 && line[1] == '*') {
                marked.push_back(line.substr(0, 24));
            }
        }
        // The marker, the name (12 columns), the size (9): in walk order.
        EXPECT_EQ(marked, (std::vector<std::string>{"+*=E5NNER.TXT       1500",
                                                    " *=E5ONE.BIN        5000"}))
            << r.out;
        // Every other row is a row of the plain listing.
        for (const std::string &line : lines) {
            if (line.size() > 2 && line[1] != '*') {
                EXPECT_NE(plain.out.find(line), std::string::npos) << line;
            }
        }
    }
}

TEST_F(Deleted, RecoveredWhileTheirClustersAreFree) {
    RunResult r = run_voxen({"x", "disk.img", "out/", "--deleted", "--yes"}, t.path);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(list_tree(t.file("out")),
              sorted({"=E5ONE.BIN", "KEEP.TXT", "SUB/", "SUB/=E5NNER.TXT"}));
    EXPECT_TRUE(read_file(t.file("out/=E5ONE.BIN")) == content(5000, 2));
    EXPECT_TRUE(read_file(t.file("out/SUB/=E5NNER.TXT")) == content(1500, 3));
    EXPECT_NE(
        r.out.find(std::string(MSG_WARN_DELETED_GUESS) + "[ \\=E5ONE.BIN ] name = =E5ONE.BIN\n"),
        std::string::npos)
        << r.out;
    // Without the option: only the live files.
    RunResult plain = run_voxen({"x", "disk.img", "plain/", "--yes"}, t.path);
    EXPECT_EQ(list_tree(t.file("plain")), sorted({"KEEP.TXT"}));
}

TEST_F(Deleted, NotRecoveredOnceAnotherFileHasTheirClusters) {
    write_file(t.file("NEW.DAT"), content(6000, 4));
    ran(run_command({"mcopy", "-m", "-i", "disk.img", "NEW.DAT", "::/"}, t.path, kMtoolsEnv),
        "mcopy");
    RunResult r = run_voxen({"e", "disk.img", "out/", "--deleted", "--yes"}, t.path);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find(MSG_WARN_DELETED_LOST), std::string::npos) << r.out;
    std::vector<std::string> tree = list_tree(t.file("out"));
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "=E5ONE.BIN"), 0) << r.out;
    EXPECT_TRUE(read_file(t.file("out/NEW.DAT")) == content(6000, 4));
}

} // namespace

namespace {

// A zeroed first root sector: DOS reads its zeros as the root's end, and
// the entries of the next sector lie past it. A listing says how many look
// live; with --deleted they are listed, a file extracted and a directory
// walked along their own chains.
TEST(PastTheEndMark, EntriesListedAndExtractedWithDeleted) {
    for (const char *tool : {"mkfs.fat", "mcopy", "mmd"}) {
        if (find_tool(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    TempDir t;
    ran(run_command({"mkfs.fat", "-C", "--invariant", "disk.img", "1440"}, t.path, kMtoolsEnv),
        "mkfs.fat");
    for (int i = 1; i <= 17; ++i) {
        const std::string name = "R" + std::to_string(i) + ".TXT";
        write_file(t.file(name), content(40u + static_cast<unsigned>(i), static_cast<unsigned>(i)));
        ran(run_command({"mcopy", "-m", "-i", "disk.img", name, "::/"}, t.path, kMtoolsEnv),
            "mcopy");
    }
    ran(run_command({"mmd", "-i", "disk.img", "::/LATE"}, t.path, kMtoolsEnv), "mmd");
    write_file(t.file("IN.TXT"), content(600, 30));
    ran(run_command({"mcopy", "-m", "-i", "disk.img", "IN.TXT", "::/LATE/"}, t.path, kMtoolsEnv),
        "mcopy");
    std::string img = read_file(t.file("disk.img"));
    std::fill(img.begin() + 19 * 512, img.begin() + 20 * 512, '\0');
    write_file(t.file("disk.img"), img);

    RunResult l = run_voxen({"l", "disk.img"}, t.path);
    EXPECT_EQ(l.exit_code, 0);
    EXPECT_EQ(l.out, kBanner + past_end_mark("\\", 2));
    RunResult x = run_voxen({"x", "disk.img", "out/", "--deleted", "--yes"}, t.path);
    EXPECT_EQ(x.exit_code, 0) << x.out;
    EXPECT_TRUE(read_file(t.file("out/R17.TXT")) == content(57, 17));
    EXPECT_TRUE(read_file(t.file("out/LATE/IN.TXT")) == content(600, 30));
    // Without the option the extraction reads what DOS reads: nothing.
    RunResult plain = run_voxen({"x", "disk.img", "plain/", "--yes"}, t.path);
    EXPECT_EQ(list_tree(t.file("plain")), std::vector<std::string>{});
}

} // namespace
