// Listing images outside the everyday geometry, and damaged ones: odd sector
// sizes, reserved sectors, FAT copies, broken and looping directory chains.
// Each run must end by itself, list what can be listed and name what it had
// to leave out.

#include "case_name.h"
#include "listing_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace listing;

// Bytes the walk must never take for FAT or directory data; 'A' fills a slot
// that would list as a file named AAAAAAAA.AAA.
void fill_bait(Floppy &f, std::size_t from, std::size_t to) {
    // The range is half open: `to` is left out, and from == to writes nothing. `to` must not lie
    // below `from`, since the length is an unsigned difference, and at() checks only the start, so
    // the caller keeps the end inside the image.
    std::memset(&f.bytes.at(from), 'A', to - from);
}

// ---------------------------------------------------------------------------
// Sector sizes

struct SmallSectorCase {
    const char *name;
    uint16_t bytes_per_sector;
    // The complete output of the run. A std::string because the rows are put together by helper
    // calls and joined with +.
    std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the parameter with it, so
// a failing case is reported by name and not as a dump of its bytes. The overloads for the other
// case types serve the same end.
void PrintTo(const SmallSectorCase &c, std::ostream *os) {
    *os << c.name;
}

// A function and not a constant array, since the expected texts are computed. The sizes 0, 1 and
// 23 stop at the size check; 24 gets past it, prints its geometry and then fails on the first
// read.
std::vector<SmallSectorCase> small_sector_cases() {
    return {
        // Refused before the first data sector is worked out (it divides by
        // the sector size), so not even /e prints anything.
        {"Zero", 0, sector_size_error(0)},
        {"One", 1, sector_size_error(1)},
        {"TwentyThree", 23, sector_size_error(23)},
        // 224 x 32 = 7168 bytes of root in 298 full sectors and part of one
        // more: 18 + 1 + 299 = 318. The rest of such a sector has no length.
        {"TwentyFour", 24,
         geometry_lines({"24", "1", "1", "2", "224", "2880", "240", "9", "318"}) +
             read_error(0, 0)},
    };
}

class ListingSmallSector : public ::testing::TestWithParam<SmallSectorCase> {
  protected:
    // GoogleTest builds a new fixture object for each parameter, so no case sees the disk.dsk of
    // another.
    TempDir tmp;
};

TEST_P(ListingSmallSector, EndsWithReadError) {
    Floppy f = make_floppy_1440();
    // A valid entry that none of the expected outputs contains: if A.TXT shows up, the run went on
    // to the root in spite of the sector size.
    put_root_entry(f, 0, entry(name83("A", "TXT"), kAttrArchive, 2, 1));
    // Poked in after the image is built. The layout stays that of 512-byte sectors and only the
    // field in the boot sector changes; building with such a size would move the structures as
    // well.
    poke16(f, kBytesPerSectorAt, GetParam().bytes_per_sector);
    write_image(f, tmp.file("disk.dsk"));
    // These runs pass 4 as the last argument; the other tests here pass 0, even where the listing
    // carries warnings.
    expect_run(tmp, {"l", "disk", "/e"}, GetParam().expected, 4);
}

// The last argument turns a case into its test name. GoogleTest accepts only letters, digits and
// underscores there and wants the names unique within the suite, which binds the name fields of
// the tables.
INSTANTIATE_TEST_SUITE_P(Listing, ListingSmallSector, ::testing::ValuesIn(small_sector_cases()),
                         case_name<SmallSectorCase>);

struct LargeSectorCase {
    const char *name;
    Geometry g;
    // The geometry values in the order /e prints them: the eight of Geometry, then the first data
    // sector, which is derived. For Sector1024 that is 1 reserved + 2 x 2 FAT sectors + 192 x 32 /
    // 1024 = 6 root sectors, so 11.
    std::array<const char *, 9> printed;
};

void PrintTo(const LargeSectorCase &c, std::ostream *os) {
    *os << c.name;
}

// The rest of a boot sector above 2024 bytes no longer fits the transfer
// buffer in one read.
const LargeSectorCase kLargeSectorCases[] = {
    {"Sector1024", geometry_pc98_1232(), {"1024", "1", "1", "2", "192", "1232", "254", "2", "11"}},
    {"Sector2048",
     Geometry{2048, 1, 1, 2, 64, 720, 0xF0, 1},
     {"2048", "1", "1", "2", "64", "720", "240", "1", "4"}},
    {"Sector4096",
     Geometry{4096, 1, 1, 2, 128, 360, 0xF0, 1},
     {"4096", "1", "1", "2", "128", "360", "240", "1", "4"}},
};

class ListingLargeSector : public ::testing::TestWithParam<LargeSectorCase> {
  protected:
    TempDir tmp;
};

// Places one entry in the very last slot of a directory sector, so a sector read only in part
// loses EDGE.TXT, while wrong offsets for FAT, root or data area lose or garble the other rows.
TEST_P(ListingLargeSector, ListedLikeAnyOther) {
    Floppy f = make_floppy(GetParam().g);
    const uint16_t bps = f.g.bytes_per_sector;
    // Past the DOS 4 fields the boot sector is bait: reading it short or
    // long shifts the FAT and root onto it.
    fill_bait(f, 64, bps);
    put_root_entry(f, 0, entry(name83("README", "TXT"), kAttrArchive, 2, 1234));
    put_root_entry(f, 1, entry(name83("SUB", ""), kAttrDirectory, 3));
    put_root_entry(f, 2, entry(name83("TAIL", "TXT"), kAttrArchive, 4, 4));
    make_subdir(f, 0, {3});
    // Directory entries take 32 bytes and these geometries have one sector per cluster, so this is
    // also the number of slots in SUB's cluster: 32, 64 or 128.
    const int slots = bps / 32;
    // The upper bound is excluded. Deleted entries fill slots 2 to slots - 2, because a slot left
    // at 0x00 would end the directory before EDGE.TXT. With no end mark in the cluster, the walk
    // also has to ask the FAT whether SUB goes on.
    fill_deleted(f, 3, 2, slots - 1);
    put_dir_entry(f, 3, slots - 1, entry(name83("EDGE", "TXT"), kAttrArchive, 5, 9));
    // README.TXT's chain, on 1024-byte clusters and smaller ones alike.
    link_chain(f, {2, 6});
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk", "/e"},
               geometry_lines(GetParam().printed) +
                   "  README.TXT        1234  93-04-12  10:24:36   _ _ _ A   0002\n"
                   "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0003\n"
                   "+ EDGE.TXT             9  93-04-12  10:24:36   _ _ _ A   0005\n"
                   "  TAIL.TXT             4  93-04-12  10:24:36   _ _ _ A   0004\n",
               0);
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingLargeSector, ::testing::ValuesIn(kLargeSectorCases),
                         case_name<LargeSectorCase>);

