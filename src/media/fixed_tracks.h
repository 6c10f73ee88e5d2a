// The containers that store whole tracks of one fixed layout, chosen by a
// media byte, with a flag per track saying whether it is stored (DIM, DCP).
#pragma once

#include <cstdint>

#include "media/media_index.h"

struct TrackLayout {
    std::uint32_t tracks; // cylinders x 2 heads
    std::uint32_t sectors;
    std::uint32_t sector_size;
};

inline std::uint32_t track_bytes(const TrackLayout &layout) {
    return layout.sectors * layout.sector_size;
}

// Indexes the stored tracks in order from `data`; present[t] != 0 for a
// stored track. A track the file ends inside reads as missing.
MediaProblem index_fixed_tracks(MediaStream *m, const TrackLayout &layout,
                                const std::uint8_t *present, std::uint64_t data);
