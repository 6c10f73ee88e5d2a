// Clusters whose first sector lies past 65535. DOS computes that sector in
// 16 bits, where it wraps round and lands inside the image again, on bytes
// that a lower cluster or the root also names; voxen takes it exact, so such
// a cluster is read where it is or not at all, never from another's bytes.
// The images are 1.44 MB volumes with 255 sectors of 512 bytes per cluster:
// clusters 2 to 12 lie wholly in the image, and cluster 259, which 16 bits
// would put on sector 32 (the root's last), lies at sector 65568, far past
// its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "extract_support.h"
#include "listing_helpers.h"

using namespace extract_support;

namespace {

constexpr std::uint32_t kClusterBytes = 255 * 512;

Floppy wrap_floppy(bool patterned = true) {
    Geometry g = geometry_1440();
    g.sectors_per_cluster = 255;
    Floppy f = make_floppy(g);
    if (!patterned) {
        return f;
    }
    // Bytes that differ from sector to sector, so a copy taken from the wrong
    // position never matches.
    std::string pattern = content(f.bytes.size(), 7);
    std::size_t start = static_cast<std::size_t>(data_start_sector(f)) * 512;
    std::copy(pattern.begin() + static_cast<std::ptrdiff_t>(start), pattern.end(),
              f.bytes.begin() + static_cast<std::ptrdiff_t>(start));
    return f;
}

std::string cluster_data(const Floppy &f, std::uint16_t cluster) {
    std::uint32_t at = cluster_offset(f, cluster);
    return std::string(f.bytes.begin() + at, f.bytes.begin() + at + kClusterBytes);
}

std::size_t count_of(const std::string &text, const std::string &part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(WrappingClusters, TheFixtureWrapsAsDosComputesIt) {
    Floppy f = wrap_floppy();
    std::vector<std::uint16_t> held = clusters_held16(f);
    ASSERT_EQ(held.size(), 132u);
    EXPECT_EQ(held[10], 12);
    EXPECT_EQ(held[11], 259);
    EXPECT_EQ(cluster_sector16(f, 259), 32);
    EXPECT_EQ(cluster_sector16(f, 260), 287);
    EXPECT_EQ(cluster_sector16(f, 516), 31);
}

// A file whose chain runs through every cluster the image would hold whole
// at its 16-bit position: 132 clusters, 17,233,920 bytes as its size says.
// The copy takes clusters 2 to 12 and finds cluster 259 past the end of the
// image: the unreadable warning, and the file keeps what it had. A listing,
// which reads no data, finds the chain whole.
TEST(WrappingClusters, AClusterPast16BitSectorsIsReadWhereItIs) {
    Floppy f = wrap_floppy();
    std::vector<std::uint16_t> chain = clusters_held16(f);
    link_chain(f, chain);
    const std::uint32_t size = static_cast<std::uint32_t>(chain.size()) * kClusterBytes;
    ASSERT_EQ(size, 17233920u);
    put_root_entry(f, 0,
                   dirent(name83("WRAP", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate,
                          chain.front(), size));
    std::string expected;
    for (std::uint16_t c = 2; c <= 12; ++c) {
        expected += cluster_data(f, c);
    }

    const std::string warning =
        file_warning(MSG_WARN_FILE_UNREADABLE, "\\WRAP.BIN", 11 * kClusterBytes, size, 259);
    TempDir listed;
    write_image(f, listed.file("wrap.dsk"));
    RunResult l = run_voxen({"l", "wrap.dsk"}, listed.path);
    EXPECT_EQ(l.exit_code, 0);
    EXPECT_EQ(l.out.find("WARNING"), std::string::npos) << l.out;
    for (const char *mode : {"e", "x"}) {
        SCOPED_TRACE(mode);
        TempDir t;
        write_image(f, t.file("wrap.dsk"));
        RunResult r = run_voxen({mode, "wrap.dsk", "out/"}, t.path, "y");
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_EQ(r.out, kBanner + missing_dir_prompt("out") + extract_line("WRAP.BIN", size, 2) +
                             warning + incomplete_summary(1, 0));
        std::string copy = read_file(t.file("out/WRAP.BIN"));
        EXPECT_EQ(copy.size(), 11u * kClusterBytes);
        EXPECT_TRUE(copy == expected) << "the copy is not clusters 2 to 12";
    }
}

// Two files on cluster numbers that 16 bits would put on the same bytes: the
// first is whole, the second is unreadable, and takes nothing of the first.
TEST(WrappingClusters, ClustersThatWouldWrapOntoOneAnotherShareNoBytes) {
    Floppy f = wrap_floppy();
    link_chain(f, {2});
    link_chain(f, {259});
    put_root_entry(
        f, 0,
        dirent(name83("A", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate, 2, kClusterBytes));
    put_root_entry(
        f, 1,
        dirent(name83("B", "BIN"), kAttrArchive, kFixtureTime, kFixtureDate, 259, kClusterBytes));
    TempDir t;
    write_image(f, t.file("wrap.dsk"));
    RunResult r = run_voxen({"e", "wrap.dsk", "out/"}, t.path, "y");
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, kBanner + missing_dir_prompt("out") + extract_line("A.BIN", kClusterBytes, 2) +
                         extract_line("B.BIN", kClusterBytes, 259) +
                         file_warning(MSG_WARN_FILE_UNREADABLE, "\\B.BIN", 0, kClusterBytes, 259) +
                         incomplete_summary(1, 0));
    EXPECT_TRUE(read_file(t.file("out/A.BIN")) == cluster_data(f, 2));
    EXPECT_EQ(read_file(t.file("out/B.BIN")), "");
}

struct DirCase {
    const char *name;
    void (*build)(Floppy &f);
    // The directory whose walk is cut short, and the cluster where.
    const char *stops;
    std::uint16_t cluster;
};

// SUB on cluster 3 (sectors 288 to 542), full, chained to 260: at its
// 16-bit sector, 287, walking it would list cluster 3's entries a second
// time; at its own, 65823, it is past the end of the image.
void dir_on_wrapped_chain(Floppy &f) {
    link_chain(f, {3, 260});
    std::uint32_t sub = cluster_offset(f, 3);
    std::uint32_t before = cluster_offset16(f, 260);
    // Sector 287, read first in cluster 260, holds deleted entries, not the
    // end mark: the walk would go on into cluster 3's bytes.
    for (std::uint32_t at = before; at < sub; at += 32) {
        put_dirent(f, at, listing::deleted_entry());
    }
    put_dirent(f, sub, dirent(".          ", kAttrDirectory, kFixtureTime, kFixtureDate, 3, 0));
    put_dirent(f, sub + 32,
               dirent("..         ", kAttrDirectory, kFixtureTime, kFixtureDate, 0, 0));
    link_chain(f, {4});
    put_dirent(f, sub + 64,
               dirent(name83("FILE", "TXT"), kAttrArchive, kFixtureTime, kFixtureDate, 4, 10));
    for (std::uint32_t at = sub + 96; at < sub + kClusterBytes; at += 32) {
        put_dirent(f, at, listing::deleted_entry());
    }
    put_root_entry(f, 0,
                   dirent(name83("SUB", ""), kAttrDirectory, kFixtureTime, kFixtureDate, 3, 0));
}

// The root's last sector is sector 32, where 16 bits put cluster 259: SUB
// on cluster 259 would walk the root's last 16 entries, FILE.TXT among
// them, as the root does. Past the end of the image, it is unreadable.
void dir_on_the_root(Floppy &f, int sub_slot, int file_slot) {
    for (int i = 0; i < 224; ++i) {
        put_root_entry(f, i, listing::deleted_entry());
    }
    // FILE.TXT's bytes lie in cluster 5, away from what SUB would walk.
    link_chain(f, {5});
    put_root_entry(f, file_slot,
                   dirent(name83("FILE", "TXT"), kAttrArchive, kFixtureTime, kFixtureDate, 5, 10));
    link_chain(f, {259});
    put_root_entry(f, sub_slot,
                   dirent(name83("SUB", ""), kAttrDirectory, kFixtureTime, kFixtureDate, 259, 0));
}

// SUB after FILE.TXT in the root.
void dir_on_root_entries_walked(Floppy &f) {
    dir_on_the_root(f, 223, 222);
}

// SUB before FILE.TXT in the root.
void dir_on_root_entries_still_to_come(Floppy &f) {
    dir_on_the_root(f, 0, 220);
}

TEST(WrappingClusters, ADirectoryClusterPast16BitSectorsIsReadWhereItIs) {
    const DirCase cases[] = {
        {"directory chain runs past 16-bit sectors", dir_on_wrapped_chain, "\\SUB", 0x104},
        {"directory after the file", dir_on_root_entries_walked, "\\SUB", 0x103},
        {"directory before the file", dir_on_root_entries_still_to_come, "\\SUB", 0x103},
    };
    for (const DirCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A data area of zeros: what follows the entries ends each walk.
        Floppy f = wrap_floppy(false);
        c.build(f);
        TempDir t;
        write_image(f, t.file("wrap.dsk"));
        const std::string warning = dir_unreadable(c.stops, c.cluster);
        for (const char *mode : {"l", "e", "x"}) {
            SCOPED_TRACE(mode);
            RunResult r = run_voxen({mode, "wrap.dsk", "out/"}, t.path, "yy");
            ASSERT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, mode[0] == 'l' ? 0 : 4) << r.out;
            EXPECT_EQ(count_of(r.out, "FILE.TXT"), 1u) << r.out;
            EXPECT_EQ(count_of(r.out, warning), 1u) << r.out;
            EXPECT_EQ(count_of(r.out, "WARNING"), 1u) << r.out;
        }
    }
}

} // namespace