TEST(ListingClusterSize, ZeroSectorsPerClusterReadsNoEntries) {
    // Clusters of no bytes hold no entries; the chain itself ends normally.
    TempDir tmp;
    Floppy f = make_floppy_1440();
    make_subdir(f, 0, {2});
    // Must not appear in the output: the entry exists on the disk, but a cluster of zero sectors
    // gives the walk nothing to read.
    put_dir_entry(f, 2, 2, entry(name83("INNER", "TXT"), kAttrArchive, 3, 7));
    put_root_entry(f, 0, entry(name83("SUB", ""), kAttrDirectory, 2));
    put_root_entry(f, 1, entry(name83("TAIL", "TXT"), kAttrArchive, 5, 4));
    // Set last, because the entries above are placed with the real cluster size. The first data
    // sector stays 33, as it does not depend on the cluster size: 1 + 2 x 9 + 14.
    f.bytes.at(kSectorsPerClusterAt) = 0;
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk", "/e"},
               geometry_lines({"512", "0", "1", "2", "224", "2880", "240", "9", "33"}) +
                   "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n"
                   "  TAIL.TXT             4  93-04-12  10:24:36   _ _ _ A   0005\n",
               0);
}

// ---------------------------------------------------------------------------
// Reserved sectors

struct ReservedCase {
    const char *name;
    uint16_t reserved;
    // The first data sector as text: reserved sectors + 18 for the two FATs + 14 for the root, so
    // 2 reserved sectors give 34.
    const char *data_start;
};

void PrintTo(const ReservedCase &c, std::ostream *os) {
    *os << c.name;
}

const ReservedCase kReservedCases[] = {
    {"One", 1, "33"},
    {"Two", 2, "34"},
    {"Three", 3, "35"},
};

class ListingReservedSectors : public ::testing::TestWithParam<ReservedCase> {
  protected:
    TempDir tmp;
};

