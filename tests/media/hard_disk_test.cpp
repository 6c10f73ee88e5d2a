// The media layer on hard-disk containers written by the tests' own
// writers: the stream is the chosen partition's bytes, each volume byte's
// place in the file is where the container keeps it, and a dynamic VHD's
// table that points outside the file or twice at one block reads as missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "hard_disks.h"
#include "media/media.h"
#include "run_voxen.h"

namespace {

constexpr std::size_t kSector = 512;

// 64 sectors of distinct bytes, an IBM table naming sectors 8..40 as a
// FAT12 partition whose first sector carries a boot sector's parameters.
std::string sample_disk() {
    std::string disk(64 * kSector, '\0');
    for (std::size_t i = kSector; i < disk.size(); ++i) {
        disk[i] = static_cast<char>((i * 7 + i / 509) & 0xFF);
    }
    // A volume boot sector at sector 8: 512-byte sectors, 1 per cluster.
    std::string boot(kSector, '\0');
    boot[0] = '\xEB';
    boot[11] = 0x00;
    boot[12] = 0x02;
    boot[13] = 1;
    boot[14] = 1;
    boot[16] = 2;
    boot[17] = 16;
    boot[19] = 32;
    boot[21] = '\xF8';
    boot[22] = 1;
    splice(disk, 8 * kSector, boot);
    std::fill(disk.begin(), disk.begin() + kSector, '\0');
    put_mbr_entry(disk, 0, 0, 0x01, 8, 32);
    return disk;
}

struct Opened {
    MediaOpenResult result;
    explicit Opened(const std::string &path, std::uint32_t disk = MEDIA_DISK_DEFAULT)
        : result(media_open(HostPath{path.c_str(), path.size()}, disk)) {}
    ~Opened() {
        if (result.stream != nullptr) {
            media_close(result.stream);
        }
    }
    MediaStream *m() const { return result.stream; }
};

std::string read_all(MediaStream *m, std::size_t limit) {
    std::string out(limit, '\0');
    out.resize(media_read(out.data(), 1, limit, m));
    return out;
}

struct Wrapped {
    const char *name;
    std::function<std::string(const std::string &)> wrap;
    MediaFormat format;
};

class HardDiskContainer : public ::testing::TestWithParam<Wrapped> {};

// The partition reads as its bytes, and each byte's file offset holds it.
TEST_P(HardDiskContainer, PartitionBytesAndTheirPlaceInTheFile) {
    const Wrapped &w = GetParam();
    std::string disk = sample_disk();
    std::string file = w.wrap(disk);
    TempDir t;
    write_file(t.file("disk"), file);
    Opened o(t.file("disk"));
    ASSERT_NE(o.m(), nullptr) << int(o.result.problem);
    EXPECT_EQ(o.result.format, w.format);
    MediaInfo info;
    media_info(o.m(), &info);
    EXPECT_EQ(info.table, TABLE_MBR);
    EXPECT_EQ(info.partition, 1);
    std::string volume = disk.substr(8 * kSector, 32 * kSector);
    EXPECT_TRUE(read_all(o.m(), disk.size()) == volume);
    for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{511}, std::uint64_t{4097},
                             std::uint64_t{32 * kSector - 1}}) {
        SCOPED_TRACE(at);
        std::uint64_t in_file = 0;
        ASSERT_TRUE(media_file_offset(o.m(), at, &in_file));
        ASSERT_LT(in_file, file.size());
        EXPECT_EQ(file[in_file], volume[at]);
    }
    std::uint64_t past = 0;
    EXPECT_FALSE(media_file_offset(o.m(), 32 * kSector, &past));
}

const Wrapped kWrapped[] = {
    {"raw", [](const std::string &d) { return d; }, MEDIA_RAW_DISK},
    {"hdi",
     [](const std::string &d) {
         return to_hdi(d, {4, 4, 4, 512}, 4096);
     },
     MEDIA_HDI},
    {"nhd",
     [](const std::string &d) {
         return to_nhd(d, {4, 4, 4, 512}, "c");
     },
     MEDIA_NHD},
    {"slh",
     [](const std::string &d) {
         return to_slh(d, {4, 4, 4, 512});
     },
     MEDIA_SLH},
    {"vhd_fixed", [](const std::string &d) { return to_vhd_fixed(d); }, MEDIA_VHD_FIXED},
    {"vhd_dynamic", [](const std::string &d) { return to_vhd_dynamic(d, 4096); },
     MEDIA_VHD_DYNAMIC},
};

