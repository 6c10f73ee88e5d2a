// FDD (Virtual98): "VFD1.00" or "VFD1.01", a fixed header of 0xC3FC bytes
// whose table from 0xDC gives 160 tracks x 26 physical slots of 12-byte
// entries: C (0xFF: unused), H, R, N, fill byte, DDAM, MFM, density, and the
// data's file offset (0xFFFFFFFF: the sector is its fill byte throughout).
#include <cstring>

#include "media/media_index.h"

namespace {

constexpr std::uint32_t HEADER_SIZE = 0xC3FC;
constexpr std::uint32_t TABLE_AT = 0xDC;
constexpr std::uint32_t TRACKS = 160;
constexpr std::uint32_t SLOTS = 26;
constexpr std::uint32_t ENTRY_SIZE = 12;
constexpr std::uint8_t UNUSED = 0xFF;
constexpr std::uint32_t FILLED = 0xFFFFFFFF;

} // namespace

bool fdd_matches(const MediaProbe &probe) {
    return probe.length >= 8 && (std::memcmp(probe.bytes, "VFD1.00", 8) == 0 ||
                                 std::memcmp(probe.bytes, "VFD1.01", 8) == 0);
}

MediaProblem fdd_build(MediaStream *m) {
    if (m->file_size < HEADER_SIZE) {
        return MEDIA_HEADER_PAST_FILE;
    }
    MediaProblem problem = index_begin(m, TRACKS, 2);
    if (problem != MEDIA_OK) {
        return problem;
    }
    m->index.offsets_from_table = true;
    m->area_start = HEADER_SIZE;
    m->area_end = m->file_size;
    std::uint8_t table[SLOTS * ENTRY_SIZE];
    for (std::uint32_t t = 0; t < TRACKS; ++t) {
        if (!media_read_at(m, TABLE_AT + t * sizeof table, table, sizeof table)) {
            return MEDIA_HEADER_PAST_FILE;
        }
        index_open_track(m, t);
        for (std::uint32_t s = 0; s < SLOTS; ++s) {
            const std::uint8_t *e = table + s * ENTRY_SIZE;
            if (e[0] == UNUSED || e[3] > MEDIA_MAX_SIZE_CODE) {
                continue;
            }
            SectorRecord r{};
            r.record = e[2];
            r.size_code = e[3];
            r.length = 128u << e[3];
            r.damaged = e[5] != 0 ? 1 : 0;
            std::uint32_t offset = ld32(e + 8);
            if (offset == FILLED) {
                r.state = RECORD_FILLED;
                r.fill = e[4];
            } else {
                r.state = RECORD_STORED;
                r.offset = offset;
            }
            if (!index_add(m, r)) {
                return MEDIA_NO_MEMORY;
            }
        }
    }
    return index_finish(m);
}
