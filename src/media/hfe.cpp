// HFE (HxC floppy emulator, "HXCPICFE", format revision 0 in its header): a
// 512-byte header (tracks at 9, sides at 10, track encoding at 11, bit rate
// in kbit/s at 12, the track table's block at 18), the track table (for each
// cylinder its first 512-byte block and its length in bytes, both sides
// together), and each cylinder's bit cells: 256 bytes of side 0, then 256 of
// side 1, block after block, least significant bit first, a 1 a flux
// change. The cells are IBM MFM (encodings 0 and 1) or FM (2 and 3, each FM
// cell as two HFE cells, as FM is recorded at twice its rate).
//
// Sectors are found by their marks: three 0xA1 with a clock left out (MFM),
// or a mark with clock 0xC7 (FM), then the ID (FE: C, H, R, N and a CRC) or
// the data (FB, or F8 deleted, then the bytes and a CRC), the CRCs CCITT from
// 0xFFFF over the marks. A sector whose ID or data CRC fails, or whose data
// is deleted, is a damaged read; one whose data is not found is missing.
#include <cstring>

#include "media/media_index.h"

namespace {

constexpr std::size_t HEADER_SIZE = 512;
constexpr std::uint32_t TRACK_SLOTS = 512;
constexpr std::size_t MAX_TRACK_BYTES = 65535;
constexpr std::size_t MAX_SIDE_BYTES = (MAX_TRACK_BYTES + 1) / 2;
constexpr std::uint16_t MFM_SYNC = 0x4489; // 0xA1, its clock between bits 4 and 5 missing
// The same 16 cells as they lie in the file, the first the lowest bit.
constexpr std::uint32_t MFM_SYNC_CELLS = 0x9122;
// FM marks with clock 0xC7: ID, data, deleted data (and 0xF56B, 0xF56A's kin).
constexpr std::uint16_t FM_ID_MARK = 0xF57E;
constexpr std::uint16_t FM_DATA_MARK = 0xF56F;
constexpr std::uint16_t FM_DELETED_MARK = 0xF56A;

} // namespace

struct HfeState {
    std::uint32_t cylinders;
    std::uint32_t sides;
    bool fm;
    std::uint8_t table[1024];
    std::uint8_t track[MAX_TRACK_BYTES];
    // One side's cells, least significant bit first, and their count.
    // (8 more: a read of 16 cells takes the bytes after the last.)
    std::uint8_t cells[MAX_SIDE_BYTES + 8];
    std::uint32_t cell_count;
    std::uint8_t sector[MEDIA_MAX_SECTOR + 2];
};

namespace {

struct Tables {
    std::uint16_t crc[256];
    // The data bits of 8 MFM cells (the odd ones, least significant cell
    // first in the byte): 4 bits, the first cell's the highest.
    std::uint8_t data_bits[256];
    // Bytes that can lie inside three MFM syncs, at any of the 8 phases.
    bool in_sync[256];
};

Tables make_tables() {
    Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
        auto crc = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        t.crc[i] = crc;
        unsigned nibble = 0;
        for (unsigned j = 0; j < 4; ++j) {
            nibble |= ((i >> (2 * j + 1)) & 1u) << (3 - j);
        }
        t.data_bits[i] = static_cast<std::uint8_t>(nibble);
    }
    for (unsigned phase = 0; phase < 16; ++phase) {
        const std::uint32_t twice = MFM_SYNC_CELLS | (MFM_SYNC_CELLS << 16);
        t.in_sync[(twice >> phase) & 0xFF] = true;
    }
    return t;
}

const Tables tables = make_tables();

std::uint16_t ccitt(std::uint16_t crc, const std::uint8_t *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ tables.crc[(crc >> 8) ^ p[i]]);
    }
    return crc;
}

// The cell stream of one side, read from a cell position on.
struct Cells {
    const std::uint8_t *bytes;
    std::uint32_t count;
    std::uint32_t at;
    bool fm;
    // FM: which of each pair of HFE cells holds the FM cell (1, the second,
    // as files are written; 0 for a track recorded a cell early).
    std::uint32_t fm_phase;
};

// One cell of the track: FM cells are every second HFE cell.
inline unsigned cell(Cells &c) {
    std::uint32_t i = c.fm ? c.at * 2 + c.fm_phase : c.at;
    ++c.at;
    return (c.bytes[i >> 3] >> (i & 7)) & 1u;
}

inline std::uint32_t cells_left(const Cells &c) {
    std::uint32_t total = c.fm ? (c.count + 1 - c.fm_phase) / 2 : c.count;
    return c.at < total ? total - c.at : 0;
}