INSTANTIATE_TEST_SUITE_P(Containers, HardDiskContainer, ::testing::ValuesIn(kWrapped),
                         [](const auto &info) { return std::string(info.param.name); });

// A dynamic VHD's blocks never written read as zeros and have no place in
// the file; a block the table puts past the file, or on a block another
// entry names, reads as missing and the read stops there.
TEST(HardDiskVhd, UnwrittenBrokenAndSharedBlocks) {
    std::string disk(16 * 4096, '\0');
    for (std::size_t i = 0; i < 4096; ++i) {
        disk[i] = static_cast<char>(i & 0xFF);            // block 0: written
        disk[2 * 4096 + i] = static_cast<char>(i ^ 0x5A); // block 2: written
    }
    std::string vhd = to_vhd_dynamic(disk, 4096);
    TempDir t;
    write_file(t.file("d.vhd"), vhd);
    {
        Opened o(t.file("d.vhd"));
        ASSERT_NE(o.m(), nullptr);
        EXPECT_TRUE(read_all(o.m(), disk.size()) == disk);
        std::uint64_t in_file = 0;
        EXPECT_FALSE(media_file_offset(o.m(), 4096 + 10, &in_file)); // block 1: zeros
        ASSERT_TRUE(media_file_offset(o.m(), 2 * 4096 + 10, &in_file));
        EXPECT_EQ(vhd[in_file], disk[2 * 4096 + 10]);
    }
    // The table at 1536: block 2's entry made block 0's, then past the file.
    std::string shared = vhd;
    for (int i = 0; i < 4; ++i) {
        shared[1536 + 8 + static_cast<std::size_t>(i)] = vhd[1536 + static_cast<std::size_t>(i)];
    }
    std::string outside = vhd;
    for (int i = 0; i < 4; ++i) {
        outside[1536 + 8 + static_cast<std::size_t>(i)] = '\x7F';
    }
    for (const std::string &broken : {shared, outside}) {
        write_file(t.file("b.vhd"), broken);
        Opened o(t.file("b.vhd"));
        ASSERT_NE(o.m(), nullptr);
        std::string got = read_all(o.m(), disk.size());
        EXPECT_EQ(got.size(), 2u * 4096);
        EXPECT_TRUE(got == disk.substr(0, 2 * 4096));
    }
}

// Tables that cannot be believed end the open with their own problem.
TEST(HardDiskTables, HostileTablesEndTheOpen) {
    std::string loop = sample_disk();
    put_mbr_entry(loop, 0, 1, 0x05, 48, 16);
    put_mbr_entry(loop, 48 * kSector, 1, 0x05, 0, 16); // the next record is itself
    std::string pair = sample_disk();
    put_mbr_entry(pair, 0, 1, 0x05, 48, 16);
    put_mbr_entry(pair, 48 * kSector, 1, 0x05, 8, 8); // to 56, which links back to 48
    put_mbr_entry(pair, 56 * kSector, 1, 0x05, 0, 8);
    std::string self = sample_disk();
    put_mbr_entry(self, 0, 1, 0x01, 0, 16);
    std::string linux_only = sample_disk();
    linux_only[0x1BE + 4] = static_cast<char>(0x83);
    std::fill(linux_only.begin() + 8 * kSector, linux_only.begin() + 9 * kSector, '\0');
    struct Case {
        const char *name;
        std::string disk;
        std::uint32_t partition;
        MediaProblem problem;
    };
    const Case cases[] = {
        {"chain to itself", loop, MEDIA_DISK_DEFAULT, MEDIA_TABLE_LOOP},
        {"chain of two records", pair, MEDIA_DISK_DEFAULT, MEDIA_TABLE_LOOP},
        {"entry at sector 0", self, MEDIA_DISK_DEFAULT, MEDIA_TABLE_SELF},
        {"no FAT volume", linux_only, MEDIA_DISK_DEFAULT, MEDIA_NOT_FAT},
        {"no partition 3", sample_disk(), 3, MEDIA_NO_SUCH_PARTITION},
    };
    TempDir t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(t.file("d.img"), to_hdi(c.disk, {4, 4, 4, 512}));
        Opened o(t.file("d.img"), c.partition);
        EXPECT_EQ(o.m(), nullptr);
        EXPECT_EQ(o.result.problem, c.problem);
    }
}

} // namespace
