/*
 * Builds hard-disk container headers in strings and joins them with the disk's bytes. Each header
 * starts zero-filled at its full size and gets its fields by offset through small byte helpers, so
 * whatever is not written reads as zero. Those helpers do not grow the string: callers size it
 * first, and the partition writers need a disk that already reaches their entry. Numbers are
 * little-endian, except in the VHD parts, which are big-endian and take their checksum last.
 */
#include "hard_disks.h"

#include <cstring>

namespace {

void put16(std::string &b, std::size_t at, uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &b, std::size_t at, uint64_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// Copies at most room bytes and adds neither terminator nor padding: a longer text is cut, a
// shorter one leaves the bytes behind it as they were.
void put_text(std::string &b, std::size_t at, const std::string &text, std::size_t room) {
    std::memcpy(&b[at], text.data(), text.size() < room ? text.size() : room);
}

} // namespace

// header_size must be at least 32, where the last field ends. A negative data_size stands for the
// disk's own size; zero or more is stored as given, so a header can disagree with its data.
std::string hdi_header(uint64_t disk_bytes, const HardDiskShape &g, uint32_t header_size,
                       int64_t data_size) {
    std::string h(header_size, '\0');
    put32(h, 8, header_size);
    put32(h, 12, data_size < 0 ? disk_bytes : static_cast<uint64_t>(data_size));
    put32(h, 16, g.sector_size);
    put32(h, 20, g.sectors);
    put32(h, 24, g.heads);
    put32(h, 28, g.cylinders);
    return h;
}

std::string to_hdi(const std::string &disk, const HardDiskShape &g, uint32_t header_size,
                   int64_t data_size) {
    return hdi_header(disk.size(), g, header_size, data_size) + disk;
}

std::string nhd_header(const HardDiskShape &g, const std::string &comment) {
    std::string h(0x200, '\0');
    put_text(h, 0, std::string("T98HDDIMAGE.R0") + '\0', 15);
    put_text(h, 0x10, comment, 0x100);
    put32(h, 0x110, h.size());
    put32(h, 0x114, g.cylinders);
    put16(h, 0x118, g.heads);
    put16(h, 0x11A, g.sectors);
    put16(h, 0x11C, g.sector_size);
    return h;
}

std::string to_nhd(const std::string &disk, const HardDiskShape &g, const std::string &comment) {
    return nhd_header(g, comment) + disk;
}

std::string to_thd(const std::string &disk) {
    const std::size_t cylinder = 8 * 33 * 256;
    std::string h(256, '\0');
    // Rounds up to whole cylinders of 67584 bytes: a disk of 67585 bytes gets 2. The data is not
    // padded to match.
    put16(h, 0, static_cast<uint32_t>((disk.size() + cylinder - 1) / cylinder));
    return h + disk;
}

std::string hdd_header(uint64_t disk_bytes, const HardDiskShape &g, const std::string &comment) {
    std::string h(0xDC, '\0');
    put_text(h, 0, std::string("VHD1.00") + '\0', 8);
    put_text(h, 8, comment, 128);
    put16(h, 0x8C, static_cast<uint32_t>(disk_bytes >> 20));
    put16(h, 0x8E, g.sector_size);
    h[0x90] = static_cast<char>(g.sectors);
    h[0x91] = static_cast<char>(g.heads);
    put16(h, 0x92, g.cylinders);
    put32(h, 0x94, disk_bytes / g.sector_size);
    return h;
}

std::string to_hdd(const std::string &disk, const HardDiskShape &g, const std::string &comment) {
    return hdd_header(disk.size(), g, comment) + disk;
}

std::string slh_header(uint64_t disk_bytes, const HardDiskShape &g) {
    std::string h(512, '\0');
    put_text(h, 0, "HDIM", 4);
    put32(h, 4, disk_bytes);
    // put32 keeps the low 32 bits, so the shifted value stores the upper half of the 64-bit size.
    put32(h, 8, disk_bytes >> 32);
    put32(h, 0x0C, g.sector_size);
    put32(h, 0x10, g.cylinders);
    put32(h, 0x14, g.heads);
    put32(h, 0x18, g.sectors);
    return h;
}

std::string to_slh(const std::string &disk, const HardDiskShape &g) {
    return slh_header(disk.size(), g) + disk;
}

void put_pc98_entry(std::string &disk, uint32_t sector_size, unsigned slot, uint8_t mid,
                    uint8_t sid, Chs start, Chs end, const std::string &name) {
    std::size_t at = sector_size + slot * 32u;
    disk[at] = static_cast<char>(mid);
    disk[at + 1] = static_cast<char>(sid);
    for (std::size_t ipl : {std::size_t{4}, std::size_t{8}}) {
        disk[at + ipl] = static_cast<char>(start.sector);
        disk[at + ipl + 1] = static_cast<char>(start.head);
        put16(disk, at + ipl + 2, start.cylinder);
    }
    disk[at + 12] = static_cast<char>(end.sector);
    disk[at + 13] = static_cast<char>(end.head);
    put16(disk, at + 14, end.cylinder);
    // Sixteen blanks are added before the cut at 16, so a 3-letter name is followed by 13 blanks.
    std::string padded = name + std::string(16, ' ');
    put_text(disk, at + 16, padded, 16);
}

void put_mbr_entry(std::string &disk, std::size_t record, unsigned slot, uint8_t type,
                   uint32_t start, uint32_t count) {
    // slot runs from 0 to 3: slot 3 ends at byte 510, where the signature begins. The entry's
    // bytes other than type, start and count keep what the disk held.
    std::size_t at = record + 0x1BE + slot * 16u;
    disk[at + 4] = static_cast<char>(type);
    put32(disk, at + 8, start);
    put32(disk, at + 12, count);
    disk[record + 510] = static_cast<char>(0x55);
    disk[record + 511] = static_cast<char>(0xAA);
}

void splice(std::string &disk, std::size_t at, const std::string &bytes) {
    // Writing past the end grows the disk with zeros: 4 bytes at 20 in a 10-byte disk make it 24
    // bytes long.
    if (disk.size() < at + bytes.size()) {
        disk.resize(at + bytes.size(), '\0');
    }
    std::memcpy(&disk[at], bytes.data(), bytes.size());
}

namespace {

void put_be32(std::string &b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    }
}

void put_be64(std::string &b, std::size_t at, uint64_t v) {
    put_be32(b, at, static_cast<uint32_t>(v >> 32));
    put_be32(b, at + 4, static_cast<uint32_t>(v));
}

// The one's complement of the byte sum of the block, the field counted as 0.
void put_checksum(std::string &b, std::size_t length, std::size_t field) {
    put_be32(b, field, 0);
    uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // char may be signed; without the cast a byte of 0xFF would subtract 1 rather than add
        // 255.
        sum += static_cast<uint8_t>(b[i]);
    }
    put_be32(b, field, ~sum);
}