// The data bits of the next 16 cells: one byte.
std::uint8_t read_byte(Cells &c) {
    if (!c.fm) {
        // 16 cells from any bit: three bytes of the file, shifted.
        const std::uint8_t *p = c.bytes + (c.at >> 3);
        std::uint32_t w = p[0] | (static_cast<std::uint32_t>(p[1]) << 8) |
                          (static_cast<std::uint32_t>(p[2]) << 16);
        w >>= c.at & 7;
        c.at += 16;
        return static_cast<std::uint8_t>((tables.data_bits[w & 0xFF] << 4) |
                                         tables.data_bits[(w >> 8) & 0xFF]);
    }
    unsigned b = 0;
    for (int i = 0; i < 8; ++i) {
        cell(c); // clock
        b = (b << 1) | cell(c);
    }
    return static_cast<std::uint8_t>(b);
}

bool read_bytes(Cells &c, std::uint8_t *out, std::uint32_t n) {
    if (cells_left(c) < n * 16) {
        return false;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        out[i] = read_byte(c);
    }
    return true;
}

// MFM: three syncs at any phase. A sync run that starts at cell `start`
// holds the whole byte ceil(start / 8); bytes that cannot lie inside one are
// passed over with a table look-up, and at the others the 8 starts that
// would put the byte inside are tried.
std::uint8_t next_mfm_mark(Cells &c) {
    const std::uint64_t three = (static_cast<std::uint64_t>(MFM_SYNC_CELLS) << 32) |
                                (MFM_SYNC_CELLS << 16) | MFM_SYNC_CELLS;
    const std::uint32_t byte_count = c.count / 8;
    for (std::uint32_t q = (c.at + 7) / 8; q + 9 <= byte_count; ++q) {
        if (!tables.in_sync[c.bytes[q]]) {
            continue;
        }
        std::uint32_t start = q * 8 >= 7 ? q * 8 - 7 : 0;
        for (start = start < c.at ? c.at : start; start <= q * 8; ++start) {
            const std::uint8_t *p = c.bytes + (start >> 3);
            std::uint64_t w = 0;
            for (int k = 7; k >= 0; --k) {
                w = (w << 8) | p[k];
            }
            if (((w >> (start & 7)) & 0xFFFFFFFFFFFFull) == three) {
                c.at = start + 48;
                return read_byte(c);
            }
        }
    }
    c.at = c.count;
    return 0;
}

// Moves to just after the next mark: MFM, three syncs and the mark byte
// (returned); FM, a mark pattern (its data byte returned). 0 at the end.
std::uint8_t next_mark(Cells &c) {
    if (!c.fm) {
        return next_mfm_mark(c);
    }
    std::uint64_t window = 0;
    while (cells_left(c) > 0) {
        window = (window << 1) | cell(c);
        if (c.fm) {
            auto w = static_cast<std::uint16_t>(window);
            if (w == FM_ID_MARK) {
                return 0xFE;
            }
            if (w == FM_DATA_MARK) {
                return 0xFB;
            }
            if (w == FM_DELETED_MARK) {
                return 0xF8;
            }
            continue;
        }
        if ((window & 0xFFFFFFFFFFFFull) ==
            ((static_cast<std::uint64_t>(MFM_SYNC) << 32) | (MFM_SYNC << 16) | MFM_SYNC)) {
            if (cells_left(c) < 16) {
                return 0;
            }
            return read_byte(c);
        }
    }
    return 0;
}

// The CRC of what a mark starts, the mark included.
std::uint16_t mark_crc(bool fm, std::uint8_t mark) {
    static const std::uint8_t syncs[3] = {0xA1, 0xA1, 0xA1};
    std::uint16_t crc = fm ? 0xFFFF : ccitt(0xFFFF, syncs, 3);
    return ccitt(crc, &mark, 1);
}

// Every sector of one side into the open track.
void decode_side(MediaStream *m, Cells c) {
    HfeState *s = m->hfe;
    bool have_id = false;
    bool id_good = false;
    std::uint8_t id[6];
    std::uint8_t mark;
    while ((mark = next_mark(c)) != 0) {
        if (mark == 0xFE) {
            have_id = read_bytes(c, id, sizeof id);
            id_good = have_id && ccitt(mark_crc(c.fm, mark), id, 4) ==
                                     static_cast<std::uint16_t>((id[4] << 8) | id[5]);
            continue;
        }
        if ((mark != 0xFB && mark != 0xF8) || !have_id) {
            continue;
        }
        have_id = false;
        if (id[3] > MEDIA_MAX_SIZE_CODE) {
            continue;
        }
        const std::uint32_t size = 128u << id[3];
        if (!read_bytes(c, s->sector, size + 2)) {
            break;
        }
        const bool data_good =
            ccitt(mark_crc(c.fm, mark), s->sector, size) ==
            static_cast<std::uint16_t>((s->sector[size] << 8) | s->sector[size + 1]);
        SectorRecord r{};
        r.record = id[2];
        r.size_code = id[3];
        r.damaged = (!id_good || !data_good || mark == 0xF8) ? 1 : 0;
        index_add_decoded(m, r, s->sector, size);
    }
}

} // namespace

bool hfe_matches(const MediaProbe &probe) {
    return probe.length >= 20 && std::memcmp(probe.bytes, "HXCPICFE", 8) == 0;
}

bool hfe_v3_matches(const MediaProbe &probe) {
    return probe.length >= 8 && std::memcmp(probe.bytes, "HXCHFEV3", 8) == 0;
}

