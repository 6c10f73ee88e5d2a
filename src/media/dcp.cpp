// DCP / DCU (Disk Copy Pro): no magic. A 0xA2-byte header (media byte, 160
// track flags, an all-tracks flag), then the stored tracks in order. Only a
// file whose size is exactly what the header says is taken for one.
#include "media/fixed_tracks.h"

namespace {

constexpr std::uint32_t HEADER_SIZE = 0xA2;
constexpr std::uint32_t FLAG_COUNT = 160;
constexpr std::uint32_t ALL_TRACKS_AT = 0xA1;

bool layout_of(std::uint8_t media, TrackLayout *layout) {
    switch (media) {
    case 0x01:
        *layout = {154, 8, 1024};
        return true;
    case 0x02:
        *layout = {160, 15, 512};
        return true;
    case 0x03:
        *layout = {160, 18, 512};
        return true;
    case 0x04:
        *layout = {160, 8, 512};
        return true;
    case 0x05:
        *layout = {160, 9, 512};
        return true;
    case 0x08:
        *layout = {160, 9, 1024};
        return true;
    case 0x11:
    case 0x21:
        *layout = {154, 26, 256};
        return true;
    case 0x19:
        *layout = {160, 16, 256};
        return true;
    default:
        return false;
    }
}

struct DcpTracks {
    TrackLayout layout;
    std::uint8_t present[FLAG_COUNT];
};

// The tracks a header stores: as its flags say, or every track of the media
// when the flags do not account for the file's size but the all-tracks
// reading does (some writers leave the map wrong).
bool read_header(const std::uint8_t *h, std::size_t length, std::uint64_t file_size,
                 DcpTracks *out) {
    if (length < HEADER_SIZE || !layout_of(h[0], &out->layout) || h[ALL_TRACKS_AT] > 1) {
        return false;
    }
    std::uint32_t flagged = 0;
    for (std::uint32_t t = 0; t < FLAG_COUNT; ++t) {
        if (h[1 + t] > 1) {
            return false;
        }
        out->present[t] = t < out->layout.tracks ? h[1 + t] : 0;
        flagged += out->present[t];
    }
    std::uint64_t track = track_bytes(out->layout);
    if (h[ALL_TRACKS_AT] == 0 && file_size == HEADER_SIZE + flagged * track) {
        return true;
    }
    if (file_size == HEADER_SIZE + out->layout.tracks * track) {
        for (std::uint32_t t = 0; t < FLAG_COUNT; ++t) {
            out->present[t] = t < out->layout.tracks ? 1 : 0;
        }
        return true;
    }
    return false;
}

} // namespace

bool dcp_matches(const MediaProbe &probe) {
    DcpTracks tracks;
    return read_header(probe.bytes, probe.length, probe.file_size, &tracks);
}

MediaProblem dcp_build(MediaStream *m) {
    std::uint8_t h[HEADER_SIZE];
    DcpTracks tracks;
    if (!media_read_at(m, 0, h, sizeof h) || !read_header(h, sizeof h, m->file_size, &tracks)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    m->area_start = HEADER_SIZE;
    m->area_end = m->file_size;
    return index_fixed_tracks(m, tracks.layout, tracks.present, HEADER_SIZE);
}
