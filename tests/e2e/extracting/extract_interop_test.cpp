// An image written by dosfstools and mtools, extracted by voxen and by
// mtools itself: the two trees must agree byte for byte and second for second.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

// Builds a directory tree with known bytes and stamps, has mkfs.fat, mmd and mcopy carry it onto a
// 1440 KB FAT12 image, then extracts that image with the program under test into out/ and with
// mcopy into ref/. The two tables drive each stage, so an entry added there is created, copied and
// compared without further code. Order matters: directories come before files, and extraction
// starts only when no earlier step has failed.
const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1"};

struct SourceFile {
    const char *path; // below the tree's root, upper-case 8.3 components
    std::size_t size;
};

// Thirty files from 0 bytes to 40 KB: sizes around the 512-byte cluster, the
// 2000-byte transfer buffer and the 65535-byte output block included.
const SourceFile kFiles[] = {
    {"README.TXT", 1234},
    {"EMPTY.DAT", 0},
    {"ONE.BIN", 1},
    {"TWO.BIN", 2},
    {"SECTOR.BIN", 512},
    {"SECTOR1.BIN", 513},
    {"SECTORM.BIN", 511},
    {"AUTOEXEC.BAT", 77},
    {"DOCS/MANUAL.TXT", 3960},
    {"DOCS/INDEX.TXT", 1999},
    {"DOCS/CHAPTER1.DOC", 2000},
    {"DOCS/CHAPTER2.DOC", 2001},
    {"DOCS/EMPTY.TXT", 0},
    {"DOCS/SUB/NOTE.TXT", 31},
    {"DOCS/SUB/BIG.DAT", 40000},
    {"DOCS/SUB/MID.DAT", 12345},
    {"DATA/TABLE.CSV", 4095},
    {"DATA/TABLE2.CSV", 4096},
    {"DATA/TABLE3.CSV", 4097},
    {"DATA/DEEP/LEVEL2.BIN", 8191},
    {"DATA/DEEP/DEEPER/LEVEL3.BIN", 16384},
    {"DATA/DEEP/DEEPER/LAST.TXT", 777},
    {"DATA/DEEP/DEEPER/NOEXT", 300},
    {"GAMES/GAME.EXE", 32767},
    {"GAMES/GAME.OVL", 20000},
    {"GAMES/SAVE/SLOT1.SAV", 1024},
    {"GAMES/SAVE/SLOT2.SAV", 1025},
    {"GAMES/SAVE/SLOT3.SAV", 2047},
    {"GAMES/SAVE/SLOT4.SAV", 2048},
    {"ZLAST.TXT", 5555},
};

// Each parent stands before its children, since mkdir and mmd make one level at a time.
const char *kDirs[] = {"DOCS",  "DOCS/SUB",  "DATA", "DATA/DEEP", "DATA/DEEP/DEEPER",
                       "GAMES", "GAMES/SAVE"};

void make_dir(const std::string &path) {
    // ASSERT leaves only this helper, not the calling test, so the test itself has to ask
    // HasFailure().
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

void set_mtime(const std::string &path, std::time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

void expect_ran(const RunResult &r, const std::string &what) {
    EXPECT_EQ(r.exit_code, 0) << what << "\nstdout: " << r.out << "\nstderr: " << r.err;
}

TEST(InteropExtract, TreeMatchesWhatMtoolsExtracts) {
    for (const char *tool : {"mkfs.fat", "mmd", "mcopy"}) {
        if (find_tool(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    TempDir t;
    make_dir(t.file("src"));
    for (const char *d : kDirs) {
        make_dir(t.file(std::string("src/") + d));
    }
    // Every stamp on an even second, as DOS keeps them, spread over decades.
    std::map<std::string, std::time_t> stamps;
    unsigned seed = 0;
    for (const SourceFile &sf : kFiles) {
        std::string path = t.file(std::string("src/") + sf.path);
        write_file(path, content(sf.size, ++seed));
        // Start and step are both even, so each stamp is too: the first file gets 531536062 (1986)
        // and the thirtieth 1446081860 (2015). An odd second would be lost in the two-second DOS
        // stamp.
        std::time_t when = 500000000 + static_cast<std::time_t>(seed) * 31536062;
        set_mtime(path, when);
        stamps[sf.path] = when;
    }

    expect_ran(run_command({"mkfs.fat", "-C", "-F", "12", "--invariant", "disk.img", "1440"},
                           t.path, kMtoolsEnv),
               "mkfs.fat");
    for (const char *d : kDirs) {
        expect_ran(
            run_command({"mmd", "-i", "disk.img", std::string("::/") + d}, t.path, kMtoolsEnv),
            std::string("mmd ") + d);
    }
    for (const SourceFile &sf : kFiles) {
        expect_ran(run_command({"mcopy", "-m", "-i", "disk.img", std::string("src/") + sf.path,
                                std::string("::/") + sf.path},
                               t.path, kMtoolsEnv),
                   std::string("mcopy ") + sf.path);
    }
    // The helpers above only record their failures. Stopping here keeps a half-built image from
    // producing a second set of misleading differences.
    ASSERT_FALSE(HasFailure());

    // out/ does not exist yet, so the run has to ask before making directories. 64 answers are
    // more than the eight directories it can need.
    RunResult r = run_voxen({"x", "disk.img", "out/"}, t.path, std::string(64, 'y'));
    ASSERT_EQ(r.exit_code, 0) << sjis_to_utf8(r.out);
    make_dir(t.file("ref"));
    // -s descends into subdirectories, -m keeps the stamps and -n overwrites without asking; ref/
    // has to exist first.
    expect_ran(run_command({"mcopy", "-s", "-m", "-n", "-i", "disk.img", "::*", "ref/"}, t.path,
                           kMtoolsEnv),
               "mcopy -s");

    std::vector<std::string> ours = list_tree(t.file("out"));
    std::vector<std::string> theirs = list_tree(t.file("ref"));
    EXPECT_EQ(ours, theirs);
    std::vector<std::string> source = list_tree(t.file("src"));
    // Comparing with the source as well shows an entry that both extractors miss, or that never
    // reached the image.
    EXPECT_EQ(ours, source);
    for (const SourceFile &sf : kFiles) {
        SCOPED_TRACE(sf.path);
        FileInfo mine = file_info(t.file(std::string("out/") + sf.path));
        FileInfo ref = file_info(t.file(std::string("ref/") + sf.path));
        ASSERT_TRUE(mine.regular);
        ASSERT_TRUE(ref.regular);
        EXPECT_EQ(mine.mtime.tv_sec, ref.mtime.tv_sec);
        // Checked against the stamp set on the source too, so that two equal but wrong results do
        // not pass.
        EXPECT_EQ(mine.mtime.tv_sec, stamps[sf.path]);
        std::string data = read_file(t.file(std::string("out/") + sf.path));
        EXPECT_TRUE(data == read_file(t.file(std::string("ref/") + sf.path)));
        EXPECT_TRUE(data == read_file(t.file(std::string("src/") + sf.path)));
    }
}

} // namespace
