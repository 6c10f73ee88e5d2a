// FAT12 and FAT16 chain lookups, cluster positions and the first data sector.
#include <gtest/gtest.h>

#include "case_name.h"

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "run/run_state.h"

namespace {

// Bytes past the loaded FAT: a lookup that reads them gives itself away.
constexpr std::uint8_t PAST_FAT = 0xAB;

// Sets run_state up with a FAT of bytes_per_sector × sectors_per_fat bytes
// taken from `fat`, followed in memory by PAST_FAT bytes, as load_fat leaves
// a FAT12 or FAT16 volume's.
class FatFixture {
  protected:
    void load(const std::vector<std::uint8_t> &fat, std::uint16_t bytes_per_sector,
              std::uint16_t sectors_per_fat, std::uint8_t bits = 12) {
        memory_ = fat;
        memory_.resize(fat.size() + 64, PAST_FAT);
        run_state.boot.bytes_per_sector = bytes_per_sector;
        run_state.boot.sectors_per_fat = sectors_per_fat;
        run_state.boot.fat_bits = bits;
        run_state.fat_buffer = memory_.data();
        run_state.fat_size = static_cast<std::uint32_t>(bytes_per_sector) * sectors_per_fat;
    }
    std::vector<std::uint8_t> memory_;
};

// Two 12-bit entries share three bytes. Bytes 03 40 00 give cluster 2 the value 0x003 and cluster
// 3 the value 0x004, so the chain runs 2, 3, 4, 5, 6. Nine bytes hold clusters 0 to 5, and 6 is
// the first without an entry.
const std::vector<std::uint8_t> SAMPLE_FAT = {0xF0, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0x05, 0x60, 0x00};

// ---------------------------------------------------------------------------
// fat12_next and fat12_has_entry

struct NextCase {
    std::string name;
    std::vector<std::uint8_t> fat;
    std::uint16_t bytes_per_sector;
    std::uint16_t sectors_per_fat;
    std::uint16_t cluster;
    // 0 when the entry lies outside the loaded FAT.
    std::uint16_t expected;
    bool has_entry;
};

std::vector<NextCase> next_cases() {
    std::vector<NextCase> cases = {
        {"MediaEntry", SAMPLE_FAT, 9, 1, 0, 0xFF0, true},
        {"ReservedEntry", SAMPLE_FAT, 9, 1, 1, 0xFFF, true},
        {"EvenCluster2", SAMPLE_FAT, 9, 1, 2, 0x003, true},
        {"OddCluster3", SAMPLE_FAT, 9, 1, 3, 0x004, true},
        {"EvenCluster4", SAMPLE_FAT, 9, 1, 4, 0x005, true},
        {"OddCluster5LastInFat", SAMPLE_FAT, 9, 1, 5, 0x006, true},
        {"FatSizeFromThreeByThree", SAMPLE_FAT, 3, 3, 5, 0x006, true},
        {"EvenClusterPastFat", SAMPLE_FAT, 9, 1, 6, 0, false},
        {"OddClusterPastFat", SAMPLE_FAT, 9, 1, 7, 0, false},
        {"LastFat12ClusterPastFat", SAMPLE_FAT, 9, 1, 0xFFF, 0, false},
    };
    // 0x8001 × 2 is 65538 bytes, not the 2 of its 16-bit product: cluster
    // 0xFFF's entry is loaded.
    std::vector<std::uint8_t> large(65538, 0);
    large[0x17FE] = 0x00;
    large[0x17FF] = 0xAB;
    cases.push_back({"FatSizeIsThe32BitProduct", large, 0x8001, 2, 0xFFF, 0xAB0, true});
    // Both nibbles of the shared middle byte, and the last entries of one
    // 512-byte sector: cluster 340 ends at byte 511, cluster 341 needs byte 512.
    std::vector<std::uint8_t> sector(512, 0);
    sector[3] = 0x12;
    sector[4] = 0x34;
    sector[5] = 0x56;
    sector[508] = 0x7D;
    sector[509] = 0xAB;
    sector[510] = 0x34;
    sector[511] = 0xF2;
    cases.push_back({"EvenTakesLowNibbleOfMiddleByte", sector, 512, 1, 2, 0x412, true});
    cases.push_back({"OddTakesHighNibbleOfMiddleByte", sector, 512, 1, 3, 0x563, true});
    cases.push_back({"OddEntryInsideSector", sector, 512, 1, 339, 0xAB7, true});
    cases.push_back({"EvenEntryEndingAtLastByte", sector, 512, 1, 340, 0x234, true});
    cases.push_back({"EntryNeedingByteAfterSector", sector, 512, 1, 341, 0, false});
    return cases;
}

class Fat12NextTest : public testing::TestWithParam<NextCase>, protected FatFixture {
  protected:
    void TearDown() override { run_state = RunState{}; }
};

TEST_P(Fat12NextTest, LooksUpEntry) {
    const NextCase &c = GetParam();
    load(c.fat, c.bytes_per_sector, c.sectors_per_fat);
    // A lookup without a bounds check would show: cluster 6 of the nine-byte FAT would combine two
    // PAST_FAT bytes into 0xBAB instead of 0.
    EXPECT_EQ(fat12_next(c.cluster), c.expected);
    EXPECT_EQ(fat12_has_entry(c.cluster), c.has_entry);
}

INSTANTIATE_TEST_SUITE_P(Fat, Fat12NextTest, testing::ValuesIn(next_cases()), case_name<NextCase>);

// ---------------------------------------------------------------------------
// FAT16: two bytes an entry; data clusters from 2 to the volume's last one,
// whatever the FAT holds past it.

class Fat16Test : public testing::Test, protected FatFixture {
  protected:
    void TearDown() override { run_state = RunState{}; }
};

TEST_F(Fat16Test, LooksUpEntriesAndTellsDataClusters) {
    std::vector<std::uint8_t> fat(512, 0);
    fat[4] = 0x34; // cluster 2 -> 0x1234
    fat[5] = 0x12;
    fat[510] = 0xF8; // cluster 255 -> end of chain
    fat[511] = 0xFF;
    load(fat, 512, 1, 16);
    run_state.boot.last_cluster = 200;
    struct Case {
        std::uint32_t cluster;
        std::uint32_t next;
        bool data;
    };
    const Case cases[] = {{0, 0, false},   {1, 0, false},      {2, 0x1234, true},
                          {200, 0, true},  {201, 0, false},    {255, 0xFFF8, false},
                          {256, 0, false}, {0x10000, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cluster);
        EXPECT_EQ(fat_next(c.cluster), c.next);
        EXPECT_EQ(is_data_cluster(c.cluster), c.data);
    }
}

// ---------------------------------------------------------------------------
// is_data_cluster

struct DataClusterCase {
    std::string name;
    std::uint16_t sectors_per_fat; // of 512 bytes
    std::uint16_t cluster;
    bool expected;
};

// Twelve sectors are 6144 bytes, room for 4096 entries, so there the cluster number alone decides.
// With nine sectors the FAT size decides too: cluster 3071 uses bytes 4606 and 4607, the last two,
// and 3072 has no entry.
const DataClusterCase data_cluster_cases[] = {
    {"FreeMarker", 12, 0, false},
    {"Reserved", 12, 1, false},
    {"FirstData", 12, 2, true},
    {"LastData", 12, 0xFEF, true},
    {"ReservedRange", 12, 0xFF0, false},
    {"Bad", 12, 0xFF7, false},
    {"EndOfChain", 12, 0xFF8, false},
    {"EndOfChainLast", 12, 0xFFF, false},
    // Nine 512-byte sectors hold the entries of clusters 0 to 3071.
    {"LastClusterOfNineSectorFat", 9, 3071, true},
    {"FirstClusterPastNineSectorFat", 9, 3072, false},
    {"LastDataPastNineSectorFat", 9, 0xFEF, false},
};

class IsDataClusterTest : public testing::TestWithParam<DataClusterCase>, protected FatFixture {
  protected:
    void TearDown() override { run_state = RunState{}; }
};

TEST_P(IsDataClusterTest, Decides) {
    const DataClusterCase &c = GetParam();
    // The FAT is all zeros, so only its size and the cluster number tell the rows apart.
    load(std::vector<std::uint8_t>(512u * c.sectors_per_fat, 0), 512, c.sectors_per_fat);
    EXPECT_EQ(is_data_cluster(c.cluster), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fat, IsDataClusterTest, testing::ValuesIn(data_cluster_cases),
                         case_name<DataClusterCase>);

// ---------------------------------------------------------------------------
// cluster_to_sector and cluster_position

struct SectorCase {
    const char *name;
    std::uint16_t bytes_per_sector;
    std::uint8_t sectors_per_cluster;
    std::uint64_t data_start_sector;
    std::uint32_t cluster;
    std::uint64_t sector;
    std::uint64_t position;
};

const SectorCase sector_cases[] = {
    {"Cluster2StartsDataArea", 512, 1, 33, 2, 33, 33u * 512},
    {"OneSectorPerCluster", 512, 1, 33, 10, 41, 41u * 512},
    {"TwoSectorsPerCluster", 512, 2, 33, 5, 39, 39u * 512},
    {"KilobyteSectors", 1024, 1, 11, 100, 109, 109u * 1024},
    // (0x202 - 2) × 128 is 65536: the sector goes on past 16 bits.
    {"SectorPast16Bits", 512, 128, 33, 0x202, 65569, 65569u * 512},
    {"SectorPast16BitsFromALaterStart", 512, 128, 200, 0x201, 65608, 65608u * 512},
    {"PositionBeyond16Bits", 1024, 16, 33, 0xFEF, 65265, 65265u * 1024},
    // A FAT32 volume's last clusters: sector and position past 32 bits.
    {"Fat32SectorPast32Bits", 4096, 128, 32768, 0x0FFFFFF6, 34359769600ull, 34359769600ull * 4096},
};

class ClusterToSectorTest : public testing::TestWithParam<SectorCase> {
  protected:
    void TearDown() override { run_state = RunState{}; }
};

TEST_P(ClusterToSectorTest, Locates) {
    const SectorCase &c = GetParam();
    // These three fields are enough for both functions, so no FAT is loaded.
    run_state.boot.bytes_per_sector = c.bytes_per_sector;
    run_state.boot.sectors_per_cluster = c.sectors_per_cluster;
    run_state.boot.data_start_sector = c.data_start_sector;
    EXPECT_EQ(cluster_to_sector(c.cluster), c.sector);
    EXPECT_EQ(cluster_position(c.cluster), c.position);
}

INSTANTIATE_TEST_SUITE_P(Fat, ClusterToSectorTest, testing::ValuesIn(sector_cases),
                         case_name<SectorCase>);

// ---------------------------------------------------------------------------
// compute_data_start_sector

struct DataStartCase {
    const char *name;
    std::uint16_t bytes_per_sector;
    std::uint16_t reserved_sectors;
    std::uint8_t fat_count;
    std::uint16_t root_entries;
    std::uint32_t sectors_per_fat;
    std::uint64_t expected;
};

const DataStartCase data_start_cases[] = {
    {"HighDensity144", 512, 1, 2, 224, 9, 33},
    // 192 entries fill exactly 6 kilobyte sectors.
    {"KilobyteSectorsRootFillsSectors", 1024, 1, 2, 192, 2, 11},
    // 100 entries are 3200 bytes: a partly used seventh sector counts.
    {"PartialRootSectorCounts", 512, 1, 2, 100, 1, 10},
    {"NoRootEntries", 512, 1, 2, 0, 9, 19},
    {"SingleRootEntry", 512, 1, 2, 1, 9, 20},
    {"OneFatCopy", 512, 1, 1, 224, 9, 24},
    {"SeveralReservedSectors", 512, 4, 2, 224, 9, 36},
    // 2048 × 32 is 65536 bytes, 128 sectors, though 0 in 16 bits.
    {"RootBytesPast16Bits", 512, 1, 2, 2048, 9, 147},
    // 2 × 0x8000 is 65536 sectors of FAT.
    {"FatSectorsPast16Bits", 512, 1, 2, 224, 0x8000, 65551},
    // A FAT32 FAT's 32-bit size, two copies past 32 bits of sectors.
    {"Fat32FatSectors", 512, 32, 2, 0, 0x90000000u, 0x120000020ull},
};

TEST(ComputeDataStartSector, Computes) {
    for (const DataStartCase &c : data_start_cases) {
        SCOPED_TRACE(c.name);
        BootParams boot{};
        boot.bytes_per_sector = c.bytes_per_sector;
        boot.sectors_per_cluster = 1;
        boot.reserved_sectors = c.reserved_sectors;
        boot.fat_count = c.fat_count;
        boot.root_entries = c.root_entries;
        boot.fat_sectors = c.sectors_per_fat;
        EXPECT_EQ(compute_data_start_sector(boot), c.expected);
    }
}

} // namespace