TEST_P(ListingReservedSectors, FatAndRootReadWhereTheyLie) {
    Geometry g = geometry_1440();
    // Changed before the image is built, so FAT, root and data area really move back. A poke into
    // the finished boot sector would leave them in place.
    g.reserved_sectors = GetParam().reserved;
    Floppy f = make_floppy(g);
    // Covers the reserved sectors behind the boot sector, where a reader that takes the FAT to
    // start at sector 1 would look. With one reserved sector the range is empty; with three it is
    // bytes 512 to 1535.
    fill_bait(f, 512, fat_offset(f, 0));
    // The chain 2 -> 4 is only in the real FAT; cluster 3 lies between.
    make_subdir(f, 0, {2, 4});
    // Slots are counted along the chain, 16 to a cluster of 512 bytes. Slot 15 is the last one in
    // cluster 2 and slot 16 the first in cluster 4, so TWO.TXT is found only by following the FAT.
    fill_deleted(f, 2, 2, 15);
    put_dir_entry(f, 2, 15, entry(name83("ONE", "TXT"), kAttrArchive, 6, 1));
    put_dir_entry(f, 2, 16, entry(name83("TWO", "TXT"), kAttrArchive, 7, 2));
    // Written by byte offset because cluster 3 belongs to no chain. A walk that simply took the
    // next cluster after 2 would list BAIT.TXT in place of TWO.TXT.
    put_dirent(f, cluster_offset(f, 3), entry(name83("BAIT", "TXT"), kAttrArchive, 8, 3));
    put_root_entry(f, 0, entry(name83("SUB", ""), kAttrDirectory, 2));
    put_root_entry(f, 1, entry(name83("TAIL", "TXT"), kAttrArchive, 5, 4));
    write_image(f, tmp.file("disk.dsk"));
    // geometry_lines() takes text. Whatever is not 1 or 2 becomes "3" here, so a case with another
    // count needs this line extended.
    const char *reserved = GetParam().reserved == 1 ? "1" : GetParam().reserved == 2 ? "2" : "3";
    expect_run(tmp, {"l", "disk", "/e"},
               geometry_lines(
                   {"512", "1", reserved, "2", "224", "2880", "240", "9", GetParam().data_start}) +
                   "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n"
                   "+ ONE.TXT              1  93-04-12  10:24:36   _ _ _ A   0006\n"
                   "+ TWO.TXT              2  93-04-12  10:24:36   _ _ _ A   0007\n"
                   "  TAIL.TXT             4  93-04-12  10:24:36   _ _ _ A   0005\n",
               0);
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingReservedSectors, ::testing::ValuesIn(kReservedCases),
                         case_name<ReservedCase>);

TEST(ListingReservedSectorsZero, FatFollowsBootSectorAndDataMovesUp) {
    // With no reserved sector counted, the data area starts at sector 32, the
    // last sector of the root (slots 208 to 223), where cluster 2's entries
    // are placed. The root's own walk ends at its 0x00 long before.
    TempDir tmp;
    Floppy f = make_floppy_1440();
    // Only the field changes; the image keeps its FAT at sector 1 and its root at sector 19. The
    // data area is worked out from the field as 0 + 18 + 14 = 32, which is the fourteenth and last
    // root sector.
    poke16(f, kReservedSectorsAt, 0);
    // The chain is set by hand, since make_subdir() would put the directory where the builder has
    // cluster 2, at sector 33, and not in sector 32 where this run looks for it.
    set_fat12(f, 2, kFatEnd);
    put_root_entry(f, 0, entry(name83("SUB", ""), kAttrDirectory, 2));
    put_root_entry(f, 1, entry(name83("TAIL", "TXT"), kAttrArchive, 5, 4));
    // Raw names of 11 bytes, a dot and ten blanks here. The two dot entries lead back to the
    // directory itself and to the root; the expected rows hold neither of them, nor a warning
    // about walking cluster 2 again.
    put_root_entry(f, 208, entry(".          ", kAttrDirectory, 2));
    put_root_entry(f, 209, entry("..         ", kAttrDirectory, 0));
    put_root_entry(f, 210, entry(name83("INNER", "TXT"), kAttrArchive, 3, 7));
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk", "/e"},
               geometry_lines({"512", "1", "0", "2", "224", "2880", "240", "9", "32"}) +
                   "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n"
                   "+ INNER.TXT            7  93-04-12  10:24:36   _ _ _ A   0003\n"
                   "  TAIL.TXT             4  93-04-12  10:24:36   _ _ _ A   0005\n",
               0);
}

// ---------------------------------------------------------------------------
// FAT copies

