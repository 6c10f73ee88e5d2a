// The disk image: boot-sector geometry, the FAT and the listing rows. The
// walk over every directory sits above this and above extraction (walk/).
#pragma once

#include <cstdint>

#include "media/media.h"
#include "platform/platform.h"
#include "records/records.h"
#include "run/run_state.h"
#include "text/text.h"

// Geometry and FAT.
inline constexpr std::uint16_t FAT12_BAD = 0xFF7;
inline constexpr std::uint16_t FAT12_END_FIRST = 0xFF8;
inline constexpr std::uint16_t FAT12_LAST_DATA = 0xFEF;
// The FAT type follows the cluster count: below 4085 FAT12, below 65525
// FAT16, else FAT32 (boot.cpp tells how the two counts themselves are read).
inline constexpr std::uint32_t FAT16_MIN_CLUSTERS = 4085;
inline constexpr std::uint32_t FAT32_MIN_CLUSTERS = 65525;
// A FAT32 entry's low 28 bits are its value.
inline constexpr std::uint32_t FAT32_ENTRY_MASK = 0x0FFFFFFF;

// The first sector of the data area, exact.
std::uint64_t compute_data_start_sector(const BootParams &boot);
// Reads the boot sector, decides the FAT type and mounts the volume: the
// FAT loaded (FAT12, FAT16) or its cache made ready (FAT32), the cluster sets
// sized for the volume.
void read_boot_params(MediaStream *image);
// What the boot block's fields mean together (the totals that count, the
// data area, the cluster count, the type), with the rest of the boot sector
// when it was read (rest_length 0: none).
void decode_volume(BootParams &boot, const std::uint8_t *rest, std::uint32_t rest_length);
// After the geometry is shown: the last cluster read (a FAT too small for
// the count is cut, with its warning), the size of the FAT kept, the
// cluster sets.
void mount_volume();
// After the geometry, a container names itself; a raw image prints nothing
// more.
void print_container(const MediaStream *image);
// A boot sector without a BPB (DOS 1, or one damaged past reading) whose FAT
// starts with the media byte of a standard format the image's size is: that
// format's layout is taken (run_state.layout_inferred; /e says so) and the
// image is left after the boot sector, as read_boot_params leaves it. False,
// the image back at its start, for any other.
bool infer_layout_without_bpb(MediaStream *image);
// Refuses an image whose first sector is no FAT boot sector, naming what it
// is (N88-BASIC, ISO 9660, Amiga, Apple, text, all zeros); otherwise leaves
// the image at its start.
void refuse_if_not_fat(MediaStream *image);
void print_geometry();
// FAT32: the caches of the copies made ready, once the active FAT is found
// to lie in the image (fat_copies.h loads the FATs of FAT12 and FAT16 and
// compares the FAT32 copies). Cache 0 is the active copy; with mirroring on
// cache k is copy k.
void prepare_fat32_cache(MediaStream *image);
// The unit of a FAT32 block's lost mask: the sector, or a 32nd of the block
// when sectors are smaller, so that a mask fits 32 bits.
inline std::uint32_t fat32_lost_unit() {
    const std::uint32_t sector = run_state.boot.bytes_per_sector;
    return sector < FAT32_BLOCK_SIZE / 32 ? FAT32_BLOCK_SIZE / 32 : sector;
}
// FAT32: the block of cache `copy` holding byte `at` of the FAT, read when
// missing. A unit the copy cannot give is taken from the first other cache
// that gives it; `lost` (when given) is set to the units of the block none
// gave, one bit each from the block's first.
const std::uint8_t *fat32_block(unsigned copy, std::uint64_t at, std::uint32_t *lost);
// Where a FAT copy begins in the image; copy fat_count is where the FAT12
// and FAT16 root directory begins.
std::uint64_t fat_copy_position(unsigned copy);
// The FAT12 and FAT16 root's entries that lie before the data area: with no
// reserved sector the FATs still follow the boot sector, while the volume's
// numbers start the data area a sector earlier, on the root's last sector,
// whose bytes are then cluster 2's.
std::uint32_t root_entries_walked();
// Frees what mounting allocated; the run state is left as before mounting.
void release_volume();

// The chain lookups, inline: every file's chain is followed through them,
// by a listing's check as well as by the copy. The FAT type is chosen once,
// at mount; each lookup takes the path of its type.

