// TD0 (Teledisk): a 12-byte header ("TD", or "td" when everything after it
// is LZHUF-compressed) whose last two bytes are a CRC of the first ten, an
// optional comment block, then track after track: a 4-byte track header
// (sector count, 0xFF ending the tracks; cylinder; head, bit 7 for FM; a CRC
// byte), and for each sector a 6-byte header (C, H, R, N, flags, the low
// byte of its data's CRC) and, unless the flags say it has none, a data block:
// a 16-bit length, the method, and the data coded by it.
//
// Methods: 0 the bytes as they are; 1 pairs of a 16-bit count and a 2-byte
// pattern; 2 runs, each [0, n, n bytes] or [k, n, a 2^k-byte pattern repeated
// n times]. The repeated pattern's length is 2^k as SAMdisk and MAME's
// floppy loader read it (MAME's older sector reader took 2k).
#include <cstring>

#include "media/lzhuf.h"
#include "media/media_index.h"

namespace {

constexpr std::size_t HEADER_SIZE = 12;
constexpr std::size_t COMMENT_HEADER_SIZE = 10;
constexpr std::uint8_t HAS_COMMENT = 0x80;
constexpr std::uint8_t END_OF_TRACKS = 0xFF;
constexpr std::uint32_t TRACK_SLOTS = 512;
constexpr std::uint16_t CRC_POLYNOMIAL = 0xA097;

// Sector flags.
constexpr std::uint8_t FLAG_CRC_ERROR = 0x02;
constexpr std::uint8_t FLAG_DELETED = 0x04;
constexpr std::uint8_t FLAG_SKIPPED = 0x10; // not allocated: the copier left it out
constexpr std::uint8_t FLAG_NO_DATA = 0x20; // ID found, data not
constexpr std::uint8_t FLAG_NO_ID = 0x40;   // data read without its ID

// A data block's length counts the method byte and at most 64 KB of data.
constexpr std::size_t BLOCK_MAX = 65535;

struct CrcTable {
    std::uint16_t entry[256];
};

CrcTable make_crc_table() {
    CrcTable t{};
    for (unsigned i = 0; i < 256; ++i) {
        auto crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc =
                static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ CRC_POLYNOMIAL : crc << 1);
        }
        t.entry[i] = crc;
    }
    return t;
}

const CrcTable crc_table = make_crc_table();

// CRC-16 with polynomial 0xA097 from 0, most significant bit first.
std::uint16_t td0_crc(const std::uint8_t *p, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ crc_table.entry[(crc >> 8) ^ p[i]]);
    }
    return crc;
}

} // namespace

struct Td0State {
    bool compressed;
    LzhufStream lzhuf;
    ReadWindow window; // the uncompressed file's bytes
    std::uint8_t block[BLOCK_MAX];
    std::uint8_t sector[MEDIA_MAX_SECTOR];
};

namespace {

// The next `length` bytes after the header, from the file or the stream.
bool take(MediaStream *m, void *dst, std::size_t length) {
    Td0State *s = m->td0;
    if (s->compressed) {
        return lzhuf_take(&s->lzhuf, m, static_cast<std::uint8_t *>(dst), length) == length;
    }
    auto *out = static_cast<std::uint8_t *>(dst);
    while (length > 0) {
        std::size_t piece = length < s->window.span ? length : s->window.span;
        const std::uint8_t *b = window_at(m, &s->window, m->scan.at, piece);
        if (b == nullptr) {
            return false;
        }
        std::memcpy(out, b, piece);
        out += piece;
        length -= piece;
        m->scan.at += piece;
    }
    return true;
}

// Decodes a data block's bytes into a sector of `size` bytes; returns how
// many bytes it gave (short when the block ends first).
std::uint32_t decode_block(const std::uint8_t *b, std::size_t length, std::uint8_t method,
                           std::uint8_t *out, std::uint32_t size) {
    std::uint32_t done = 0;
    std::size_t at = 0;
    switch (method) {
    case 0: {
        std::size_t n = length < size ? length : size;
        std::memcpy(out, b, n);
        return static_cast<std::uint32_t>(n);
    }
    case 1:
        while (done < size && at + 4 <= length) {
            std::uint32_t count = ld16(b + at);
            for (std::uint32_t i = 0; i < count && done + 2 <= size; ++i) {
                out[done++] = b[at + 2];
                out[done++] = b[at + 3];
            }
            at += 4;
        }
        return done;
    case 2:
        while (done < size && at + 2 <= length) {
            std::uint8_t kind = b[at];
            std::uint32_t n = b[at + 1];
            at += 2;
            if (kind == 0) {
                std::size_t copy = n;
                if (copy > length - at) {
                    copy = length - at;
                }
                if (copy > size - done) {
                    copy = size - done;
                }
                std::memcpy(out + done, b + at, copy);
                done += static_cast<std::uint32_t>(copy);
                at += n;
                continue;
            }
            if (kind > 13) {
                return done; // a pattern longer than any sector
            }
            std::uint32_t pattern = 1u << kind;
            if (at + pattern > length) {
                return done;
            }
            for (std::uint32_t i = 0; i < n && done < size; ++i) {
                std::uint32_t copy = pattern < size - done ? pattern : size - done;
                std::memcpy(out + done, b + at, copy);
                done += copy;
            }
            at += pattern;
        }
        return done;
    default:
        return 0;
    }
}

// One sector header and its data block. False when the stream ends inside
// it. *r is the record to index (state 0: nothing to index).
bool read_sector(MediaStream *m, SectorRecord *r, std::uint32_t *length) {
    Td0State *s = m->td0;
    std::uint8_t h[6];
    if (!take(m, h, sizeof h)) {
        return false;
    }
    r->record = h[2];
    r->size_code = h[3];
    r->state = 0;
    *length = 0;
    if ((h[4] & (FLAG_SKIPPED | FLAG_NO_DATA)) != 0) {
        return true; // no data block: the sector reads as missing
    }
    std::uint8_t lb[2];
    if (!take(m, lb, sizeof lb)) {
        return false;
    }
    std::size_t block = ld16(lb);
    if (block == 0 || !take(m, s->block, block)) {
        return false;
    }
    if (h[3] > MEDIA_MAX_SIZE_CODE) {
        return true;
    }
    const std::uint32_t size = 128u << h[3];
    *length = decode_block(s->block + 1, block - 1, s->block[0], s->sector, size);
    r->state = RECORD_DECODED;
    // A CRC error or a deleted mark as read; data whose ID the copier made up;
    // data that does not match its own CRC byte.
    r->damaged = (h[4] & (FLAG_CRC_ERROR | FLAG_DELETED | FLAG_NO_ID)) != 0 || *length != size ||
                 (td0_crc(s->sector, size) & 0xFF) != h[5];
    return true;
}

} // namespace

