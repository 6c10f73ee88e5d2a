// Whole tracks of one layout, stored in order, absent ones skipped.
#include "media/fixed_tracks.h"

MediaProblem index_fixed_tracks(MediaStream *m, const TrackLayout &layout,
                                const std::uint8_t *present, std::uint64_t data) {
    MediaProblem problem = index_begin(m, layout.tracks, 2);
    if (problem != MEDIA_OK) {
        return problem;
    }
    SectorIndex &x = m->index;
    x.sector_size = layout.sector_size;
    x.sectors_per_track = layout.sectors;
    x.first_record = 1;
    std::uint8_t code = 0;
    while ((128u << code) < layout.sector_size) {
        ++code;
    }
    for (std::uint32_t t = 0; t < layout.tracks; ++t) {
        if (present[t] == 0) {
            continue;
        }
        index_open_track(m, t);
        for (std::uint32_t s = 0; s < layout.sectors && data <= UINT32_MAX; ++s) {
            SectorRecord r{};
            r.offset = static_cast<std::uint32_t>(data);
            r.length = layout.sector_size;
            r.record = static_cast<std::uint8_t>(1 + s);
            r.size_code = code;
            r.state = RECORD_STORED;
            if (!index_add(m, r)) {
                return MEDIA_NO_MEMORY;
            }
            data += layout.sector_size;
        }
    }
    problem = index_finish(m);
    // A disk whose last tracks are absent still has its whole geometry: the
    // volume's own sizes decide how far it is read.
    if (problem == MEDIA_OK) {
        x.tracks = layout.tracks;
        m->length = static_cast<std::uint64_t>(x.tracks) * x.sectors_per_track * x.sector_size;
    }
    return problem;
}
