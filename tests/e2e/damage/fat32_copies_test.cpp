// The FAT copies of a FAT32 volume made by mkfs.fat and filled by mcopy,
// one of them made stale by writing back its region from an earlier state of
// the same image (as a copy that is never updated leaves it). With mirroring
// on, every copy counts and each chain is taken from a copy in which it is
// intact, the first winning, as on FAT12 and FAT16; with one active FAT only
// that copy is current. fsck.fat -n must see the copies differ, and voxen
// must get every file out whole that mcopy gets out whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "extract_support.h"

using namespace extract_support;

namespace {

const std::vector<std::string> kToolEnv = {"MTOOLS_SKIP_CHECK=1", "TZ=UTC"};

struct Fat32CopiesCase {
    const char *name;
    int ext_flags;       // written at offset 40, or -1 to keep mkfs.fat's (mirroring on)
    unsigned stale_copy; // the copy written back from the earlier state, from 0
    unsigned copy_named; // the copy the per-file line names, from 1; 0: no line
    bool big_whole;      // BIG.BIN comes out whole
};

void PrintTo(const Fat32CopiesCase &c, std::ostream *os) {
    *os << c.name;
}

const Fat32CopiesCase kCases[] = {
    {"SecondCopyStale", -1, 1, 1, true},
    {"FirstCopyStale", -1, 0, 2, true},
    // One active FAT: the others are not consulted for chains.
    {"FirstActiveSecondStale", 0x80, 1, 0, true},
    {"SecondActiveFirstStale", 0x81, 0, 0, true},
    {"FirstActiveAndStale", 0x80, 0, 0, false},
    {"SecondActiveAndStale", 0x81, 1, 0, false},
};

std::uint32_t le(const std::string &img, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = v << 8 | static_cast<std::uint8_t>(img[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

// The first cluster of a root entry, as mshowfat names it.
std::string first_cluster(const TempDir &t, const std::string &name) {
    RunResult r = run_command({"mshowfat", "-i", "disk.img", "::" + name}, t.path, kToolEnv);
    const std::size_t open = r.out.find('<');
    const std::size_t end = r.out.find_first_of("->", open + 1);
    if (open == std::string::npos || end == std::string::npos) {
        throw std::runtime_error("mshowfat: " + r.out);
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04lX", std::stoul(r.out.substr(open + 1, end - open - 1)));
    return buf;
}

class Fat32Copies : public ::testing::TestWithParam<Fat32CopiesCase> {};

TEST_P(Fat32Copies, ChainsComeFromTheCopiesThatCount) {
    for (const char *tool : {"mkfs.fat", "mcopy", "mdel", "mshowfat", "fsck.fat"}) {
        if (find_tool(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    const Fat32CopiesCase &c = GetParam();
    TempDir t;
    const std::string big = content(300000, 1);
    const std::string small = content(5000, 2);
    write_file(t.file("big.bin"), big);
    write_file(t.file("small.bin"), small);
    ASSERT_EQ(run_command({"truncate", "-s", "40M", "disk.img"}, t.path).exit_code, 0);
    ASSERT_EQ(run_command({"mkfs.fat", "-F", "32", "--invariant", "disk.img"}, t.path, kToolEnv)
                  .exit_code,
              0);
    for (const char *name : {"::A.BIN", "::B.BIN"}) {
        ASSERT_EQ(
            run_command({"mcopy", "-i", "disk.img", "small.bin", name}, t.path, kToolEnv).exit_code,
            0);
    }
    const std::string earlier = read_file(t.file("disk.img"));
    // A.BIN's clusters freed, BIG.BIN laid over them and on: the earlier FAT
    // holds the start of BIG.BIN's chain as A.BIN's end and the rest free.
    ASSERT_EQ(run_command({"mdel", "-i", "disk.img", "::A.BIN"}, t.path, kToolEnv).exit_code, 0);
    ASSERT_EQ(run_command({"mcopy", "-i", "disk.img", "big.bin", "::BIG.BIN"}, t.path, kToolEnv)
                  .exit_code,
              0);
    const std::string big_cluster = first_cluster(t, "BIG.BIN");
    const std::string small_cluster = first_cluster(t, "B.BIN");

    std::string img = read_file(t.file("disk.img"));
    const std::size_t sector = le(img, 11, 2);
    const std::size_t fat_bytes = le(img, 36, 4) * sector;
    const std::size_t copy_at = le(img, 14, 2) * sector + c.stale_copy * fat_bytes;
    img.replace(copy_at, fat_bytes, earlier, copy_at, fat_bytes);
    if (c.ext_flags >= 0) {
        img[40] = static_cast<char>(c.ext_flags);
        img[41] = 0;
    }
    write_file(t.file("disk.img"), img);

    RunResult fsck = run_command({"fsck.fat", "-n", "disk.img"}, t.path, kToolEnv);
    EXPECT_NE(fsck.out.find("FATs differ"), std::string::npos) << fsck.out;

    const bool mirrored = c.ext_flags < 0;
    const std::string differ =
        mirrored ? std::string(MSG_WARN_FAT_COPIES_DIFFER) + "copies = 2\n" : "";
    const std::string named = c.copy_named != 0
                                  ? std::string(MSG_WARN_CHAIN_COPY) +
                                        "[ \\BIG.BIN ] fat = " + std::to_string(c.copy_named) + "\n"
                                  : "";
    const std::string broken = c.big_whole ? ""
                                           : std::string(MSG_WARN_FILE_BROKEN) +
                                                 "[ \\BIG.BIN ] size = 512 / 300000  cluster = "
                                                 "0000\n";
    const std::string rows = "  BIG.BIN         300000 " + big_cluster + "\n" + named + broken +
                             "  B.BIN             5000 " + small_cluster + "\n";

    // The listing says once that the copies differ (when they both count).
    RunResult l = run_voxen({"l", "disk.img"}, t.path);
    EXPECT_EQ(l.exit_code, 0);
    EXPECT_EQ(l.out.substr(0, kBanner.size() + differ.size()), kBanner + differ) << l.out;
    EXPECT_EQ(l.out.find(MSG_WARN_FAT_COPIES_DIFFER, kBanner.size() + 1), std::string::npos);

    make_dir(t.file("out"));
    RunResult x = run_voxen({"x", "disk.img", "out/"}, t.path);
    EXPECT_EQ(
        x.out,
        kBanner + rows +
            (c.big_whole ? "" : std::string(MSG_ERR_INCOMPLETE) + "files = 1  directories = 0\n"));
    EXPECT_EQ(x.exit_code, c.big_whole ? 0 : 4);
    EXPECT_EQ(read_file(t.file("out/B.BIN")), small);
    EXPECT_EQ(read_file(t.file("out/BIG.BIN")) == big, c.big_whole);

    // Every file mcopy gets out whole, voxen gets out whole.
    // mcopy gives up at the first file it cannot copy: one file a run.
    make_dir(t.file("peer"));
    for (const auto &[name, bytes] : {std::pair{"BIG.BIN", big}, std::pair{"B.BIN", small}}) {
        SCOPED_TRACE(name);
        const std::string copy = t.file(std::string("peer/") + name);
        run_command({"mcopy", "-n", "-m", "-i", "disk.img", std::string("::") + name, copy}, t.path,
                    kToolEnv);
        if (std::ifstream(copy) && read_file(copy) == bytes) {
            EXPECT_EQ(read_file(t.file(std::string("out/") + name)), bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, Fat32Copies, ::testing::ValuesIn(kCases),
                         case_name<Fat32CopiesCase>);

} // namespace