bool td0_matches(const MediaProbe &probe) {
    const std::uint8_t *b = probe.bytes;
    return probe.length >= HEADER_SIZE &&
           ((b[0] == 'T' && b[1] == 'D') || (b[0] == 't' && b[1] == 'd')) &&
           td0_crc(b, 10) == ld16(b + 10);
}

bool td0_scan_track(MediaStream *m) {
    TrackScan &scan = m->scan;
    std::uint8_t h[4];
    if (!take(m, h, 1) || h[0] == END_OF_TRACKS || !take(m, h + 1, 3)) {
        return false;
    }
    const std::uint32_t head = h[2] & 1u;
    const std::uint32_t slot = h[1] * 2u + head;
    TrackRecord &track = m->index.track[slot];
    const bool keep = !track.scanned;
    track.scanned = 1;
    scan.has_head_1 = scan.has_head_1 || head == 1;
    if (slot / 2 * 2 + 2 > scan.slots_used) {
        scan.slots_used = slot / 2 * 2 + 2;
    }
    if (keep) {
        index_open_track(m, slot);
    }
    bool whole = true;
    for (std::uint32_t i = 0; i < h[0] && whole; ++i) {
        SectorRecord r{};
        std::uint32_t length = 0;
        whole = read_sector(m, &r, &length);
        if (whole && keep && r.state != 0) {
            index_add_decoded(m, r, m->td0->sector, length);
        }
    }
    if (keep) {
        index_settle_track(m, slot);
    }
    return whole;
}

MediaProblem td0_build(MediaStream *m) {
    std::uint8_t header[HEADER_SIZE];
    if (!media_read_at(m, 0, header, sizeof header)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    if (header[2] != 0) {
        return MEDIA_UNSUPPORTED; // a later volume of a multi-volume set
    }
    m->td0 = static_cast<Td0State *>(host_alloc(sizeof(Td0State)));
    if (m->td0 == nullptr) {
        return MEDIA_NO_MEMORY;
    }
    m->td0->compressed = header[0] == 't';
    m->td0->window.length = 0;
    m->td0->window.span = READ_WINDOW_SIZE;
    if (m->td0->compressed) {
        lzhuf_start(&m->td0->lzhuf, HEADER_SIZE);
    }
    m->scan.at = HEADER_SIZE;
    // Sector data lies in memory, none in the file.
    m->area_start = m->file_size;
    m->area_end = m->file_size;
    if (header[7] & HAS_COMMENT) {
        std::uint8_t c[COMMENT_HEADER_SIZE];
        if (!take(m, c, sizeof c)) {
            return MEDIA_HEADER_PAST_FILE;
        }
        std::size_t length = ld16(c + 2);
        if (!take(m, m->td0->block, length)) {
            return MEDIA_HEADER_PAST_FILE;
        }
        media_set_label(&m->info, m->td0->block, length);
    }
    MediaProblem problem = index_begin(m, TRACK_SLOTS, header[9] == 1 ? 1 : 2);
    if (problem != MEDIA_OK) {
        return problem;
    }
    return scan_tracks(m);
}