std::string vhd_footer(uint64_t size, uint32_t type, uint64_t data_offset) {
    std::string f(512, '\0');
    put_text(f, 0, "conectix", 8);
    put_be32(f, 8, 2);
    put_be32(f, 12, 0x00010000);
    put_be64(f, 16, data_offset);
    put_be64(f, 40, size);
    put_be64(f, 48, size);
    uint64_t sectors = size / 512;
    uint32_t heads = 16;
    uint32_t per_track = 63;
    // Cylinders of 16 * 63 = 1008 sectors, high byte first: 1 MiB is 2048 sectors and gives 2. The
    // remainder shows only in the size fields.
    f[56] = static_cast<char>((sectors / (heads * per_track)) >> 8);
    f[57] = static_cast<char>(sectors / (heads * per_track));
    f[58] = static_cast<char>(heads);
    f[59] = static_cast<char>(per_track);
    put_be32(f, 60, type);
    put_checksum(f, 512, 64);
    return f;
}

} // namespace

std::string to_vhd_fixed(const std::string &disk) {
    return disk + vhd_footer(disk.size(), 2, ~uint64_t{0});
}

std::string to_vhd_dynamic(const std::string &disk, uint32_t block_size) {
    std::string footer = vhd_footer(disk.size(), 3, 512);
    uint32_t blocks = static_cast<uint32_t>((disk.size() + block_size - 1) / block_size);
    std::string header(1024, '\0');
    put_text(header, 0, "cxsparse", 8);
    put_be64(header, 8, ~uint64_t{0});
    put_be64(header, 16, 1536);
    put_be32(header, 24, 0x00010000);
    put_be32(header, 28, blocks);
    put_be32(header, 32, block_size);
    put_checksum(header, 1024, 36);
    // One 4-byte entry per block, filled up to whole sectors; an entry left at 0xFF bytes means
    // the block is not stored. A 10000-byte disk in 4096-byte blocks has 3 entries and a 512-byte
    // table.
    std::string table((blocks * 4u + 511) / 512 * 512, '\xFF');
    std::string data;
    std::size_t next = 1536 + table.size();
    for (uint32_t b = 0; b < blocks; ++b) {
        std::string block = disk.substr(static_cast<std::size_t>(b) * block_size, block_size);
        block.resize(block_size, '\0');
        if (block.find_first_not_of('\0') == std::string::npos) {
            continue;
        }
        // Entries are sector numbers, so block_size must be a multiple of 512. After a 512-byte
        // table the first stored block is at byte 2048, sector 4; with 4096-byte blocks the next
        // is at sector 13.
        put_be32(table, b * 4u, static_cast<uint32_t>(next / 512));
        data += std::string(512, '\xFF') + block;
        next += 512 + block.size();
    }
    return footer + header + table + data + footer;
}
