// The FAT type a volume is read as, and the sector arithmetic under it.
// The type follows the cluster count (below 4085 FAT12, below 65525 FAT16,
// else FAT32; FAT32 also when only the 32-bit FAT size is given), with the
// FAT's size breaking the ties at exactly 4085 and 65525 clusters; a FAT too
// small for its clusters is cut to what it holds, with a warning; a FAT32
// whose FAT runs past the image ends at once. Sector positions are exact:
// a FAT12 volume past 32 MiB, made and filled by dosfstools and mtools,
// extracts as mtools does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "extract_support.h"

using namespace extract_support;

namespace {

const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1"};

// A volume of 512-byte sectors, one per cluster, one reserved sector (32
// on the FAT32 layout), two FATs, whose boot sector is all that is written:
// the rest of the file is a hole of zeros, so the FATs are free and the
// root is empty.
struct Boundary {
    const char *name;
    std::uint32_t clusters;
    std::uint16_t fat_16; // the 16-bit FAT size
    std::uint32_t fat_32; // the 32-bit one (0 on the FAT12/FAT16 layout)
    unsigned bits;        // the type voxen reads it as
    std::uint32_t held;   // clusters the FAT holds, when fewer than counted
};

const Boundary kBoundaries[] = {
    {"4084_clusters_fat12", 4084, 12, 0, 12, 0},
    // 4085 clusters: FAT16, unless the FAT holds 12-bit entries only.
    {"4085_clusters_on_a_fat12_sized_fat", 4085, 12, 0, 12, 0},
    {"4085_clusters_on_a_fat16_sized_fat", 4085, 16, 0, 16, 0},
    // A FAT too small for a FAT16 of 4085 clusters keeps any count FAT12.
    {"40000_clusters_on_a_fat12_sized_fat", 40000, 12, 0, 12, 0},
    // A FAT16 FAT too small for its count: 17 sectors hold 4352 entries.
    {"5000_clusters_on_a_fat_of_4350_is_cut", 5000, 17, 0, 16, 4350},
    {"65524_clusters_fat16", 65524, 256, 0, 16, 0},
    // 65525: FAT16 with a 16-bit FAT size, FAT32 without one.
    {"65525_clusters_with_a_16_bit_fat_size", 65525, 256, 0, 16, 0},
    {"65525_clusters_fat32_layout", 65525, 0, 512, 32, 0},
    // More with a 16-bit size: FAT32 on a FAT that can be one (1024 sectors
    // hold 131072 entries), else FAT16, cut to what 16 bits number.
    {"65526_clusters_with_a_16_bit_fat_size_fat32", 65526, 1024, 0, 32, 0},
    {"65526_clusters_on_a_fat16_sized_fat_is_cut", 65526, 256, 0, 16, 65525},
    // A FAT32 FAT of 512 sectors holds 65536 entries.
    {"70000_clusters_fat32_layout_is_cut", 70000, 0, 512, 32, 65534},
    // Only a 32-bit FAT size: FAT32 at any count.
    {"1000_clusters_fat32_layout", 1000, 0, 8, 32, 0},
};

void put16(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

struct BootFields {
    std::uint16_t reserved;
    std::uint16_t root_entries;
    std::uint32_t total;
    std::uint16_t fat_16;
    std::uint32_t fat_32;
    std::uint32_t root_cluster;
};

// A boot sector of 512-byte sectors and one sector per cluster.
std::vector<std::uint8_t> boot_sector(const BootFields &f) {
    std::vector<std::uint8_t> b(512, 0);
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    std::copy_n("MSWIN4.1", 8, b.begin() + 3);
    put16(b, 11, 512);
    b[13] = 1;
    put16(b, 14, f.reserved);
    b[16] = 2;
    put16(b, 17, f.root_entries);
    if (f.total < 0x10000) {
        put16(b, 19, f.total);
    } else {
        put32(b, 32, f.total);
    }
    b[21] = 0xF8;
    put16(b, 22, f.fat_16);
    put32(b, 36, f.fat_32);
    put32(b, 44, f.root_cluster);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

// The boot sector, then a hole up to `size` bytes.
void write_sparse(const std::string &path, const std::vector<std::uint8_t> &boot,
                  std::uint64_t size) {
    write_file(path, std::string(boot.begin(), boot.end()));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

std::string geometry_line(const char *label, std::uint64_t value) {
    return std::string(label) + std::to_string(value) + "\n";
}

TEST(FatType, TheClusterCountDecidesWithTheFatSizeAtTheTies) {
    for (const Boundary &b : kBoundaries) {
        SCOPED_TRACE(b.name);
        const bool fat32_layout = b.fat_16 == 0;
        BootFields f{};
        f.reserved = fat32_layout ? 32 : 1;
        f.root_entries = fat32_layout ? 0 : 512;
        f.fat_16 = b.fat_16;
        f.fat_32 = b.fat_32;
        f.root_cluster = 2;
        const std::uint32_t fat_sectors = fat32_layout ? b.fat_32 : b.fat_16;
        const std::uint32_t data_start = f.reserved + 2 * fat_sectors + f.root_entries / 16;
        f.total = data_start + b.clusters;
        TempDir t;
        write_sparse(t.file("vol.img"), boot_sector(f), static_cast<std::uint64_t>(f.total) * 512);

        std::string expected = kBanner;
        const std::uint64_t values[] = {512,
                                        1,
                                        f.reserved,
                                        2,
                                        f.root_entries,
                                        b.bits == 12 ? (f.total < 0x10000 ? f.total : 0) : f.total,
                                        0xF8,
                                        b.bits == 12 ? b.fat_16 : fat_sectors,
                                        data_start};
        std::array<std::string, 9> texts;
        std::array<const char *, 9> shown;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            texts[i] = std::to_string(values[i]);
            shown[i] = texts[i].c_str();
        }
        expected += geometry_lines(shown);
        if (b.bits != 12) {
            expected += std::string(MSG_GEO_FAT_TYPE) + "FAT" + std::to_string(b.bits) + "\n";
            expected += geometry_line(MSG_GEO_CLUSTERS, b.clusters);
        }
        if (b.bits == 32) {
            expected += geometry_line(MSG_GEO_ROOT_CLUSTER, 2);
        }
        if (b.held != 0) {
            expected += std::string(MSG_WARN_FAT_SHORT) + "clusters = " + std::to_string(b.held) +
                        " / " + std::to_string(b.clusters) + "\n";
        }
        RunResult r = run_voxen({"l", "vol.img", "/e"}, t.path);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_EQ(r.out, expected);
    }
}

// A FAT32 boot sector that claims 2^28 clusters, and a FAT of 2^21 sectors
// for them, in a file of 1 MiB: the count is cut to what 28-bit entries
// number, one read at the FAT's last entry finds it past the end, and every
// mode ends there, having written nothing.
TEST(FatType, AFat32ClaimingMoreThanTheImageHoldsEndsAtOnce) {
    BootFields f{};
    f.reserved = 32;
    f.fat_32 = (1u << 21) + 1;
    f.root_cluster = 2;
    f.total = 32 + 2 * f.fat_32 + (1u << 28);
    TempDir t;
    write_sparse(t.file("vol.img"), boot_sector(f), 1u << 20);
    const std::string error = std::string(MSG_WARN_FAT_SHORT) +
                              "clusters = 268435445 / 268435456\n" + MSG_ERR_FAT_PAST_END +
                              "clusters = 268435456\n";
    const std::vector<std::vector<std::string>> runs = {{"l", "vol.img"},
                                                        {"l", "vol.img", "/x"},
                                                        {"e", "vol.img", "out/"},
                                                        {"x", "vol.img", "out/"}};
    for (const auto &args : runs) {
        SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args[2] : ""));
        RunResult r = run_voxen(args, t.path, "yy");
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_EQ(r.out, kBanner + error);
        EXPECT_EQ(list_tree(t.path), std::vector<std::string>{"vol.img"});
    }
}

// A FAT12 volume of 64 KiB clusters, made by mkfs.fat, with 600 small files
// copied in by mcopy: from cluster 514 on, a cluster's first sector is past
// 65535, where 16-bit sector arithmetic would have wrapped onto the start
// of the volume. Every file comes out as mcopy takes it out. The image is
// sparse: each file fills a sliver of its cluster.
TEST(FatType, SectorsPast65535AreReadWhereTheyAre) {
    for (const char *tool : {"mkfs.fat", "mcopy"}) {
        if (find_tool(tool).empty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    TempDir t;
    make_dir(t.file("src"));
    std::vector<std::string> names;
    for (int d = 0; d < 3; ++d) {
        std::string dir = "src/D" + std::to_string(d);
        make_dir(t.file(dir));
        for (int i = 0; i < 200; ++i) {
            std::string name = dir + "/F" + std::to_string(i) + ".TXT";
            write_file(t.file(name), content(100 + static_cast<std::size_t>(i), d * 200u + i));
            names.push_back(name.substr(4));
        }
    }
    RunResult mk =
        run_command({"mkfs.fat", "-C", "-F", "12", "-s", "128", "--invariant", "vol.img", "65536"},
                    t.path, kMtoolsEnv);
    ASSERT_EQ(mk.exit_code, 0) << mk.err;
    RunResult cp =
        run_command({"mcopy", "-s", "-m", "-i", "vol.img", "src/D0", "src/D1", "src/D2", "::"},
                    t.path, kMtoolsEnv);
    ASSERT_EQ(cp.exit_code, 0) << cp.err;
    make_dir(t.file("ref"));
    RunResult ref = run_command({"mcopy", "-s", "-m", "-n", "-i", "vol.img", "::*", "ref/"}, t.path,
                                kMtoolsEnv);
    ASSERT_EQ(ref.exit_code, 0) << ref.err;

    RunResult x = run_voxen({"x", "vol.img", "out/"}, t.path, "yyyy");
    ASSERT_FALSE(x.timed_out);
    EXPECT_EQ(x.exit_code, 0) << sjis_to_utf8(x.out);
    EXPECT_EQ(list_tree(t.file("out")), list_tree(t.file("ref")));
    std::size_t differ = 0;
    for (const std::string &name : names) {
        std::string ours = read_file(t.file("out/" + name));
        if (ours != read_file(t.file("ref/" + name)) || ours != read_file(t.file("src/" + name))) {
            ++differ;
        }
    }
    EXPECT_EQ(differ, 0u);
    // The listing follows the same chains: no file is reported damaged.
    RunResult l = run_voxen({"l", "vol.img"}, t.path);
    EXPECT_EQ(l.exit_code, 0);
    EXPECT_EQ(l.out.find("WARNING"), std::string::npos) << sjis_to_utf8(l.out);
}

} // namespace