TEST(ListingFatCount, NoCopyReadsAsAFatOfZeros) {
    // The root follows the boot sector directly. With no copy loaded the FAT
    // reads as zeros: a subdirectory's first cluster is still walked, and
    // its chain is broken only where the walk needs a second cluster.
    TempDir tmp;
    // With zero FAT copies the data area starts at 1 + 0 + 14 = 15.
    Floppy f = make_floppy(Geometry{512, 1, 1, 0, 224, 2880, 0xF0, 9});
    make_subdir(f, 0, {2});
    // Slot 3 behind this entry is still 0x00 and ends SUB inside its first cluster. The FAT is not
    // needed for it, so no warning follows INNER.TXT.
    put_dir_entry(f, 2, 2, entry(name83("INNER", "TXT"), kAttrArchive, 3, 7));
    make_subdir(f, 0, {6});
    // Slots 2 to 15 fill the rest of cluster 6 and leave no end mark. FULL therefore needs a
    // second cluster, reads 0 from the missing FAT and is reported as broken with 0x0000, after
    // its 14 rows.
    for (int i = 2; i < 16; ++i) {
        put_dir_entry(f, 6, i,
                      entry(name83("F" + std::to_string(i), "TXT"), kAttrArchive,
                            static_cast<uint16_t>(5 + i), 1));
    }
    put_root_entry(f, 0, entry(name83("A", "TXT"), kAttrArchive, 4, 1));
    put_root_entry(f, 1, entry(name83("SUB", ""), kAttrDirectory, 2));
    put_root_entry(f, 2, entry(name83("FULL", ""), kAttrDirectory, 6));
    put_root_entry(f, 3, entry(name83("TAIL", "TXT"), kAttrArchive, 5, 4));
    write_image(f, tmp.file("disk.dsk"));
    std::string full_rows;
    for (int i = 2; i < 16; ++i) {
        std::string name = "F" + std::to_string(i) + ".TXT";
        char cluster[8];
        // The start clusters 7 to 20 print as 0007 to 0014, in hexadecimal; four digits and the
        // terminator fit the buffer.
        std::snprintf(cluster, sizeof cluster, "%04X", 5 + i);
        // The name is padded to 12 columns, the width of an 8.3 name with its dot: F2.TXT gets six
        // blanks, F10.TXT five.
        full_rows += "+ " + name + std::string(12 - name.size(), ' ') +
                     "         1  93-04-12  10:24:36   _ _ _ A   " + cluster + "\n";
    }
    expect_run(tmp, {"l", "disk", "/e"},
               geometry_lines({"512", "1", "1", "0", "224", "2880", "240", "9", "15"}) +
                   "  A.TXT                1  93-04-12  10:24:36   _ _ _ A   0004\n"
                   "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n"
                   "+ INNER.TXT            7  93-04-12  10:24:36   _ _ _ A   0003\n"
                   "  FULL             <DIR>  93-04-12  10:24:36   _ _ _ _   0006\n" +
                   full_rows + broken_chain("\\FULL", 0x0000) +
                   "  TAIL.TXT             4  93-04-12  10:24:36   _ _ _ A   0005\n",
               0);
}

struct FatCopiesCase {
    const char *name;
    // Must equal the number of elements in next_of_2, which the test indexes by copy number.
    uint8_t fat_count;
    // What each copy says follows cluster 2, first copy first.
    std::vector<uint16_t> next_of_2;
    // What follows the row of FIRST.TXT: the entry of the cluster the chosen copy leads to, or the
    // warning if no copy holds an intact chain.
    std::string rows_after_first;
    // The copy the directory's chain is taken from, counted from 1.
    unsigned copy_used;
};

