// DIM (DIFC): a 256-byte header with the media byte at 0, a flag per track
// from 1, and "DIFC HEADER  " at 0xAB; whole tracks follow from 0x100, those
// whose flag is 0 not stored.
#include <cstring>

#include "media/fixed_tracks.h"

namespace {

constexpr std::uint32_t HEADER_SIZE = 0x100;
constexpr std::uint32_t FLAGS_AT = 1;
constexpr std::uint32_t MAGIC_AT = 0xAB;
constexpr char MAGIC[] = "DIFC HEADER  ";
constexpr std::uint32_t BYTES_PER_SECTOR_AT = 11;

// The layout of a media byte; false for one the format does not define.
// Bytes 3 and 9 give 9216-byte tracks that readers split either way; the
// caller settles them from the volume's boot sector.
bool layout_of(std::uint8_t media, TrackLayout *layout) {
    switch (media) {
    case 0:
        *layout = {154, 8, 1024};
        return true;
    case 1:
        *layout = {160, 9, 1024};
        return true;
    case 2:
        *layout = {160, 15, 512};
        return true;
    case 3:
    case 9:
        *layout = {160, 18, 512};
        return true;
    case 17:
        *layout = {154, 26, 256};
        return true;
    default:
        return false;
    }
}

// The boot sector of the first stored track names its sector size: 1024
// makes a 9216-byte track nine sectors of 1024, anything else eighteen of
// 512.
void settle_9216(MediaStream *m, const std::uint8_t *flags, TrackLayout *layout) {
    if (flags[0] == 0) {
        return;
    }
    std::uint8_t size[2];
    if (media_read_at(m, HEADER_SIZE + BYTES_PER_SECTOR_AT, size, sizeof size) &&
        ld16(size) == 1024) {
        *layout = {160, 9, 1024};
    }
}

} // namespace

bool dim_matches(const MediaProbe &probe) {
    return probe.length >= HEADER_SIZE &&
           std::memcmp(probe.bytes + MAGIC_AT, MAGIC, sizeof MAGIC - 1) == 0;
}

MediaProblem dim_build(MediaStream *m) {
    std::uint8_t h[HEADER_SIZE];
    if (!media_read_at(m, 0, h, sizeof h)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    TrackLayout layout{};
    if (!layout_of(h[0], &layout)) {
        return MEDIA_BAD_HEADER;
    }
    const std::uint8_t *flags = h + FLAGS_AT;
    if (h[0] == 3 || h[0] == 9) {
        settle_9216(m, flags, &layout);
    }
    m->area_start = HEADER_SIZE;
    m->area_end = m->file_size;
    return index_fixed_tracks(m, layout, flags, HEADER_SIZE);
}
