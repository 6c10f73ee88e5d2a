// Small writers of the floppy containers voxen reads, for test fixtures: each
// wraps a raw sector image (as the fixture builder makes) in one container,
// with options for the damage and the odd layouts real files have.
//
// The writers follow the public descriptions of each layout; they share no
// code with the readers under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "floppy.h"

// How the raw image divides into tracks.
struct DiskShape {
    uint16_t sector_size;
    uint16_t sectors_per_track;
    uint8_t heads;
    uint16_t cylinders;
};

// The shape of the builder's two standard geometries (and any raw image of
// a known size).
DiskShape shape_of(const Floppy &f);
inline uint32_t shape_sectors(const DiskShape &s) {
    return static_cast<uint32_t>(s.cylinders) * s.heads * s.sectors_per_track;
}

struct ContainerOptions {
    // Sectors stored in each track at this interleave (1: in order); a factor
    // that does not divide evenly into the track falls back to reverse order.
    int interleave = 1;
    // Tracks written into the file from the last to the first (the track
    // tables still name each one), for containers with track offsets.
    bool tracks_reversed = false;
    // Linear sector numbers of the raw image (0 = boot sector) that the
    // container does not hold, and those it holds with an error status.
    std::vector<uint32_t> missing;
    std::vector<uint32_t> errors;
    // A D88 disk name or an NFD/IMD comment.
    std::string label;
    // IMD and FDD: sectors whose bytes are all one value stored as that value.
    bool compress = true;
    // D88: the sector count word written big-endian, or as 0.
    bool count_big_endian = false;
    bool count_zero = false;
    // D88: a track table shorter than 164 entries (the first track follows it).
    uint32_t d88_table_entries = 164;
    // NFD r1: every ordinary sector stored with this retry count (its data
    // then appears 1 + retry times), and one special-read entry per track.
    uint8_t nfd_retry = 0;
    bool nfd_special = false;
    // DIM and DCP: tracks not stored (flag 0).
    std::vector<uint32_t> absent_tracks;
};

std::string to_d88(const std::vector<uint8_t> &raw, const DiskShape &shape,
                   const ContainerOptions &options = {});
std::string to_fdi(const std::vector<uint8_t> &raw, const DiskShape &shape,
                   uint32_t header_size = 4096);
std::string to_nfd_r0(const std::vector<uint8_t> &raw, const DiskShape &shape,
                      const ContainerOptions &options = {});
std::string to_nfd_r1(const std::vector<uint8_t> &raw, const DiskShape &shape,
                      const ContainerOptions &options = {});
std::string to_fdd(const std::vector<uint8_t> &raw, const DiskShape &shape,
                   const ContainerOptions &options = {});
// media: the format's media byte for the shape (DIM 0, 1, 2, 3, 9, 17; DCP
// 0x01 ...).
std::string to_dim(const std::vector<uint8_t> &raw, uint8_t media,
                   const ContainerOptions &options = {});
std::string to_dcp(const std::vector<uint8_t> &raw, uint8_t media,
                   const ContainerOptions &options = {}, bool all_tracks_flag = false);
std::string to_imd(const std::vector<uint8_t> &raw, const DiskShape &shape,
                   const ContainerOptions &options = {});

// Little-endian pokes for tests that break a container's fields.
void poke_le16(std::string &bytes, std::size_t at, uint16_t value);
void poke_le32(std::string &bytes, std::size_t at, uint32_t value);
uint32_t peek_le32(const std::string &bytes, std::size_t at);
