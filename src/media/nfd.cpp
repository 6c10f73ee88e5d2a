// NFD r0 and r1 (T98-Next): an ID text, a 0x100-byte comment, the header
// size at 0x110 and the number of heads at 0x115; then the sector IDs, and
// the data from the header size on, sector after sector.
//   r0: 163 tracks x 26 slots of 16-byte IDs from 0x120 (C = 0xFF: no sector).
//   r1: 164 track offsets from 0x120; each track a 16-byte header (sector
//       count, "special read" count), its sector IDs and its special-read
//       entries. A sector read with retries stores 1 + retry copies of its
//       data, as the format's own description says; the first is used.
//       Special-read data ((1 + retry) x its own length) is skipped.
#include <cstring>

#include "media/media_index.h"

namespace {

constexpr std::uint32_t COMMENT_AT = 0x10;
constexpr std::uint32_t COMMENT_SIZE = 0x100;
constexpr std::uint32_t HEADER_SIZE_AT = 0x110;
constexpr std::uint32_t HEADS_AT = 0x115;
constexpr std::uint32_t TABLE_AT = 0x120;
constexpr std::uint32_t R0_TRACKS = 163;
constexpr std::uint32_t R0_SLOTS = 26;
constexpr std::uint32_t ID_SIZE = 16;
constexpr std::uint32_t R1_TRACKS = 164;
constexpr std::uint32_t R1_TABLE_END = TABLE_AT + R1_TRACKS * 4 + 16;
constexpr std::uint8_t NO_SECTOR = 0xFF;

bool has_id(const MediaProbe &probe, const char *id) {
    return probe.length >= 16 && std::memcmp(probe.bytes, id, std::strlen(id) + 1) == 0;
}

// A sector ID of either revision: C H R N MFM DDAM status ST0 ST1 ST2 ...
SectorRecord record_of(const std::uint8_t *id, std::uint32_t offset) {
    SectorRecord r{};
    r.record = id[2];
    r.size_code = id[3];
    r.offset = offset;
    r.length = 128u << (id[3] <= MEDIA_MAX_SIZE_CODE ? id[3] : 0);
    r.state = id[3] <= MEDIA_MAX_SIZE_CODE ? RECORD_STORED : 0;
    // A deleted-data mark, or a read whose BIOS result was not 0 (a good
    // read); the controller's own status bytes are not looked at.
    r.damaged = (id[5] != 0 || id[6] != 0) ? 1 : 0;
    return r;
}

MediaProblem build_r0(MediaStream *m, std::uint32_t header_size) {
    if (static_cast<std::uint64_t>(TABLE_AT) + R0_TRACKS * R0_SLOTS * ID_SIZE > header_size) {
        return MEDIA_BAD_HEADER;
    }
    MediaProblem problem = index_begin(m, R0_TRACKS, 2);
    if (problem != MEDIA_OK) {
        return problem;
    }
    std::uint64_t data = header_size;
    std::uint8_t ids[R0_SLOTS * ID_SIZE];
    for (std::uint32_t t = 0; t < R0_TRACKS; ++t) {
        if (!media_read_at(m, TABLE_AT + t * sizeof ids, ids, sizeof ids)) {
            return MEDIA_HEADER_PAST_FILE;
        }
        index_open_track(m, t);
        for (std::uint32_t s = 0; s < R0_SLOTS; ++s) {
            const std::uint8_t *id = ids + s * ID_SIZE;
            if (id[0] == NO_SECTOR) {
                continue;
            }
            if (id[3] > MEDIA_MAX_SIZE_CODE || data > UINT32_MAX) {
                // Its length is unknown, so no sector after it can be found.
                return index_finish(m);
            }
            SectorRecord r = record_of(id, static_cast<std::uint32_t>(data));
            if (!index_add(m, r)) {
                return MEDIA_NO_MEMORY;
            }
            data += r.length;
        }
    }
    return index_finish(m);
}

// One r1 track: its sectors' data starts at `data`; returns where the next
// track's data starts, or 0 when the track's tables are cut or out of range.
std::uint64_t read_r1_track(MediaStream *m, std::uint32_t at, std::uint64_t data,
                            std::uint32_t header_size, bool *no_memory) {
    std::uint8_t h[ID_SIZE];
    if (at < R1_TABLE_END || at + static_cast<std::uint64_t>(ID_SIZE) > header_size ||
        !media_read_at(m, at, h, sizeof h)) {
        return 0;
    }
    std::uint32_t sectors = ld16(h);
    std::uint32_t specials = ld16(h + 2);
    if (at + ID_SIZE + static_cast<std::uint64_t>(sectors + specials) * ID_SIZE > header_size) {
        return 0;
    }
    for (std::uint32_t s = 0; s < sectors; ++s) {
        std::uint8_t id[ID_SIZE];
        if (!media_read_at(m, at + ID_SIZE * (1 + s), id, sizeof id) ||
            id[3] > MEDIA_MAX_SIZE_CODE || data > UINT32_MAX) {
            return 0;
        }
        SectorRecord r = record_of(id, static_cast<std::uint32_t>(data));
        if (!index_add(m, r)) {
            *no_memory = true;
            return 0;
        }
        data += static_cast<std::uint64_t>(r.length) * (1u + id[10]);
    }
    for (std::uint32_t s = 0; s < specials; ++s) {
        std::uint8_t id[ID_SIZE];
        if (!media_read_at(m, at + ID_SIZE * (1 + sectors + s), id, sizeof id)) {
            return 0;
        }
        data += static_cast<std::uint64_t>(ld32(id + 10)) * (1u + id[9]);
    }
    return data;
}

MediaProblem build_r1(MediaStream *m, std::uint32_t header_size) {
    if (header_size < R1_TABLE_END) {
        return MEDIA_BAD_HEADER;
    }
    std::uint8_t table[R1_TRACKS * 4];
    if (!media_read_at(m, TABLE_AT, table, sizeof table)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    MediaProblem problem = index_begin(m, R1_TRACKS, 2);
    if (problem != MEDIA_OK) {
        return problem;
    }
    std::uint64_t data = header_size;
    for (std::uint32_t t = 0; t < R1_TRACKS; ++t) {
        std::uint32_t at = ld32(table + 4 * t);
        if (at == 0) {
            continue;
        }
        index_open_track(m, t);
        bool no_memory = false;
        data = read_r1_track(m, at, data, header_size, &no_memory);
        if (no_memory) {
            return MEDIA_NO_MEMORY;
        }
        if (data == 0) {
            break; // where later tracks' data starts is unknown
        }
    }
    return index_finish(m);
}

} // namespace

bool nfd_r0_matches(const MediaProbe &probe) {
    return has_id(probe, "T98FDDIMAGE.R0");
}

bool nfd_r1_matches(const MediaProbe &probe) {
    return has_id(probe, "T98FDDIMAGE.R1");
}

MediaProblem nfd_build(MediaStream *m) {
    std::uint8_t h[TABLE_AT];
    if (!media_read_at(m, 0, h, sizeof h)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    std::uint32_t header_size = ld32(h + HEADER_SIZE_AT);
    if (header_size > m->file_size) {
        return MEDIA_HEADER_PAST_FILE;
    }
    if (h[HEADS_AT] > 2) {
        return MEDIA_BAD_HEADER;
    }
    media_set_label(&m->info, h + COMMENT_AT, COMMENT_SIZE);
    m->area_start = header_size;
    m->area_end = m->file_size;
    return m->info.format == MEDIA_NFD_R0 ? build_r0(m, header_size) : build_r1(m, header_size);
}