void PrintTo(const FatCopiesCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<FatCopiesCase> fat_copies_cases() {
    // FROM3 and FROM4 stand for clusters 3 and 4. The copies send cluster 2 to different places,
    // so the row that appears tells which copy was followed.
    const std::string from3 = "+ FROM3.TXT            3  93-04-12  10:24:36   _ _ _ A   0008\n";
    const std::string from4 = "+ FROM4.TXT            4  93-04-12  10:24:36   _ _ _ A   0009\n";
    return {
        // Intact in both: the first copy wins, as DOS reads it.
        {"FirstOfTwoWinsWhenBothIntact", 2, {3, 4}, from3, 1},
        {"FirstOfTwoWinsWhenTheSecondIsBroken", 2, {3, 0}, from3, 1},
        {"SecondOfTwoWinsWhenTheFirstIsBroken", 2, {0, 4}, from4, 2},
        {"FirstOfThreeWins", 3, {3, 3, 4}, from3, 1},
        {"OnlyTheThirdIsIntact", 3, {0, 0xFF7, 4}, from4, 3},
        // Broken in every copy: the first, which runs as far as any.
        {"BrokenInEvery", 2, {0, 0xFF7}, broken_chain("\\SUB", 0x0000), 1},
    };
}

class ListingFatCopies : public ::testing::TestWithParam<FatCopiesCase> {
  protected:
    TempDir tmp;
};

TEST_P(ListingFatCopies, ChainsFollowTheFirstCopyInWhichTheyAreIntact) {
    const FatCopiesCase &c = GetParam();
    Geometry g = geometry_1440();
    // Each further copy moves root and data area back by 9 sectors. The offsets used below are
    // taken from the finished image and so follow along.
    g.fat_count = c.fat_count;
    Floppy f = make_floppy(g);
    make_subdir(f, 0, {2});
    // FIRST.TXT takes the last slot of cluster 2 and deleted entries the ones before it. An end
    // mark in between would stop the walk before the differing FAT entry matters.
    fill_deleted(f, 2, 2, 15);
    put_dir_entry(f, 2, 15, entry(name83("FIRST", "TXT"), kAttrArchive, 7, 1));
    put_dirent(f, cluster_offset(f, 3), entry(name83("FROM3", "TXT"), kAttrArchive, 8, 3));
    put_dirent(f, cluster_offset(f, 4), entry(name83("FROM4", "TXT"), kAttrArchive, 9, 4));
    // Both possible successors end properly, so whether a copy is intact depends on its entry for
    // cluster 2 alone.
    set_fat12(f, 3, kFatEnd);
    set_fat12(f, 4, kFatEnd);
    for (int copy = 0; copy < c.fat_count; ++copy) {
        // Makes the copies disagree in this one entry, and has to come after make_subdir(), which
        // gives cluster 2 an end mark.
        set_fat12_copy(f, copy, 2, c.next_of_2[copy]);
    }
    put_root_entry(f, 0, entry(name83("SUB", ""), kAttrDirectory, 2));
    put_root_entry(f, 1, entry(name83("TAIL", "TXT"), kAttrArchive, 5, 4));
    write_image(f, tmp.file("disk.dsk"));
    // The warning about differing copies comes once, ahead of the rows; the one naming the copy
    // used stands between the directory's own row and its contents, and appears also when that is
    // copy 1.
    expect_run(tmp, {"l", "disk"},
               std::string(MSG_WARN_FAT_COPIES_DIFFER) + "copies = " + std::to_string(c.fat_count) +
                   "\n"
                   "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n" +
                   MSG_WARN_CHAIN_COPY + "[ \\SUB ] fat = " + std::to_string(c.copy_used) +
                   "\n"
                   "+ FIRST.TXT            1  93-04-12  10:24:36   _ _ _ A   0007\n" +
                   c.rows_after_first +
                   "  TAIL.TXT             4  93-04-12  10:24:36   _ _ _ A   0005\n",
               0);
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingFatCopies, ::testing::ValuesIn(fat_copies_cases()),
                         case_name<FatCopiesCase>);

// ---------------------------------------------------------------------------
// Chains that are no chain of data clusters

// 1.44 MB with a FAT of one sector: entries for clusters 0 to 340 only, while
// the data area runs on far past cluster 340.
Geometry small_fat() {
    // One sector has 512 x 8 / 12 = 341 whole entries, hence 0 to 340. The data area starts at
    // sector 1 + 2 + 14 = 17.
    return Geometry{512, 1, 1, 2, 224, 2880, 0xF0, 1};
}

struct BrokenCase {
    const char *name;
    // Called by the test before build(), which works on the finished image.
    Geometry (*geometry)();
    // Places SUB as root entry 1 and damages what it needs to.
    void (*build)(Floppy &f);
    // The rows between A.TXT and Z.TXT, warnings included.
    std::string rows;
};

void PrintTo(const BrokenCase &c, std::ostream *os) {
    *os << c.name;
}

void sub_at(Floppy &f, uint16_t start) {
    // Takes values that are no data cluster as well. It writes the root entry only; a case that
    // wants contents there lays them out itself.
    put_root_entry(f, 1, entry(name83("SUB", ""), kAttrDirectory, start));
}

// A directory on cluster 2 with no end mark inside it, so the walk needs the
// FAT to go on; cluster 2 is then given `next`.
void full_cluster_then(Floppy &f, uint16_t next) {
    make_subdir(f, 0, {2});
    fill_deleted(f, 2, 2, 15);
    put_dir_entry(f, 2, 15, entry(name83("LAST", "TXT"), kAttrArchive, 9, 2));
    // Has to come last, as it replaces the end mark that make_subdir() put into the FAT for
    // cluster 2.
    set_fat12(f, 2, next);
}

// Where cluster 341 would lie in small_fat(): the builder refuses to place
// anything there, since the FAT has no entry for it.
uint32_t small_fat_cluster_341(const Floppy &f) {
    // (341 - 2 + 17) x 512 = 182272. The factor 512 holds because small_fat() has one sector of
    // 512 bytes per cluster.
    return (341 - 2 + data_start_sector(f)) * 512;
}

// Shared with the loop cases below. The text has to match the entries the helpers write: SUB at
// cluster 2, and LAST.TXT with size 2 and cluster 9 from full_cluster_then().
const std::string kSubRow2 = "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n";
const std::string kLastRow = "+ LAST.TXT             2  93-04-12  10:24:36   _ _ _ A   0009\n";

// The Start cases are bad in the directory entry itself: the warning gives the start value and no
// contents follow. The Chain cases list the first cluster and then report the value found in the
// FAT. StartAboveTwelveBits would pass for cluster 2 if 0x1002 were cut to 12 bits.
std::vector<BrokenCase> broken_cases() {
    return {
        {"StartZero", geometry_1440, [](Floppy &f) { sub_at(f, 0); },
         "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0000\n" +
             broken_chain("\\SUB", 0x0000)},
        {"StartOne", geometry_1440, [](Floppy &f) { sub_at(f, 1); },
         "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0001\n" +
             broken_chain("\\SUB", 0x0001)},
        {"StartReserved", geometry_1440, [](Floppy &f) { sub_at(f, 0xFF0); },
         "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0FF0\n" +
             broken_chain("\\SUB", 0x0FF0)},
        {"StartBad", geometry_1440, [](Floppy &f) { sub_at(f, 0xFF7); },
         "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0FF7\n" +
             broken_chain("\\SUB", 0x0FF7)},
        {"StartEndMarker", geometry_1440, [](Floppy &f) { sub_at(f, 0xFF8); },
         "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0FF8\n" +
             broken_chain("\\SUB", 0x0FF8)},
        {"StartLastEndMarker", geometry_1440, [](Floppy &f) { sub_at(f, 0xFFF); },
         "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0FFF\n" +
             broken_chain("\\SUB", 0x0FFF)},
        {"StartAboveTwelveBits", geometry_1440, [](Floppy &f) { sub_at(f, 0x1002); },
         "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   1002\n" +
             broken_chain("\\SUB", 0x1002)},
        {"StartPastLoadedFat", small_fat,
         [](Floppy &f) {
             // Cluster 341 lies inside the disk and holds a readable entry, so only the check
             // against the loaded FAT keeps BAIT.TXT out of the listing.
             put_dirent(f, small_fat_cluster_341(f),
                        entry(name83("BAIT", "TXT"), kAttrArchive, 9, 3));
             sub_at(f, 341);
         },
         "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0155\n" +
             broken_chain("\\SUB", 0x0155)},
        {"StartLastClusterInLoadedFat", small_fat,
         [](Floppy &f) {
             // Entry 340 is the last whole one: it starts at byte 340 x 3 / 2 = 510 and ends in
             // byte 511. Entry 341 would need byte 512, which is outside the FAT's single sector.
             make_subdir(f, 0, {340});
             put_dir_entry(f, 340, 2, entry(name83("IN340", "TXT"), kAttrArchive, 9, 3));
             sub_at(f, 340);
         },
         "  SUB              <DIR>  93-04-12  10:24:36   _ _ _ _   0154\n"
         "+ IN340.TXT            3  93-04-12  10:24:36   _ _ _ A   0009\n"},
        {"ChainToFree", geometry_1440,
         [](Floppy &f) {
             full_cluster_then(f, 0);
             sub_at(f, 2);
         },
         kSubRow2 + kLastRow + broken_chain("\\SUB", 0x0000)},
        {"ChainToOne", geometry_1440,
         [](Floppy &f) {
             full_cluster_then(f, 1);
             sub_at(f, 2);
         },
         kSubRow2 + kLastRow + broken_chain("\\SUB", 0x0001)},
        {"ChainToBad", geometry_1440,
         [](Floppy &f) {
             full_cluster_then(f, 0xFF7);
             sub_at(f, 2);
         },
         kSubRow2 + kLastRow + broken_chain("\\SUB", 0x0FF7)},
        {"ChainPastLoadedFat", small_fat,
         [](Floppy &f) {
             put_dirent(f, small_fat_cluster_341(f),
                        entry(name83("BAIT", "TXT"), kAttrArchive, 9, 3));
             // Here the start is good and the step out of the FAT comes later, so LAST.TXT is
             // still listed before the warning.
             full_cluster_then(f, 341);
             sub_at(f, 2);
         },
         kSubRow2 + kLastRow + broken_chain("\\SUB", 0x0155)},
        {"NestedDirectoryNamedByPath", geometry_1440,
         [](Floppy &f) {
             make_subdir(f, 0, {2});
             put_dir_entry(f, 2, 2, entry(name83("PC98", ""), kAttrDirectory, 0xFF7));
             // Stands behind the broken directory to show that the walk returns to DOCS and goes
             // on with its next entry.
             put_dir_entry(f, 2, 3, entry(name83("AFTER", "TXT"), kAttrArchive, 9, 5));
             put_root_entry(f, 1, entry(name83("DOCS", ""), kAttrDirectory, 2));
         },
         "  DOCS             <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n"
         "+ PC98             <DIR>  93-04-12  10:24:36   _ _ _ _   0FF7\n" +
             broken_chain("\\DOCS\\PC98", 0x0FF7) +
             "+ AFTER.TXT            5  93-04-12  10:24:36   _ _ _ A   0009\n"},
        // A sibling whose name ends in the byte 0x5C (the katakana so) is
        // walked first; the path in the warning must not lose its parent.
        {"PathAfterSiblingEndingIn5C", geometry_1440,
         [](Floppy &f) {
             make_subdir(f, 0, {2});
             // An empty directory on a good chain: it is entered and left without a row or
             // warning, so the path has been extended and cut back once before PC98 is reached.
             make_subdir(f, 2, {3});
             put_dir_entry(f, 2, 2, entry(name83("\x83\x5C", ""), kAttrDirectory, 3));
             put_dir_entry(f, 2, 3, entry(name83("PC98", ""), kAttrDirectory, 0xFF7));
             put_root_entry(f, 1, entry(name83("DOCS", ""), kAttrDirectory, 2));
         },
         "  DOCS             <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n"
         "+ \x83\x5C"
         "               <DIR>  93-04-12  10:24:36   _ _ _ _   0003\n"
         "+ PC98             <DIR>  93-04-12  10:24:36   _ _ _ _   0FF7\n" +
             broken_chain("\\DOCS\\PC98", 0x0FF7)},
    };
}

class ListingBrokenChain : public ::testing::TestWithParam<BrokenCase> {
  protected:
    TempDir tmp;
};

TEST_P(ListingBrokenChain, WarnsAndListsTheRest) {
    Floppy f = make_floppy(GetParam().geometry());
    put_root_entry(f, 0, entry(name83("A", "TXT"), kAttrArchive, 4, 1));
    // Z.TXT at entry 2 shows that the root goes on after the warning. Each case has to fill entry
    // 1, since a 0x00 there would end the root first.
    put_root_entry(f, 2, entry(name83("Z", "TXT"), kAttrArchive, 5, 26));
    GetParam().build(f);
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk"},
               "  A.TXT                1  93-04-12  10:24:36   _ _ _ A   0004\n" + GetParam().rows +
                   "  Z.TXT               26  93-04-12  10:24:36   _ _ _ A   0005\n",
               0);
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingBrokenChain, ::testing::ValuesIn(broken_cases()),
                         case_name<BrokenCase>);