MediaProblem hfe_v3_build(MediaStream *) {
    return MEDIA_UNSUPPORTED;
}

namespace {

// Both sides of one cylinder into the index.
void decode_cylinder(MediaStream *m, std::uint32_t cylinder) {
    HfeState *s = m->hfe;
    const std::uint64_t offset = static_cast<std::uint64_t>(ld16(s->table + 4 * cylinder)) << 9;
    const std::uint32_t length = ld16(s->table + 4 * cylinder + 2);
    for (std::uint32_t head = 0; head < s->sides; ++head) {
        m->index.track[cylinder * 2 + head].scanned = 1;
        m->index.track[cylinder * 2 + head].pending = 0;
    }
    // A track cut by the end of the file keeps what the file holds.
    std::uint32_t have = length;
    if (offset >= m->file_size) {
        have = 0;
    } else if (offset + have > m->file_size) {
        have = static_cast<std::uint32_t>(m->file_size - offset);
    }
    if (have != 0 && !media_read_at(m, offset, s->track, have)) {
        have = 0;
    }
    for (std::uint32_t head = 0; head < s->sides; ++head) {
        // This side's halves of each 512-byte block.
        std::uint32_t n = 0;
        for (std::uint32_t block = 0; block * 512 + head * 256 < have; ++block) {
            std::uint32_t from = block * 512 + head * 256;
            std::uint32_t take = have - from < 256 ? have - from : 256;
            std::memcpy(s->cells + n, s->track + from, take);
            n += take;
        }
        index_open_track(m, cylinder * 2 + head);
        const std::uint32_t before = m->index.sector_count;
        decode_side(m, Cells{s->cells, n * 8, 0, s->fm, 1});
        if (s->fm && m->index.sector_count == before) {
            decode_side(m, Cells{s->cells, n * 8, 0, true, 0});
        }
        index_settle_track(m, cylinder * 2 + head);
    }
}

// The track table reaches every cylinder: once track 0's boot sector gives
// the geometry, each cylinder is decoded when a read first needs it, and
// the run is as long as the header's cylinders make it.
bool read_tracks_when_needed(MediaStream *m) {
    HfeState *s = m->hfe;
    SectorIndex &x = m->index;
    std::uint16_t heads = 0;
    if (!index_geometry_from_boot(m, &heads) || heads != s->sides) {
        return false;
    }
    for (std::uint32_t c = 1; c < s->cylinders; ++c) {
        for (std::uint32_t head = 0; head < s->sides; ++head) {
            x.track[c * 2 + head].pending = 1;
        }
    }
    x.heads = static_cast<std::uint8_t>(heads);
    x.slot_stride = heads == 2 ? 1 : 2;
    x.tracks = s->cylinders * heads;
    m->length = static_cast<std::uint64_t>(x.tracks) * x.sectors_per_track * x.sector_size;
    m->decoded.disk_size = x.tracks * x.sectors_per_track * x.sector_size;
    return true;
}

} // namespace

bool hfe_scan_track(MediaStream *m) {
    const auto cylinder = static_cast<std::uint32_t>(m->scan.at);
    if (cylinder >= m->hfe->cylinders) {
        return false;
    }
    ++m->scan.at;
    m->scan.slots_used = cylinder * 2 + 2;
    m->scan.has_head_1 = m->scan.has_head_1 || m->hfe->sides == 2;
    decode_cylinder(m, cylinder);
    return true;
}

void hfe_load_track(MediaStream *m, std::uint32_t track) {
    decode_cylinder(m, track / 2);
}

MediaProblem hfe_build(MediaStream *m) {
    std::uint8_t h[HEADER_SIZE];
    if (!media_read_at(m, 0, h, 26)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    if (h[8] != 0) {
        return MEDIA_UNSUPPORTED;
    }
    if (h[9] == 0 || h[10] == 0 || h[10] > 2 || h[11] > 3) {
        return MEDIA_BAD_HEADER;
    }
    const std::uint64_t table_at = static_cast<std::uint64_t>(ld16(h + 18)) << 9;
    const std::size_t table_length = static_cast<std::size_t>(h[9]) * 4;
    m->hfe = static_cast<HfeState *>(host_alloc(sizeof(HfeState)));
    if (m->hfe == nullptr) {
        return MEDIA_NO_MEMORY;
    }
    HfeState *s = m->hfe;
    if (!media_read_at(m, table_at, s->table, table_length)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    s->cylinders = h[9];
    s->sides = h[10];
    s->fm = h[11] >= 2;
    m->scan.at = 0;
    m->area_start = m->file_size;
    m->area_end = m->file_size;
    MediaProblem problem = index_begin(m, TRACK_SLOTS, static_cast<std::uint8_t>(s->sides));
    if (problem != MEDIA_OK) {
        return problem;
    }
    if (hfe_scan_track(m) && read_tracks_when_needed(m)) {
        return MEDIA_OK;
    }
    return scan_tracks(m);
}
