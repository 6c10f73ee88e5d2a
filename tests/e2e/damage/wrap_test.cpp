// Clusters whose 16-bit first sector wraps round past 65535 and lands inside
// the image again, on bytes that a lower cluster or the root also names. The
// sector arithmetic stays as DOS has it; what changes is the bound: no byte
// of the image is copied into files twice in a run, and none is walked as a
// directory twice. The images are 1.44 MB volumes with 255 sectors of 512
// bytes per cluster, where cluster 259 starts on sector 32 (the root's last
// sector), 260 on 287, and so on: every 257 clusters the start slips back by
// one sector.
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
    std::uint32_t at = cluster_offset16(f, cluster);
    return std::string(f.bytes.begin() + at, f.bytes.begin() + at + kClusterBytes);
}

// How many distinct bytes of the image the chain's clusters name.
std::size_t distinct_bytes(const Floppy &f, const std::vector<std::uint16_t> &chain) {
    std::vector<bool> sector(f.bytes.size() / 512, false);
    for (std::uint16_t c : chain) {
        for (std::uint32_t s = cluster_sector16(f, c); s < cluster_sector16(f, c) + 255u; ++s) {
            if (s < sector.size()) {
                sector[s] = true;
            }
        }
    }
    return static_cast<std::size_t>(std::count(sector.begin(), sector.end(), true)) * 512;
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

// A file whose chain runs through every cluster the image holds whole: 132
// clusters, 17,233,920 bytes as its size says, from a 1,474,560-byte image.
// The copy takes clusters 2 to 12 and stops at 259, whose bytes start one
// sector before cluster 2's: the duplicate-cluster warning, and the file
// keeps what it had. A listing says the same.
TEST(WrappingClusters, AFileCopiesEachByteOfItsChainOnce) {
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
        file_warning(MSG_WARN_FILE_LOOP, "\\WRAP.BIN", 11 * kClusterBytes, size, 259);
    TempDir listed;
    write_image(f, listed.file("wrap.dsk"));
    RunResult l = run_voxen({"l", "wrap.dsk"}, listed.path);
    EXPECT_EQ(l.exit_code, 0);
    EXPECT_NE(l.out.find(warning), std::string::npos) << l.out;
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
        EXPECT_LE(copy.size(), distinct_bytes(f, chain));
        EXPECT_EQ(copy.size(), 11u * kClusterBytes);
        EXPECT_TRUE(copy == expected) << "the copy is not clusters 2 to 12";
    }
}

// Two files on different cluster numbers that name the same bytes: the
// second reaches bytes the first copied, and gets nothing of them.
TEST(WrappingClusters, AFileOnBytesCopiedBeforeIsACrossLink) {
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
                         file_warning(MSG_WARN_FILE_LOOP, "\\B.BIN", 0, kClusterBytes, 259) +
                         incomplete_summary(1, 0));
    EXPECT_TRUE(read_file(t.file("out/A.BIN")) == cluster_data(f, 2));
    EXPECT_EQ(read_file(t.file("out/B.BIN")), "");
}

struct DirCase {
    const char *name;
    void (*build)(Floppy &f);
    // The walk that stops, and the cluster where: "\\SUB", or "" for the root.
    const char *stops;
    std::uint16_t cluster;
};

// SUB on cluster 3 (sectors 288 to 542), full, chained to 260 (sectors 287
// to 541): walking 260 would list cluster 3's entries a second time.
void dir_on_wrapped_chain(Floppy &f) {
    link_chain(f, {3, 260});
    std::uint32_t sub = cluster_offset16(f, 3);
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

// The root's last sector is sector 32, and cluster 259 starts there: SUB on
// cluster 259 would walk the root's last 16 entries, FILE.TXT among them,
// and the root would walk them too. Whichever comes second passes over
// them, with the loop warning.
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

// The root has walked sector 32 when it reaches SUB in its last slot.
void dir_on_root_entries_walked(Floppy &f) {
    dir_on_the_root(f, 223, 222);
}

// SUB in the first slot walks sector 32 first (FILE.TXT in it, then the
// zeros of cluster 2 end it); the root stops at slot 208.
void dir_on_root_entries_still_to_come(Floppy &f) {
    dir_on_the_root(f, 0, 220);
}

TEST(WrappingClusters, NoByteIsWalkedAsADirectoryTwice) {
    const DirCase cases[] = {
        {"directory chain wraps onto its own cluster", dir_on_wrapped_chain, "\\SUB", 0x104},
        {"directory cluster wraps onto root entries walked", dir_on_root_entries_walked, "\\SUB",
         0x103},
        {"directory cluster wraps onto root entries still to come",
         dir_on_root_entries_still_to_come, "", 0},
    };
    for (const DirCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A data area of zeros: what follows the entries ends each walk.
        Floppy f = wrap_floppy(false);
        c.build(f);
        TempDir t;
        write_image(f, t.file("wrap.dsk"));
        const std::string warning = walked_twice(c.stops, c.cluster);
        for (const char *mode : {"l", "e", "x"}) {
            SCOPED_TRACE(mode);
            RunResult r = run_voxen({mode, "wrap.dsk", "out/"}, t.path, "yy");
            ASSERT_FALSE(r.timed_out);
            EXPECT_EQ(r.exit_code, 0) << r.out;
            EXPECT_EQ(count_of(r.out, "FILE.TXT"), 1u) << r.out;
            EXPECT_EQ(count_of(r.out, warning), 1u) << r.out;
        }
    }
}

} // namespace