// ---------------------------------------------------------------------------
// Clusters reached a second time

struct LoopCase {
    const char *name;
    // Fills the root from entry 0; TAIL.TXT follows at entry 5.
    void (*build)(Floppy &f);
    // The output up to the row of TAIL.TXT.
    std::string rows;
};

void PrintTo(const LoopCase &c, std::ostream *os) {
    *os << c.name;
}

// A directory on clusters 2 and 3 with no end mark: ONE.TXT ends cluster 2,
// TWO.TXT ends cluster 3.
void two_full_clusters(Floppy &f) {
    make_subdir(f, 0, {2, 3});
    fill_deleted(f, 2, 2, 15);
    put_dir_entry(f, 2, 15, entry(name83("ONE", "TXT"), kAttrArchive, 6, 1));
    // Slots 16 to 31 lie in cluster 3. Both clusters are without an end mark, so the walk asks the
    // FAT after each of them.
    fill_deleted(f, 2, 16, 31);
    put_dir_entry(f, 2, 31, entry(name83("TWO", "TXT"), kAttrArchive, 7, 2));
}

const std::string kOneRow = "+ ONE.TXT              1  93-04-12  10:24:36   _ _ _ A   0006\n";
const std::string kTwoRow = "+ TWO.TXT              2  93-04-12  10:24:36   _ _ _ A   0007\n";

