// IMD (ImageDisk): "IMD ", a text line and a comment ending in 0x1A, then
// track after track: mode, cylinder, head with its map flags, sector count,
// size code (0xFF: a table of sizes follows the maps), the sector numbering
// map, the optional cylinder and head maps, and one record per sector.
#include <cstring>

#include "media/media_index.h"

namespace {

constexpr std::uint8_t MAX_MODE = 5;
constexpr std::uint8_t CYLINDER_MAP = 0x80;
constexpr std::uint8_t HEAD_MAP = 0x40;
constexpr std::uint8_t SIZE_TABLE = 0xFF;
constexpr std::uint8_t LAST_RECORD_TYPE = 8;
constexpr std::uint32_t MAX_CYLINDERS = 256;
constexpr std::uint32_t TRACK_SLOTS = MAX_CYLINDERS * 2;
constexpr std::uint8_t COMMENT_END = 0x1A;

// A bounded reader over the file, from the end of the comment on.
struct Cursor {
    MediaStream *m;
    std::uint64_t at;
    ReadWindow *window;
};

bool take(Cursor &c, void *dst, std::size_t length) {
    if (length == 0) {
        return true;
    }
    const std::uint8_t *bytes = window_at(c.m, c.window, c.at, length);
    if (bytes == nullptr) {
        return false;
    }
    std::memcpy(dst, bytes, length);
    c.at += length;
    return true;
}

std::uint8_t size_code_of(std::uint32_t size) {
    for (std::uint8_t code = 0; code <= MEDIA_MAX_SIZE_CODE; ++code) {
        if ((128u << code) == size) {
            return code;
        }
    }
    return SIZE_TABLE;
}

// One sector record: what it is and where its data lies. False when the
// file ends inside it or its type is unknown.
bool read_record(Cursor &c, std::uint32_t size, SectorRecord *r) {
    std::uint8_t type;
    if (!take(c, &type, 1) || type > LAST_RECORD_TYPE) {
        return false;
    }
    if (type == 0) {
        r->state = 0; // unavailable: no data follows
        return true;
    }
    bool compressed = type % 2 == 0;
    r->damaged = type >= 3 ? 1 : 0; // a deleted mark, a data error, or both
    if (compressed) {
        std::uint8_t fill;
        if (!take(c, &fill, 1)) {
            return false;
        }
        r->state = RECORD_FILLED;
        r->fill = fill;
        r->length = size;
        return true;
    }
    if (c.at + size > c.m->file_size) {
        return false;
    }
    r->state = RECORD_STORED;
    r->offset = static_cast<std::uint32_t>(c.at);
    r->length = size;
    c.at += size;
    return true;
}

// One track at the scan's cursor, indexed at cylinder x 2 + head (a repeat of
// a track already seen is skipped). False when the scan has ended: at the end
// of the file, or at a track whose header, maps or records are cut or out of
// range, since nothing after it can be found. A record that no memory holds
// reads as missing.
bool read_track(MediaStream *m) {
    TrackScan &scan = m->scan;
    Cursor c{m, scan.at, m->lazy.window};
    std::uint8_t h[5];
    if (c.at >= m->file_size || !take(c, h, sizeof h) || h[0] > MAX_MODE || (h[2] & 0x3F) > 1 ||
        (h[4] > MEDIA_MAX_SIZE_CODE && h[4] != SIZE_TABLE)) {
        return false;
    }
    std::uint32_t count = h[3];
    std::uint8_t numbers[256];
    std::uint8_t skip[256];
    std::uint8_t sizes[512];
    if (!take(c, numbers, count) || ((h[2] & CYLINDER_MAP) && !take(c, skip, count)) ||
        ((h[2] & HEAD_MAP) && !take(c, skip, count)) ||
        (h[4] == SIZE_TABLE && !take(c, sizes, count * 2u))) {
        return false;
    }
    std::uint32_t head = h[2] & 1u;
    std::uint32_t slot = h[1] * 2u + head;
    TrackRecord &track = m->index.track[slot];
    bool keep = !track.scanned;
    track.scanned = 1;
    scan.has_head_1 = scan.has_head_1 || head == 1;
    if (slot / 2 * 2 + 2 > scan.slots_used) {
        scan.slots_used = slot / 2 * 2 + 2;
    }
    if (keep) {
        index_open_track(m, slot);
    }
    bool whole = true;
    for (std::uint32_t i = 0; i < count && whole; ++i) {
        std::uint32_t size = h[4] == SIZE_TABLE ? ld16(sizes + 2 * i) : 128u << h[4];
        SectorRecord r{};
        r.record = numbers[i];
        r.size_code = h[4] == SIZE_TABLE ? size_code_of(size) : h[4];
        whole = size <= MEDIA_MAX_SECTOR && read_record(c, size, &r);
        if (whole && keep && r.state != 0) {
            index_add(m, r);
        }
    }
    if (keep) {
        index_settle_track(m, slot);
    }
    scan.at = c.at;
    return whole;
}

// The end of the comment: the byte after its 0x1A, or 0 when there is none.
std::uint64_t comment_end(MediaStream *m, std::uint8_t *first, std::size_t *first_length) {
    std::uint8_t block[512];
    std::uint64_t at = 0;
    *first_length = 0;
    while (at < m->file_size) {
        std::size_t piece = m->file_size - at < sizeof block
                                ? static_cast<std::size_t>(m->file_size - at)
                                : sizeof block;
        if (!media_read_at(m, at, block, piece)) {
            return 0;
        }
        if (at == 0) {
            std::memcpy(first, block, piece);
            *first_length = piece;
        }
        const void *end = std::memchr(block, COMMENT_END, piece);
        if (end != nullptr) {
            return at + static_cast<std::size_t>(static_cast<const std::uint8_t *>(end) - block) +
                   1;
        }
        at += piece;
    }
    return 0;
}

// The comment follows the first line ("IMD 1.18: date time").
void set_comment_label(MediaStream *m, const std::uint8_t *text, std::size_t length) {
    std::size_t i = 0;
    while (i < length && text[i] != '\n' && text[i] != COMMENT_END) {
        ++i;
    }
    if (i < length && text[i] == '\n') {
        media_set_label(&m->info, text + i + 1, length - i - 1);
    }
}

} // namespace

bool imd_matches(const MediaProbe &probe) {
    return probe.length >= 4 && std::memcmp(probe.bytes, "IMD ", 4) == 0;
}

bool imd_scan_track(MediaStream *m) {
    return read_track(m);
}

MediaProblem imd_build(MediaStream *m) {
    std::uint8_t first[512];
    std::size_t first_length;
    std::uint64_t start = comment_end(m, first, &first_length);
    if (start == 0) {
        return MEDIA_HEADER_PAST_FILE;
    }
    set_comment_label(m, first, first_length);
    MediaProblem problem = index_begin(m, TRACK_SLOTS, 2);
    if (problem != MEDIA_OK) {
        return problem;
    }
    m->area_start = start;
    m->area_end = m->file_size;
    m->lazy.window = static_cast<ReadWindow *>(host_alloc(sizeof(ReadWindow)));
    if (m->lazy.window == nullptr) {
        return MEDIA_NO_MEMORY;
    }
    m->lazy.window->length = 0;
    // Below the host's cache block: extraction finds the data in its cache.
    m->lazy.window->span = 4096;
    m->scan.at = start;
    return scan_tracks(m);
}
