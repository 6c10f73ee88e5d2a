// Writers of the floppy archive and emulator formats whose sector data is
// coded (TD0 with its LZHUF compression, CopyQM's runs, HFE's MFM bit cells),
// for test fixtures: each wraps a raw sector image in one file. They follow
// the public descriptions of each format and share no code with the readers
// under test; MAME's floptool reads every file they write back to the raw
// image (tests/e2e/archive_interop_test.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "containers.h"

// LZHUF as Okumura's encoder writes it: a 4096-byte window that starts with
// blanks, matches of 3 to 60 bytes, an adaptive Huffman code of 314 symbols.
std::string lzhuf_compress(const std::string &plain);

struct Td0Options {
    bool advanced = false; // "td": everything after the header LZHUF-compressed
    // Zero bytes after the compressed stream. Without them the stream ends
    // at its last code, as Teledisk writes it; floptool 0.251 loses the
    // last two bytes of such a stream and needs them.
    int slack = 0;
    // Sectors with the no-data flag 0x10 (the copier skipped them) rather
    // than 0x20 (no data found), for the missing ones.
    bool skipped_flag = false;
    // Sectors the container holds without their ID (flag 0x40).
    std::vector<uint32_t> no_id;
    // Sectors with a deleted-data mark (flag 0x04).
    std::vector<uint32_t> deleted;
};

// Method 1 for sectors of one repeated byte pair, method 2 (2^k-byte
// patterns and literal runs) for every other sector of an even record number,
// method 0 for the rest. Missing sectors carry flag 0x20 (no data block),
// error sectors flag 0x02.
std::string to_td0(const std::vector<uint8_t> &raw, const DiskShape &shape,
                   const ContainerOptions &options = {}, const Td0Options &td0 = {});

// The header's CRC written again after a test changed its bytes.
void td0_set_header_crc(std::string &td0);

// CopyQM: a 133-byte header with the BPB copy, `label` as the description,
// the comment, then runs over the whole disk. stored_cylinders below the
// shape's leaves the last cylinders out (they must read as blank).
std::string to_cqm(const std::vector<uint8_t> &raw, const DiskShape &shape,
                   const std::string &description = "", const std::string &comment = "",
                   int stored_cylinders = -1);

// The header's last byte set again so that its bytes sum to 0.
void cqm_set_checksum(std::string &cqm);

// HFE (HXCPICFE, format revision 0): every track as IBM MFM bit cells, least
// significant bit first, the two sides in alternate 256-byte halves of each
// 512-byte block. Missing sectors are left out of their track; error sectors
// get a wrong data CRC. `shift` cells of gap before each side's first byte
// put every byte off the file's byte boundaries (as a flux capture has them);
// sides shifted by 1 to 7 cells read as the same disk. `fm`: FM cells at
// 250 kbit/s (each FM cell two HFE cells), for shapes whose tracks fit.
std::string to_hfe(const std::vector<uint8_t> &raw, const DiskShape &shape,
                   const ContainerOptions &options = {}, int shift = 0, bool fm = false);