std::vector<LoopCase> loop_cases() {
    return {
        {"ChainBackToStart",
         [](Floppy &f) {
             two_full_clusters(f);
             // Turns the end mark of cluster 3 into a link, 2 -> 3 -> 2. Both clusters are listed
             // once, and the warning names 2, the cluster met again.
             set_fat12(f, 3, 2);
             put_root_entry(f, 0, entry(name83("SUB", ""), kAttrDirectory, 2));
         },
         kSubRow2 + kOneRow + kTwoRow + walked_twice("\\SUB", 0x0002)},
        {"ChainToItself",
         [](Floppy &f) {
             // Cluster 2 names itself as its successor, the shortest possible loop.
             full_cluster_then(f, 2);
             put_root_entry(f, 0, entry(name83("SUB", ""), kAttrDirectory, 2));
         },
         kSubRow2 + kLastRow + walked_twice("\\SUB", 0x0002)},
        {"DirectoryContainsItself",
         [](Floppy &f) {
             make_subdir(f, 0, {2});
             // No FAT loop here: the chain is sound and the way back is a directory entry. The
             // warning carries the path of SELF, and AFTER.TXT shows that the outer walk
             // continues.
             put_dir_entry(f, 2, 2, entry(name83("SELF", ""), kAttrDirectory, 2));
             put_dir_entry(f, 2, 3, entry(name83("AFTER", "TXT"), kAttrArchive, 9, 5));
             put_root_entry(f, 0, entry(name83("SUB", ""), kAttrDirectory, 2));
         },
         kSubRow2 + "+ SELF             <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n" +
             walked_twice("\\SUB\\SELF", 0x0002) +
             "+ AFTER.TXT            5  93-04-12  10:24:36   _ _ _ A   0009\n"},
        {"TwoDirectoriesOnOneCluster",
         [](Floppy &f) {
             make_subdir(f, 0, {2});
             put_dir_entry(f, 2, 2, entry(name83("X", "TXT"), kAttrArchive, 9, 5));
             put_root_entry(f, 0, entry(name83("DIR1", ""), kAttrDirectory, 2));
             // Two separate entries with one start cluster. DIR2 gets a warning instead of a
             // second X.TXT, so the clusters walked have to be remembered across directories and
             // not just along one chain.
             put_root_entry(f, 1, entry(name83("DIR2", ""), kAttrDirectory, 2));
         },
         "  DIR1             <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n"
         "+ X.TXT                5  93-04-12  10:24:36   _ _ _ A   0009\n"
         "  DIR2             <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n" +
             walked_twice("\\DIR2", 0x0002)},
        {"DirectoryStartsInsideAnother",
         [](Floppy &f) {
             two_full_clusters(f);
             put_root_entry(f, 0, entry(name83("DIR1", ""), kAttrDirectory, 2));
             // Cluster 3 is the middle of DIR1's walk and not its start, so comparing start
             // clusters would not be enough to notice this.
             put_root_entry(f, 1, entry(name83("DIR2", ""), kAttrDirectory, 3));
         },
         "  DIR1             <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n" + kOneRow + kTwoRow +
             "  DIR2             <DIR>  93-04-12  10:24:36   _ _ _ _   0003\n" +
             walked_twice("\\DIR2", 0x0003)},
        {"ChainRunsIntoAnother",
         [](Floppy &f) {
             // DIR2's full cluster 4 chains on into DIR1's cluster 2.
             make_subdir(f, 0, {2});
             put_dir_entry(f, 2, 2, entry(name83("X", "TXT"), kAttrArchive, 9, 5));
             make_subdir(f, 0, {4});
             // Slots 2 to 15 are deleted, which leaves DIR2 without rows of its own and without an
             // end mark. The warning then names cluster 2, where the chains meet, and not DIR2's
             // start 4.
             fill_deleted(f, 4, 2, 16);
             set_fat12(f, 4, 2);
             put_root_entry(f, 0, entry(name83("DIR1", ""), kAttrDirectory, 2));
             put_root_entry(f, 1, entry(name83("DIR2", ""), kAttrDirectory, 4));
         },
         "  DIR1             <DIR>  93-04-12  10:24:36   _ _ _ _   0002\n"
         "+ X.TXT                5  93-04-12  10:24:36   _ _ _ A   0009\n"
         "  DIR2             <DIR>  93-04-12  10:24:36   _ _ _ _   0004\n" +
             walked_twice("\\DIR2", 0x0002)},
    };
}

