// The image's on-disk records: the boot-sector block, the 32-byte directory
// entry, their little-endian fields, the entry marks and the attribute bits.
// A leaf: whoever reads an entry needs this, not the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "records/bytes.h"

// Boot-sector bytes 11 to 23, exactly as they lie in the image.
struct BootBlock {
    std::uint8_t bytes_per_sector[2]; // 11
    std::uint8_t sectors_per_cluster; // 13
    std::uint8_t reserved_sectors[2]; // 14
    std::uint8_t fat_count;           // 16
    std::uint8_t root_entries[2];     // 17
    std::uint8_t total_sectors[2];    // 19
    std::uint8_t media_descriptor;    // 21
    std::uint8_t sectors_per_fat[2];  // 22
};
static_assert(sizeof(BootBlock) == 13);
static_assert(alignof(BootBlock) == 1);
static_assert(std::is_trivially_copyable_v<BootBlock>);
static_assert(offsetof(BootBlock, sectors_per_fat) == 22 - 11);

// The volume geometry, decoded once: the boot block's fields as they lie,
// then what they mean together with the 32-bit fields behind them. Sector
// numbers are exact: 64 bits where a product of fields can pass 32.
struct BootParams {
    std::uint16_t bytes_per_sector;
    std::uint8_t sectors_per_cluster;
    std::uint16_t reserved_sectors;
    std::uint8_t fat_count;
    std::uint16_t root_entries;
    std::uint16_t total_sectors; // the 16-bit field (0: the 32-bit one counts)
    std::uint8_t media_descriptor;
    std::uint16_t sectors_per_fat; // the 16-bit field (0 on FAT32)
    std::uint32_t volume_sectors;  // the total that counts
    std::uint32_t fat_sectors;     // one FAT copy's size that counts
    std::uint64_t data_start_sector;
    std::uint32_t cluster_count; // clusters of the data area, as the fields give them
    std::uint8_t fat_bits;       // 12, 16 or 32
    // The highest cluster number read as data: 0xFEF on FAT12, whatever the
    // count, as always; on FAT16 and FAT32 the count's last cluster, or the
    // last one the FAT holds when it is too small for the count.
    std::uint32_t last_cluster;
    std::uint32_t root_cluster;       // FAT32: the root directory's first cluster
    std::uint8_t active_fat;          // FAT32: the copy whose entries are read
    bool one_fat_active;              // FAT32: mirroring off (extended flags bit 7)
    std::uint32_t volume_cluster_end; // one past the last cluster inside the volume
};

inline constexpr std::uint32_t DIR_ENTRY_SIZE = 32;

// A FAT directory entry as it lies in the image.
struct DirEntry {
    std::uint8_t name[8];               // 0  base name, blank-padded; first byte marks the state
    std::uint8_t ext[3];                // 8  extension, blank-padded
    std::uint8_t attr;                  // 11 attribute bits
    std::uint8_t reserved[8];           // 12 (12: the lower-case flags of the name)
    std::uint8_t start_cluster_high[2]; // 20 FAT32: the first cluster's high 16 bits
    std::uint8_t time[2];               // 22 hours:5 minutes:6 seconds/2:5
    std::uint8_t date[2];               // 24 years since 1980:7 month:4 day:5
    std::uint8_t start_cluster[2];      // 26
    std::uint8_t file_size[4];          // 28
};
static_assert(sizeof(DirEntry) == DIR_ENTRY_SIZE);
static_assert(alignof(DirEntry) == 1);
static_assert(std::is_trivially_copyable_v<DirEntry>);
static_assert(offsetof(DirEntry, attr) == 11);
static_assert(offsetof(DirEntry, start_cluster_high) == 20);
static_assert(offsetof(DirEntry, time) == 22);
static_assert(offsetof(DirEntry, date) == 24);
static_assert(offsetof(DirEntry, start_cluster) == 26);
static_assert(offsetof(DirEntry, file_size) == 28);

inline constexpr std::uint8_t ENTRY_END = 0x00;
inline constexpr std::uint8_t ENTRY_DELETED = 0xE5;
inline constexpr std::uint8_t ENTRY_DOT = 0x2E;
inline constexpr std::uint8_t ENTRY_E5_ESCAPE = 0x05;

inline constexpr std::uint8_t ATTR_READ_ONLY = 0x01;
inline constexpr std::uint8_t ATTR_HIDDEN = 0x02;
inline constexpr std::uint8_t ATTR_SYSTEM = 0x04;
inline constexpr std::uint8_t ATTR_VOLUME_LABEL = 0x08;
inline constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
inline constexpr std::uint8_t ATTR_ARCHIVE = 0x20;

inline std::uint16_t entry_time(const DirEntry &e) {
    return ld16(e.time);
}
inline std::uint16_t entry_date(const DirEntry &e) {
    return ld16(e.date);
}
inline std::uint16_t entry_start_cluster(const DirEntry &e) {
    return ld16(e.start_cluster);
}
inline std::uint32_t entry_file_size(const DirEntry &e) {
    return ld32(e.file_size);
}

// Long-name slots: entries whose attribute byte is exactly ATTR_LONG_NAME,
// each holding 13 UTF-16 units of a long name, in front of its 8.3 entry.
inline constexpr std::uint8_t ATTR_LONG_NAME = 0x0F;
inline constexpr std::uint8_t SLOT_FIRST_MARK = 0x40; // on the first slot of a set
inline constexpr int SLOT_COUNT_MAX = 20;
inline constexpr int SLOT_UNITS = 13;
inline constexpr std::size_t LONG_NAME_UNITS_MAX = 255;
// Byte 12 of an 8.3 entry: the base name and the extension are lower case.
inline constexpr std::uint8_t LOWER_CASE_BASE = 0x08;
inline constexpr std::uint8_t LOWER_CASE_EXT = 0x10;

// At most three bytes of UTF-8 per UTF-16 unit (a pair's four bytes are
// two units).
inline constexpr std::size_t LONG_NAME_UTF8_SIZE = LONG_NAME_UNITS_MAX * 3 + 1;

// The slots met since the last 8.3 entry of the directory being walked. The
// slots of a set come last part first: the one marked 0x40 carries the
// count and the name's last units, the one numbered 1 its first units.
struct LongNameSlots {
    std::uint16_t units[SLOT_COUNT_MAX * SLOT_UNITS];
    std::uint8_t count;    // slots the first one announced; 0 while no set is open
    std::uint8_t next;     // the number the next slot must carry; 0 once slot 1 came
    std::uint8_t checksum; // the checksum every slot of the set carries
    bool broken;           // a slot broke a rule: the set names no entry
};

// A long name ready for use: the UTF-16 units and their number (0: none).
struct LongName {
    std::uint16_t units[LONG_NAME_UNITS_MAX];
    std::size_t length;
};
