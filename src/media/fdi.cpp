// FDI: a header of eight little-endian dwords (reserved, media type, header
// size, data size, sector size, sectors, surfaces, cylinders), then the raw
// sectors from the header size on, in cylinder, head, sector order.
#include "media/media_index.h"

namespace {

constexpr std::size_t HEADER_FIELDS = 32;
constexpr std::uint32_t MAX_CYLINDERS = 128;

using FdiHeader = Anex86Header;

FdiHeader decode(const std::uint8_t *h) {
    return decode_anex86(h);
}

bool is_sector_size(std::uint32_t size) {
    for (std::uint32_t s = 128; s <= MEDIA_MAX_SECTOR; s *= 2) {
        if (size == s) {
            return true;
        }
    }
    return false;
}

} // namespace

// The sizes must agree with each other and with the file exactly: raw images
// renamed .fdi, and other platforms' .fdi formats, fail here and read raw.
bool fdi_matches(const MediaProbe &probe) {
    if (probe.length < HEADER_FIELDS) {
        return false;
    }
    FdiHeader f = decode(probe.bytes);
    if (!is_sector_size(f.sector_size) || (f.surfaces != 1 && f.surfaces != 2) ||
        f.cylinders == 0 || f.cylinders >= MAX_CYLINDERS || f.sectors == 0 ||
        f.sectors >= MEDIA_MAX_RECORDS || f.header_size < HEADER_FIELDS) {
        return false;
    }
    std::uint64_t data =
        static_cast<std::uint64_t>(f.sector_size) * f.sectors * f.surfaces * f.cylinders;
    return data == f.data_size &&
           static_cast<std::uint64_t>(f.header_size) + f.data_size == probe.file_size;
}

MediaProblem fdi_build(MediaStream *m) {
    std::uint8_t h[HEADER_FIELDS];
    if (!media_read_at(m, 0, h, sizeof h)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    FdiHeader f = decode(h);
    m->linear = true;
    m->base = f.header_size;
    m->length = f.data_size;
    m->linear_sector_size = f.sector_size;
    m->area_start = f.header_size;
    m->area_end = m->file_size;
    return MEDIA_OK;
}
