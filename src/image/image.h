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

std::uint16_t compute_data_start_sector(const BootParams &boot);
void read_boot_params(MediaStream *image);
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

// The chain lookups, inline: every file's chain is followed through them,
// by a listing's check as well as by the copy.

// One FAT copy's size in bytes, the 16-bit product the FAT buffer gets.
inline std::uint16_t fat_bytes() {
    // Unsigned: two 16-bit values multiplied as int could overflow.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(run_state.boot.bytes_per_sector) *
                                      run_state.boot.sectors_per_fat);
}
// The loaded FAT as a value, so that a loop over a chain keeps it in
// registers while it marks clusters.
struct FatView {
    const std::uint8_t *bytes; // null before the FAT is loaded
    std::uint32_t size;
};
inline FatView loaded_fat() {
    return FatView{run_state.fat_buffer, fat_bytes()};
}
// Byte offset of a cluster's 12-bit entry: two entries share three bytes.
inline std::uint32_t fat12_offset(std::uint16_t cluster) {
    return cluster + cluster / 2u;
}
inline bool fat12_has_entry(const FatView &fat, std::uint16_t cluster) {
    return fat.bytes != nullptr && fat12_offset(cluster) + 1 < fat.size;
}
inline bool fat12_has_entry(std::uint16_t cluster) {
    return fat12_has_entry(loaded_fat(), cluster);
}
// The 12-bit FAT value of a cluster; 0 for a cluster whose entry lies outside
// the loaded FAT, which is never read past.
inline std::uint16_t fat12_next(const FatView &fat, std::uint16_t cluster) {
    if (!fat12_has_entry(fat, cluster)) {
        return 0;
    }
    std::uint16_t pair = ld16(fat.bytes + fat12_offset(cluster));
    return static_cast<std::uint16_t>((cluster & 1) ? pair >> 4 : pair & 0x0FFF);
}
inline std::uint16_t fat12_next(std::uint16_t cluster) {
    return fat12_next(loaded_fat(), cluster);
}
// A cluster that holds data: 2 to 0xFEF, with its FAT entry loaded.
inline bool is_data_cluster(const FatView &fat, std::uint16_t cluster) {
    return cluster >= 2 && cluster <= FAT12_LAST_DATA && fat12_has_entry(fat, cluster);
}
inline bool is_data_cluster(std::uint16_t cluster) {
    return is_data_cluster(loaded_fat(), cluster);
}
// Where clusters lie, as a value for the same reason as FatView: a
// cluster's first sector is the 16-bit number DOS computes, and its bytes
// run on for sectors_per_cluster sectors from there.
struct ClusterPlaces {
    std::uint32_t sectors_per_cluster;
    // data_start_sector - 2 x sectors_per_cluster, in 16 bits: cluster 2
    // starts on the first data sector.
    std::uint32_t base;
};
inline ClusterPlaces cluster_places() {
    const std::uint32_t spc = run_state.boot.sectors_per_cluster;
    return ClusterPlaces{spc, (run_state.boot.data_start_sector - 2u * spc) & 0xFFFFu};
}
// A cluster's first sector, in the 16 bits DOS computes it in.
inline std::uint16_t cluster_to_sector(const ClusterPlaces &places, std::uint16_t cluster) {
    return static_cast<std::uint16_t>(cluster * places.sectors_per_cluster + places.base);
}
inline std::uint16_t cluster_to_sector(std::uint16_t cluster) {
    return cluster_to_sector(cluster_places(), cluster);
}
// Byte position of a cluster's first sector in the image.
std::uint32_t cluster_position(std::uint16_t cluster);
// Whether any sector of a cluster's bytes is in the set, and marking them:
// its sectors_per_cluster sectors from its 16-bit first sector on. The read
// of a cluster runs on past sector 65535, so they are never wrapped.
inline bool cluster_used(const SectorSet &set, std::uint16_t cluster) {
    return sectors_used(set, cluster_to_sector(cluster), run_state.boot.sectors_per_cluster);
}
inline void mark_cluster(SectorSet &set, std::uint16_t cluster) {
    mark_sectors(set, cluster_to_sector(cluster), run_state.boot.sectors_per_cluster);
}

// The listing row of one entry in the layout of the run mode.
void print_entry(const DirEntry &entry, const char *display_name, std::uint32_t number);
