// Writes the fuzz corpora's container seeds: one small disk with a few files
// and a subdirectory, wrapped in every container format (and with damage),
// into the directories named on the command line:
//     make_fuzz_seeds fuzz/corpus/media fuzz/corpus/image
// Every byte comes from this file and the tests' writers.
#include <cstdio>
#include <string>
#include <vector>

#include "containers.h"
#include "floppy.h"
#include "floppy_archives.h"
#include "hard_disks.h"
#include "run_voxen.h"

namespace {

// 80 sectors of 512 bytes: 2 heads, 5 cylinders of 8 sectors.
constexpr DiskShape kTiny = {512, 8, 2, 5};

Floppy tiny_disk(unsigned seed) {
    Floppy f = make_floppy(Geometry{512, 1, 1, 2, 16, 80, 0xF8, 1});
    std::string text;
    for (unsigned i = 0; i < 1400; ++i) {
        text.push_back(static_cast<char>('A' + (i * 7 + seed) % 26));
    }
    add_file(f, 0, 0, name83("README", "TXT"), text);
    std::uint16_t sub = add_dir(f, 0, 1, name83("SUB", ""));
    add_file(f, sub, 2, name83("INNER", "BIN"), text.substr(0, 600 + seed));
    add_file(f, 0, 2, name83("ZERO", "DAT"), std::string(1024, '\0'));
    // Its boot sector names the shape (8 sectors per track, 2 heads).
    f.bytes[24] = 8;
    f.bytes[26] = 2;
    return f;
}

// The PC-98 geometry with only its first tracks stored: DIM and DCP know
// whole media only.
Floppy pc98_disk() {
    Floppy f = make_floppy(geometry_pc98_1232());
    add_file(f, 0, 0, name83("HELLO", "TXT"), std::string(3000, 'h'));
    return f;
}

// A hard disk of 4 heads of 4 sectors: a PC-98 table naming the tiny
// volume at cylinder 1 and an empty Linux partition after it.
constexpr HardDiskShape kTinyDisk = {8, 4, 4, 512};

std::string pc98_disk_with(const Floppy &volume) {
    std::string disk(8 * 16 * 512, '\0');
    disk[510] = '\x55';
    disk[511] = '\xAA';
    put_pc98_entry(disk, 512, 0, 0xA0, 0x81, Chs{1, 0, 0}, Chs{5, 3, 3}, "SEED");
    put_pc98_entry(disk, 512, 1, 0x20, 0xE2, Chs{6, 0, 0}, Chs{7, 0, 0}, "LINUX");
    splice(disk, 16 * 512, std::string(volume.bytes.begin(), volume.bytes.end()));
    return disk;
}

// An IBM table: a primary FAT12 partition and an extended chain of one
// logical partition, both the tiny volume.
std::string mbr_disk_with(const Floppy &volume, const Floppy &other) {
    std::string disk(256 * 512, '\0');
    put_mbr_entry(disk, 0, 0, 0x01, 16, 80);
    put_mbr_entry(disk, 0, 1, 0x05, 100, 156);
    put_mbr_entry(disk, 100 * 512, 0, 0x01, 4, 80);
    splice(disk, 16 * 512, std::string(volume.bytes.begin(), volume.bytes.end()));
    splice(disk, 104 * 512, std::string(other.bytes.begin(), other.bytes.end()));
    return disk;
}

// THD: 256-byte physical sectors; the volume's 512-byte sectors start at
// physical sector 3, not a multiple of two.
std::string thd_disk_with(const Floppy &volume) {
    std::string disk(3 * 256, '\0');
    put_pc98_entry(disk, 256, 0, 0xA0, 0x81, Chs{0, 0, 3}, Chs{0, 7, 32}, "THD");
    splice(disk, 3 * 256, std::string(volume.bytes.begin(), volume.bytes.end()));
    return disk;
}

} // namespace

int main(int argc, char **argv) {
    Floppy tiny = tiny_disk(1);
    Floppy other = tiny_disk(2);
    Floppy pc98 = pc98_disk();
    Floppy blank = tiny;
    blank.bytes[24] = blank.bytes[26] = 0;
    ContainerOptions damaged;
    damaged.interleave = 3;
    damaged.tracks_reversed = true;
    damaged.missing = {20};
    damaged.errors = {5};
    damaged.label = "seed";
    ContainerOptions retry = damaged;
    retry.nfd_retry = 1;
    retry.nfd_special = true;
    ContainerOptions few_tracks;
    for (std::uint32_t t = 4; t < 160; ++t) {
        few_tracks.absent_tracks.push_back(t);
    }
    Td0Options advanced;
    advanced.advanced = true;
    struct Seed {
        const char *name;
        std::string bytes;
    };
    const std::vector<Seed> seeds = {
        {"seed-d88", to_d88(tiny.bytes, kTiny)},
        {"seed-d88-no-boot-geometry", to_d88(blank.bytes, kTiny, damaged)},
        {"seed-d88-damaged", to_d88(tiny.bytes, kTiny, damaged)},
        {"seed-d88-two-disks", to_d88(tiny.bytes, kTiny) + to_d88(other.bytes, kTiny, damaged)},
        {"seed-fdi", to_fdi(tiny.bytes, kTiny, 32)},
        {"seed-nfd-r0", to_nfd_r0(tiny.bytes, kTiny, damaged)},
        {"seed-nfd-r1", to_nfd_r1(tiny.bytes, kTiny, retry)},
        {"seed-fdd", to_fdd(tiny.bytes, kTiny, damaged)},
        {"seed-dim", to_dim(pc98.bytes, 0, few_tracks)},
        {"seed-dcp", to_dcp(pc98.bytes, 0x01, few_tracks)},
        {"seed-imd", to_imd(tiny.bytes, kTiny)},
        {"seed-imd-damaged", to_imd(tiny.bytes, kTiny, damaged)},
        {"seed-td0-damaged", to_td0(tiny.bytes, kTiny, damaged)},
        {"seed-td0-advanced", to_td0(tiny.bytes, kTiny, damaged, advanced)},
        {"seed-cqm", to_cqm(tiny.bytes, kTiny, "seed", "a comment")},
        {"seed-hfe-damaged", to_hfe(tiny.bytes, kTiny, damaged)},
        {"seed-hdi-pc98", to_hdi(pc98_disk_with(tiny), kTinyDisk, 32)},
        {"seed-nhd-pc98", to_nhd(pc98_disk_with(other), kTinyDisk, "seed")},
        {"seed-hdd-pc98", to_hdd(pc98_disk_with(tiny), kTinyDisk, "seed")},
        {"seed-slh-pc98", to_slh(pc98_disk_with(tiny), kTinyDisk)},
        {"seed-thd", to_thd(thd_disk_with(tiny))},
        {"seed-mbr-extended", mbr_disk_with(tiny, other)},
        {"seed-vhd-fixed", to_vhd_fixed(mbr_disk_with(tiny, other))},
        {"seed-vhd-dynamic", to_vhd_dynamic(mbr_disk_with(tiny, other))},
    };
    for (int i = 1; i < argc; ++i) {
        for (const Seed &s : seeds) {
            write_file(std::string(argv[i]) + "/" + s.name, s.bytes);
        }
    }
    std::printf("%zu seeds into %d directories\n", seeds.size(), argc - 1);
    return 0;
}