// The loaded FAT as a value, so that a loop over a chain keeps it in
// registers while it marks clusters.
struct FatView {
    const std::uint8_t *bytes; // FAT12, FAT16: null before the FAT is loaded
    std::uint32_t size;
    std::uint8_t bits;
    std::uint32_t last_cluster;
    std::uint8_t copy; // FAT32: the cache read (FAT12, FAT16: bytes says)
};
inline FatView loaded_fat() {
    return FatView{run_state.fat_buffer, run_state.fat_size, run_state.boot.fat_bits,
                   run_state.boot.last_cluster, run_state.chain_copy};
}
// Byte offset of a cluster's 12-bit entry: two entries share three bytes.
inline std::uint32_t fat12_offset(std::uint32_t cluster) {
    return cluster + cluster / 2u;
}
inline bool fat12_has_entry(const FatView &fat, std::uint32_t cluster) {
    return fat.bytes != nullptr && fat12_offset(cluster) + 1 < fat.size;
}
inline bool fat12_has_entry(std::uint32_t cluster) {
    return fat12_has_entry(loaded_fat(), cluster);
}
// The 12-bit FAT value of a cluster; 0 for a cluster whose entry lies outside
// the loaded FAT, which is never read past.
inline std::uint32_t fat12_next(const FatView &fat, std::uint32_t cluster) {
    if (!fat12_has_entry(fat, cluster)) {
        return 0;
    }
    std::uint16_t pair = ld16(fat.bytes + fat12_offset(cluster));
    return (cluster & 1) ? pair >> 4u : pair & 0x0FFFu;
}
inline std::uint32_t fat12_next(std::uint32_t cluster) {
    return fat12_next(loaded_fat(), cluster);
}
inline std::uint32_t fat16_next(const FatView &fat, std::uint32_t cluster) {
    if (fat.bytes == nullptr || cluster * 2u + 1 >= fat.size) {
        return 0;
    }
    return ld16(fat.bytes + cluster * 2u);
}
// FAT32: through a copy's cache, which reads the image when a block is
// missing.
std::uint32_t fat32_next(unsigned copy, std::uint32_t cluster);

// The next cluster of a chain, in the FAT's own numbers (an end mark is
// fat_end_first() or more).
inline std::uint32_t fat_next(const FatView &fat, std::uint32_t cluster) {
    switch (fat.bits) {
    case 16:
        return fat16_next(fat, cluster);
    case 32:
        return fat32_next(fat.copy, cluster);
    default:
        return fat12_next(fat, cluster);
    }
}
inline std::uint32_t fat_next(std::uint32_t cluster) {
    return fat_next(loaded_fat(), cluster);
}
// The first end-of-chain mark of the volume's type.
inline std::uint32_t fat_end_first() {
    switch (run_state.boot.fat_bits) {
    case 16:
        return 0xFFF8;
    case 32:
        return 0x0FFFFFF8;
    default:
        return FAT12_END_FIRST;
    }
}
// A cluster that holds data: from 2 to the last cluster; on FAT12, 0xFEF at
// most and with its FAT entry loaded.
inline bool is_data_cluster(const FatView &fat, std::uint32_t cluster) {
    if (fat.bits != 16 && fat.bits != 32) {
        return cluster >= 2 && cluster <= FAT12_LAST_DATA && fat12_has_entry(fat, cluster);
    }
    return cluster >= 2 && cluster <= fat.last_cluster;
}
inline bool is_data_cluster(std::uint32_t cluster) {
    return is_data_cluster(loaded_fat(), cluster);
}
// An entry's first cluster: on FAT32 the high word at offset 20 counts; on
// FAT12 and FAT16 those bytes are no cluster number and are ignored.
inline std::uint32_t entry_cluster(const DirEntry &e) {
    std::uint32_t low = entry_start_cluster(e);
    if (run_state.boot.fat_bits != 32) {
        return low;
    }
    return (low | static_cast<std::uint32_t>(ld16(e.start_cluster_high)) << 16) & FAT32_ENTRY_MASK;
}
// Where clusters lie, as a value for the same reason as FatView: cluster 2
// starts on the first data sector, each one sectors_per_cluster sectors on.
struct ClusterPlaces {
    std::uint32_t sectors_per_cluster;
    std::uint64_t data_start;
};
inline ClusterPlaces cluster_places() {
    return ClusterPlaces{run_state.boot.sectors_per_cluster, run_state.boot.data_start_sector};
}
// A cluster's first sector, exact.
inline std::uint64_t cluster_to_sector(const ClusterPlaces &places, std::uint32_t cluster) {
    return places.data_start +
           (static_cast<std::uint64_t>(cluster) - 2) * places.sectors_per_cluster;
}
inline std::uint64_t cluster_to_sector(std::uint32_t cluster) {
    return cluster_to_sector(cluster_places(), cluster);
}
// Byte position of a cluster's first sector in the image.
std::uint64_t cluster_position(std::uint32_t cluster);

// Frees a set's leaves: the set is empty, its size as before.
void empty_cluster_set(ClusterSet &set);
// Allocates a set's leaf (zero), ending the run when memory is out.
void add_cluster_leaf(ClusterSet &set, std::uint32_t leaf);
// Marks a cluster in a set; a cluster past the volume's sets is never asked
// about, since no such number is a data cluster.
inline void mark_cluster(ClusterSet &set, std::uint32_t cluster) {
    const std::uint32_t leaf = cluster >> CLUSTER_LEAF_SHIFT;
    if (leaf >= set.leaf_count) {
        return;
    }
    if (set.leaves[leaf] == nullptr) {
        add_cluster_leaf(set, leaf);
    }
    const std::uint32_t bit = cluster & (CLUSTER_LEAF_BITS - 1);
    set.leaves[leaf][bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
}

// The listing row of one entry in the layout of the run mode.
void print_entry(const DirEntry &entry, const char *display_name, std::uint32_t number);
