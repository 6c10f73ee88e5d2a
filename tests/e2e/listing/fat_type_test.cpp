// Only FAT12 is read as FAT12. Volumes made by mkfs.fat -F 16 and -F 32 end
// before the walk with the line that names their type, in every mode, and
// nothing is written; the boundary of 4085 clusters refuses a volume only
// when its FAT really holds 16-bit entries for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

struct MadeVolume {
    const char *name;
    const char *fat_bits; // mkfs.fat -F
    const char *kilobytes;
    const char *message;
};

const MadeVolume kMade[] = {
    {"fat16_16mb_16bit_total", "16", "16384", MSG_ERR_FAT16},
    {"fat16_40mb_32bit_total", "16", "40960", MSG_ERR_FAT16},
    {"fat32_40mb", "32", "40960", MSG_ERR_FAT32},
};

// An image made and filled by the real tools, with a file of 3000 bytes in
// the root and one in a directory.
bool make_volume(const TempDir &t, const MadeVolume &v) {
    if (find_tool("mkfs.fat").empty() || find_tool("mcopy").empty()) {
        return false;
    }
    std::string img = t.file("vol.dsk");
    RunResult mk = run_command({"mkfs.fat", "-C", "-F", v.fat_bits, img, v.kilobytes}, t.path);
    EXPECT_EQ(mk.exit_code, 0) << mk.err;
    write_file(t.file("data.bin"), content(3000, 1));
    RunResult md = run_command({"mmd", "-i", img, "::DIR"}, t.path);
    RunResult cp1 = run_command({"mcopy", "-i", img, t.file("data.bin"), "::DATA.BIN"}, t.path);
    RunResult cp2 =
        run_command({"mcopy", "-i", img, t.file("data.bin"), "::DIR/INNER.BIN"}, t.path);
    EXPECT_EQ(md.exit_code + cp1.exit_code + cp2.exit_code, 0) << md.err << cp1.err << cp2.err;
    return true;
}

TEST(FatType, VolumesMadeAsFat16OrFat32AreRefusedInEveryMode) {
    for (const MadeVolume &v : kMade) {
        SCOPED_TRACE(v.name);
        TempDir t;
        if (!make_volume(t, v)) {
            GTEST_SKIP() << "mkfs.fat or mtools missing";
        }
        const std::vector<std::vector<std::string>> runs = {
            {"l", "vol.dsk"},         {"l", "vol.dsk", "/x"},   {"l", "vol.dsk", "/w"},
            {"e", "vol.dsk", "out/"}, {"x", "vol.dsk", "out/"},
        };
        for (const auto &args : runs) {
            SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args[2] : ""));
            RunResult r = run_voxen(args, t.path, "yyyy");
            EXPECT_EQ(r.exit_code, 4);
            EXPECT_EQ(r.out, kBanner + v.message);
            EXPECT_EQ(list_tree(t.path), sorted({"data.bin", "vol.dsk"}));
        }
        // The geometry still comes first with /e.
        RunResult e = run_voxen({"l", "vol.dsk", "/e"}, t.path);
        EXPECT_EQ(e.exit_code, 4);
        std::vector<std::string> lines = split_lines(e.out);
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines.back() + "\n", v.message);
    }
}

// ---------------------------------------------------------------------------

struct Boundary {
    const char *name;
    std::uint16_t clusters;
    std::uint16_t sectors_per_fat;
    bool total_in_32_bits;
    bool refused;
};

// 512-byte sectors, one per cluster, one reserved sector, two FATs, 224 root
// entries (14 sectors). Twelve FAT sectors hold 12-bit entries for 4094
// clusters; sixteen hold 16-bit entries for 4094.
const Boundary kBoundaries[] = {
    {"fat12_of_4084_clusters", 4084, 12, false, false},
    {"4085_clusters_on_a_fat12_sized_fat", 4085, 12, false, false},
    {"4085_clusters_on_a_fat16_sized_fat", 4085, 16, false, true},
    {"4085_clusters_total_in_32_bits", 4085, 16, true, true},
    {"4084_clusters_on_a_fat16_sized_fat", 4084, 16, false, false},
};

TEST(FatType, FourThousandEightyFiveClustersWithA16BitFatIsFat16) {
    for (const Boundary &b : kBoundaries) {
        SCOPED_TRACE(b.name);
        Geometry g{512,  1,
                   1,    2,
                   224,  static_cast<std::uint16_t>(1 + 2 * b.sectors_per_fat + 14 + b.clusters),
                   0xF0, b.sectors_per_fat};
        Floppy f = make_floppy(g);
        // The builder lays out at most 4084 clusters, the most FAT12 has; a
        // file on 0xFEF, the last cluster number voxen reads as data.
        ASSERT_EQ(cluster_count(f), 4084u);
        std::uint16_t last = 0xFEF;
        std::string data = content(300, 2);
        put_data(f, {last}, data);
        put_root_entry(
            f, 0,
            dirent(name83("LAST", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate, last, 300));
        if (b.total_in_32_bits) {
            std::uint32_t total = g.total_sectors;
            f.bytes[19] = f.bytes[20] = 0;
            for (int i = 0; i < 4; ++i) {
                f.bytes[32 + i] = static_cast<std::uint8_t>(total >> (8 * i));
            }
        }
        TempDir t;
        write_image(f, t.file("disk.dsk"));
        RunResult l = run_voxen({"l", "disk.dsk"}, t.path);
        RunResult e = run_voxen({"e", "disk.dsk", "out/"}, t.path, "y");
        if (b.refused) {
            EXPECT_EQ(l.exit_code, 4);
            EXPECT_EQ(l.out, kBanner + MSG_ERR_FAT16);
            EXPECT_EQ(e.out, kBanner + MSG_ERR_FAT16);
            EXPECT_EQ(list_tree(t.path), std::vector<std::string>{"disk.dsk"});
        } else {
            char row[96];
            std::snprintf(row, sizeof row,
                          "  LAST.BIN           300  93-04-12  10:24:36   _ _ _ A   %04X\n", last);
            EXPECT_EQ(l.exit_code, 0);
            EXPECT_EQ(l.out, kBanner + row);
            EXPECT_EQ(e.exit_code, 0);
            EXPECT_EQ(e.out,
                      kBanner + missing_dir_prompt("out") + extract_line("LAST.BIN", 300, last));
            EXPECT_TRUE(read_file(t.file("out/LAST.BIN")) == data);
        }
    }
}

// FAT32 is told by its own words: a 16-bit FAT size of 0 alone is still the
// out-of-memory error it always was.
TEST(FatType, NoFatSizeIsFat32OnlyWhenTheBootSectorSaysSo) {
    for (bool says_fat32 : {true, false}) {
        SCOPED_TRACE(says_fat32 ? "FAT32 at offset 82" : "no type text");
        Floppy f = make_floppy_1440();
        f.bytes[22] = f.bytes[23] = 0;
        if (says_fat32) {
            std::copy_n("FAT32   ", 8, f.bytes.begin() + 82);
        }
        TempDir t;
        write_image(f, t.file("disk.dsk"));
        RunResult r = run_voxen({"l", "disk.dsk"}, t.path);
        EXPECT_EQ(r.exit_code, says_fat32 ? 4 : 3);
        EXPECT_EQ(r.out, kBanner + (says_fat32 ? MSG_ERR_FAT32 : MSG_ERR_MEMORY));
    }
}

} // namespace
