// Small writers of the hard-disk containers and partition tables voxen
// reads, for test fixtures, from the public descriptions of each layout;
// they share no code with the readers under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HardDiskShape {
    uint32_t cylinders;
    uint16_t heads;
    uint16_t sectors;
    uint32_t sector_size;
};

// Anex86 HDI: a header of header_size bytes whose data size is data_size
// (by default the disk's bytes without the header).
std::string to_hdi(const std::string &disk, const HardDiskShape &g, uint32_t header_size = 4096,
                   int64_t data_size = -1);
std::string to_nhd(const std::string &disk, const HardDiskShape &g, const std::string &comment);
// T98 THD: 8 heads of 33 sectors of 256 bytes; the cylinders cover the disk.
std::string to_thd(const std::string &disk);
std::string to_hdd(const std::string &disk, const HardDiskShape &g, const std::string &comment);
std::string to_slh(const std::string &disk, const HardDiskShape &g);
// The headers alone, for a disk of `disk_bytes` written after them (a sparse
// disk too large for memory): a field narrower than the size holds its low
// bits.
std::string hdi_header(uint64_t disk_bytes, const HardDiskShape &g, uint32_t header_size = 4096,
                       int64_t data_size = -1);
std::string nhd_header(const HardDiskShape &g, const std::string &comment);
std::string hdd_header(uint64_t disk_bytes, const HardDiskShape &g, const std::string &comment);
std::string slh_header(uint64_t disk_bytes, const HardDiskShape &g);

struct Chs {
    uint16_t cylinder;
    uint8_t head;
    uint8_t sector; // counted from 0
};
// One 32-byte entry of a PC-98 table in physical sector 1.
void put_pc98_entry(std::string &disk, uint32_t sector_size, unsigned slot, uint8_t mid,
                    uint8_t sid, Chs start, Chs end, const std::string &name);
// One 16-byte IBM entry in the record at byte `record` (and its signature).
void put_mbr_entry(std::string &disk, std::size_t record, unsigned slot, uint8_t type,
                   uint32_t start, uint32_t count);
// Copies bytes into the disk at `at`.
void splice(std::string &disk, std::size_t at, const std::string &bytes);

// Virtual PC VHD: fixed (the disk, then the footer), or dynamic (footer
// copy, sparse header, allocation table, then each block holding any
// nonzero byte as a sector bitmap and its data; the footer at the end).
std::string to_vhd_fixed(const std::string &disk);
std::string to_vhd_dynamic(const std::string &disk, uint32_t block_size = 4096);
