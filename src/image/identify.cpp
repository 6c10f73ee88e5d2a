// Before the boot sector is read for its geometry: an image whose first
// sector is no FAT boot sector at all is named for what it is, where that is
// cheap to tell, and refused (EXIT_NOT_FAT) instead of failing later as a
// read of nonsense geometry would. A boot sector that looks like FAT's, even
// with broken fields, and a disk with a partition table are left to the
// readers that follow.
#include <cstring>

#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/image.h"

namespace {

constexpr std::size_t PEEK_SIZE = 2048;
// An all-zero image is told from one that is zero at its start up to here.
constexpr std::uint32_t ZERO_SCAN_LIMIT = 64u << 20;
constexpr std::uint32_t ISO9660_MAGIC_AT = 16 * 2048 + 1;
constexpr std::size_t APPLE_VOLUME_AT = 1024;

bool is_power_of_two(unsigned v, unsigned low, unsigned high) {
    return v >= low && v <= high && (v & (v - 1)) == 0;
}

// A jump to the boot code, or BPB fields in range: a FAT boot sector (or a
// damaged one, which the geometry checks that follow report).
bool looks_like_fat_boot(const std::uint8_t *b, std::size_t n) {
    if (n < 24) {
        return n > 0 && (b[0] == 0xEB || b[0] == 0xE9);
    }
    if (b[0] == 0xEB || b[0] == 0xE9) {
        return true;
    }
    return is_power_of_two(ld16(b + 11), 128, 4096) && is_power_of_two(b[13], 1, 128) &&
           b[16] >= 1 && b[16] <= 4 && b[21] >= 0xF0;
}

// A partition table (IBM's, ending in 0x55AA, or PC-98's IPL) is the
// partition reader's to take apart.
bool has_partition_signature(const std::uint8_t *b, std::size_t n) {
    return (n >= 512 && b[510] == 0x55 && b[511] == 0xAA) ||
           (n >= 8 && std::memcmp(b + 4, "IPL1", 4) == 0);
}

bool is_text(const std::uint8_t *b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = b[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x1A && c != '\f') {
            return false;
        }
        if (c == 0x7F) {
            return false;
        }
    }
    return n > 0;
}

bool all_zero(const std::uint8_t *b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (b[i] != 0) {
            return false;
        }
    }
    return true;
}

// Reads on from the peek: true when every byte up to the end (or the limit)
// is 0.
bool rest_is_zero(MediaStream *image, std::uint8_t *buffer, std::size_t size) {
    std::uint32_t seen = 0;
    while (seen < ZERO_SCAN_LIMIT) {
        std::size_t got = read_item_bytes(buffer, static_cast<std::uint32_t>(size), image);
        if (!all_zero(buffer, got)) {
            return false;
        }
        if (got < size) {
            return true;
        }
        seen += static_cast<std::uint32_t>(got);
    }
    return true;
}

bool has_bytes_at(MediaStream *image, std::uint32_t at, const char *text, std::size_t length) {
    std::uint8_t got[8];
    return media_seek(image, at) == 0 &&
           read_item_bytes(got, static_cast<std::uint32_t>(length), image) == length &&
           std::memcmp(got, text, length) == 0;
}

// HFS and MFS volumes keep their signature at 1024; a ProDOS volume its
// directory header there (storage type 0xF, entries of 0x27 bytes, 13 a
// block).
bool is_apple(const std::uint8_t *b, std::size_t n) {
    if (n < APPLE_VOLUME_AT + 0x26) {
        return false;
    }
    const std::uint8_t *v = b + APPLE_VOLUME_AT;
    if ((v[0] == 'B' && v[1] == 'D') || (v[0] == 0xD2 && v[1] == 0xD7)) {
        return true;
    }
    return v[0] == 0 && v[1] == 0 && (v[4] & 0xF0) == 0xF0 && (v[4] & 0x0F) != 0 &&
           v[0x23] == 0x27 && v[0x24] == 0x0D;
}

// N88-BASIC disks: 256-byte sectors, 26 a track (2HD, 8-inch) or 16 (2D),
// with track 0's first side in 128-byte FM sectors that the plain run of
// 256-byte ones does not hold.
bool is_n88_geometry(const MediaStream *image) {
    return media_sector_size(image) == 256 &&
           (media_sectors_per_track(image) == 26 || media_sectors_per_track(image) == 16);
}

} // namespace

void refuse_if_not_fat(MediaStream *image) {
    std::uint8_t b[PEEK_SIZE];
    const std::size_t n = read_item_bytes(b, PEEK_SIZE, image);
    if (n == 0 || looks_like_fat_boot(b, n) || has_partition_signature(b, n)) {
        if (n == 0 && is_n88_geometry(image)) {
            fail(EXIT_NOT_FAT, MSG_NOT_FAT_N88);
        }
        seek_or_die(image, 0);
        return;
    }
    if (is_n88_geometry(image)) {
        fail(EXIT_NOT_FAT, MSG_NOT_FAT_N88);
    }
    if (n >= 4 && std::memcmp(b, "DOS", 3) == 0 && b[3] <= 7) {
        fail(EXIT_NOT_FAT, MSG_NOT_FAT_AMIGA);
    }
    if (is_apple(b, n)) {
        fail(EXIT_NOT_FAT, MSG_NOT_FAT_APPLE);
    }
    if (is_text(b, n)) {
        fail(EXIT_NOT_FAT, MSG_NOT_FAT_TEXT);
    }
    if (has_bytes_at(image, ISO9660_MAGIC_AT, "CD001", 5)) {
        fail(EXIT_NOT_FAT, MSG_NOT_FAT_ISO9660);
    }
    if (all_zero(b, n)) {
        seek_or_die(image, static_cast<std::int64_t>(n));
        if (rest_is_zero(image, b, PEEK_SIZE)) {
            fail(EXIT_NOT_FAT, MSG_NOT_FAT_ZEROS);
        }
    }
    fail(EXIT_NOT_FAT, MSG_NOT_FAT_NO_BPB);
}
