// The disk image: boot-sector geometry, the FAT, the walk over every
// directory and the listing rows.
#pragma once

#include <cstdint>

#include "image/records.h"
#include "platform/platform.h"
#include "text/text.h"

// Geometry and FAT.
inline constexpr std::uint16_t FAT12_BAD = 0xFF7;
inline constexpr std::uint16_t FAT12_END_FIRST = 0xFF8;
inline constexpr std::uint16_t FAT12_LAST_DATA = 0xFEF;

std::uint16_t compute_data_start_sector(const BootParams &boot);
void read_boot_params(HostStream *image);
void print_geometry();
// One FAT copy's size in bytes, the 16-bit product the FAT buffer gets.
std::uint16_t fat_bytes();
void load_fat(std::uint8_t *fat_buffer, HostStream *image);
// The 12-bit FAT value of a cluster; 0 for a cluster whose entry lies outside
// the loaded FAT, which is never read past.
std::uint16_t fat12_next(std::uint16_t cluster);
bool fat12_has_entry(std::uint16_t cluster);
// A cluster that holds data: 2 to 0xFEF, with its FAT entry loaded.
bool is_data_cluster(std::uint16_t cluster);
std::uint16_t cluster_to_sector(std::uint16_t cluster);
// Byte position of a cluster's first sector in the image.
std::uint32_t cluster_position(std::uint16_t cluster);

// The walk.
void walk_root(char (&pattern)[PATH_TEXT_SIZE], HostStream *image);
// False when damage (a broken chain, an unreadable cluster) lost entries.
bool walk_subdir(char (&pattern)[PATH_TEXT_SIZE], std::uint16_t first_cluster, HostStream *image);
void handle_entry(char (&pattern)[PATH_TEXT_SIZE], DirEntry &entry, HostStream *image);

// The listing row of one entry in the layout of the run mode.
void print_entry(const DirEntry &entry, const char *display_name, std::uint32_t number);