class ListingWalkedTwice : public ::testing::TestWithParam<LoopCase> {
  protected:
    TempDir tmp;
};

TEST_P(ListingWalkedTwice, WarnsOnceAndGoesOn) {
    Floppy f = make_floppy_1440();
    GetParam().build(f);
    put_root_entry(f, 5, entry(name83("TAIL", "TXT"), kAttrArchive, 5, 4));
    // Entries 2 to 4 would otherwise end the root before TAIL.TXT.
    for (int i = 0; i < 5; ++i) {
        // A first byte of 0x00 marks the end of a directory. Only such slots are replaced, so the
        // one or two entries a case has placed stay as they are.
        if (f.bytes[root_offset(f) + i * 32] == 0) {
            put_root_entry(f, i, deleted_entry());
        }
    }
    write_image(f, tmp.file("disk.dsk"));
    expect_run(tmp, {"l", "disk"},
               GetParam().rows + "  TAIL.TXT             4  93-04-12  10:24:36   _ _ _ A   0005\n",
               0);
}

INSTANTIATE_TEST_SUITE_P(Listing, ListingWalkedTwice, ::testing::ValuesIn(loop_cases()),
                         case_name<LoopCase>);

// A warning is a line of its own, also between the cells of /w, and does
// not move the line breaks of the cells.
TEST(ListingWarningInWideLayout, StandsOnItsOwnLine) {
    struct Case {
        const char *name;
        // Root slot of SUB, from 0 to 5; the five files take the remaining slots in order.
        int sub_index;
        std::string expected;
    };
    const std::string warning = broken_chain("\\SUB", 0x0FF7);
    // Five cells of 16 columns make a line. In MidLine the warning splits the line after two
    // cells, yet the regular break still comes after the fifth, D.TXT. In AtLineEnd the regular
    // break and the one before the warning fall together, and no blank line may appear.
    const Case cases[] = {
        {"MidLine", 1,
         "  A.TXT         "
         " <SUB         > "
         "\n" +
             warning +
             "  B.TXT         "
             "  C.TXT         "
             "  D.TXT         "
             "\n"
             "  E.TXT         "},
        {"AtLineEnd", 4,
         "  A.TXT         "
         "  B.TXT         "
         "  C.TXT         "
         "  D.TXT         "
         " <SUB         > "
         "\n" +
             warning + "  E.TXT         "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop, so the second case starts with an empty directory.
        TempDir tmp;
        Floppy f = make_floppy_1440();
        const char *files[] = {"A", "B", "C", "D", "E"};
        int next_file = 0;
        for (int i = 0; i < 6; ++i) {
            put_root_entry(f, i,
                           i == c.sub_index ? entry(name83("SUB", ""), kAttrDirectory, 0xFF7)
                                            : entry(name83(files[next_file], "TXT"), kAttrArchive,
                                                    static_cast<uint16_t>(9 + next_file), 1));
            // Advances only when a file was placed. With SUB in one of the six slots the index
            // stays within the five names; a sub_index outside 0 to 5 would run past them.
            next_file += i == c.sub_index ? 0 : 1;
        }
        write_image(f, tmp.file("disk.dsk"));
        expect_run(tmp, {"l", "disk", "/w"}, c.expected, 0);
    }
}

} // namespace
