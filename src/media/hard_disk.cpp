// The PC-98 emulators' hard-disk containers: a header, then the disk's
// sectors one after another in cylinder, head, sector order.
//   HDI (Anex86)    eight dwords: reserved, type, header size, data size,
//                   sector size, sectors, heads, cylinders
//   NHD (T98-Next)  "T98HDDIMAGE.R0", comment, header size, cylinders (32
//                   bits), heads, sectors, sector size (16 bits each)
//   THD (T98)       256 bytes: the cylinders, then zeros; 8 heads of 33
//                   sectors of 256 bytes
//   HDD (Virtual98) "VHD1.00", comment, size in MB, sector size, sectors,
//                   heads, cylinders, total sectors; 220 bytes
//   SLH (SL9821)    "HDIM", size (64 bits), sector size, cylinders, heads,
//                   sectors; 512 bytes
// The file's size is the better witness of how much of the disk it holds:
// a header whose sizes say otherwise is noted, and the file's size used.
#include <cstring>

#include "media/media_index.h"

namespace {

constexpr std::size_t HDI_FIELDS = 32;
constexpr std::uint32_t HDI_MAX_HEADER = 0x100000;
constexpr std::uint32_t FLOPPY_CYLINDERS = 128;
constexpr std::size_t NHD_HEADER_FIELDS = 0x11E;
constexpr std::uint32_t NHD_MIN_HEADER = 0x200;
constexpr std::size_t THD_HEADER = 256;
constexpr std::uint16_t THD_HEADS = 8;
constexpr std::uint16_t THD_SECTORS = 33;
constexpr std::uint32_t THD_SECTOR_SIZE = 256;
constexpr std::size_t HDD_HEADER = 0xDC;
constexpr std::size_t SLH_HEADER = 512;

struct Geometry {
    std::uint32_t header_size;
    std::uint32_t sector_size;
    std::uint32_t sectors;
    std::uint32_t heads;
    std::uint32_t cylinders;
};

bool is_disk_sector_size(std::uint32_t size) {
    for (std::uint32_t s = 256; s <= 4096; s *= 2) {
        if (size == s) {
            return true;
        }
    }
    return false;
}

// Sizes a real disk has: nothing divides by zero, and sectors and heads fit
// the CHS fields of a PC-98 table. The cylinders are what the header's field
// holds: a disk past 4 GiB of 8 heads and 17 sectors has more than 65535.
bool geometry_fits(const Geometry &g) {
    return is_disk_sector_size(g.sector_size) && g.sectors >= 1 && g.sectors <= 255 &&
           g.heads >= 1 && g.heads <= 255 && g.cylinders >= 1;
}

// The disk from the header size to the end of the file.
MediaProblem set_linear(MediaStream *m, const Geometry &g) {
    if (g.header_size >= m->file_size) {
        return MEDIA_HEADER_PAST_FILE;
    }
    m->linear = true;
    m->base = g.header_size;
    m->length = m->file_size - g.header_size;
    m->linear_sector_size = g.sector_size;
    m->area_start = g.header_size;
    m->area_end = m->file_size;
    m->info.cylinders = g.cylinders;
    m->info.heads = static_cast<std::uint16_t>(g.heads);
    m->info.sectors = static_cast<std::uint16_t>(g.sectors);
    m->info.sector_size = g.sector_size;
    return MEDIA_OK;
}

Geometry decode_hdi(const std::uint8_t *h) {
    Anex86Header a = decode_anex86(h);
    return Geometry{a.header_size, a.sector_size, a.sectors, a.surfaces, a.cylinders};
}

Geometry decode_nhd(const std::uint8_t *h) {
    Geometry g{};
    g.header_size = ld32(h + 0x110);
    g.cylinders = ld32(h + 0x114);
    g.heads = ld16(h + 0x118);
    g.sectors = ld16(h + 0x11A);
    g.sector_size = ld16(h + 0x11C);
    return g;
}

Geometry decode_hdd(const std::uint8_t *h) {
    Geometry g{};
    g.header_size = HDD_HEADER;
    g.sector_size = ld16(h + 0x8E);
    g.sectors = h[0x90];
    g.heads = h[0x91];
    g.cylinders = ld16(h + 0x92);
    return g;
}

Geometry decode_slh(const std::uint8_t *h) {
    Geometry g{};
    g.header_size = SLH_HEADER;
    g.sector_size = ld32(h + 0x0C);
    g.cylinders = ld32(h + 0x10);
    g.heads = ld32(h + 0x14);
    g.sectors = ld32(h + 0x18);
    return g;
}

// A size whose low 32 bits are all zeros: an HDI's data size field then
// reads 0, which it otherwise never does.
bool holds_whole_4_gib(std::uint64_t size) {
    return size != 0 && static_cast<std::uint32_t>(size) == 0;
}

bool starts_with(const MediaProbe &probe, const char *magic, std::size_t length) {
    return probe.length >= length && std::memcmp(probe.bytes, magic, length) == 0;
}

MediaProblem build_from_probe(MediaStream *m, Geometry (*decode)(const std::uint8_t *),
                              std::size_t fields) {
    std::uint8_t h[NHD_HEADER_FIELDS];
    if (fields > sizeof h || !media_read_at(m, 0, h, fields)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    Geometry g = decode(h);
    if (!geometry_fits(g)) {
        return MEDIA_BAD_HEADER;
    }
    return set_linear(m, g);
}

} // namespace

// The geometry must be a hard disk's (a floppy's is FDI, whose sizes must
// agree exactly) and the header must lie inside the file; the data size may
// count the header or not, or be wrong (noted at build).
bool hdi_matches(const MediaProbe &probe) {
    if (probe.length < HDI_FIELDS || ld32(probe.bytes) != 0) {
        return false;
    }
    Geometry g = decode_hdi(probe.bytes);
    bool floppy_shape = g.heads <= 2 && g.cylinders < FLOPPY_CYLINDERS;
    return geometry_fits(g) && !floppy_shape && g.header_size >= HDI_FIELDS &&
           g.header_size <= HDI_MAX_HEADER && g.header_size < probe.file_size &&
           (ld32(probe.bytes + 12) != 0 || holds_whole_4_gib(probe.file_size - g.header_size) ||
            holds_whole_4_gib(probe.file_size));
}

MediaProblem hdi_build(MediaStream *m) {
    std::uint8_t h[HDI_FIELDS];
    if (!media_read_at(m, 0, h, sizeof h)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    Geometry g = decode_hdi(h);
    MediaProblem problem = set_linear(m, g);
    // The field has 32 bits: past 4 GiB it holds the size's low 32 bits.
    std::uint32_t data_size = ld32(h + 12);
    if (problem == MEDIA_OK && data_size != static_cast<std::uint32_t>(m->length) &&
        data_size != static_cast<std::uint32_t>(m->file_size)) {
        m->info.header_note = HEADER_DATA_SIZE;
    }
    return problem;
}

bool nhd_matches(const MediaProbe &probe) {
    return starts_with(probe, "T98HDDIMAGE.R0", 15);
}

MediaProblem nhd_build(MediaStream *m) {
    std::uint8_t h[NHD_HEADER_FIELDS];
    if (!media_read_at(m, 0, h, sizeof h)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    Geometry g = decode_nhd(h);
    if (!geometry_fits(g) || g.header_size < NHD_MIN_HEADER) {
        return MEDIA_BAD_HEADER;
    }
    media_set_label(&m->info, h + 0x10, 0x100);
    return set_linear(m, g);
}

// Nothing but the cylinder count in the header: the rest must be zeros, and
// the file may hold less than the geometry but not more.
bool thd_matches(const MediaProbe &probe) {
    if (probe.length < THD_HEADER || probe.file_size < THD_HEADER + 2 * THD_SECTOR_SIZE) {
        return false;
    }
    for (std::size_t i = 4; i < THD_HEADER; ++i) {
        if (probe.bytes[i] != 0) {
            return false;
        }
    }
    std::uint32_t cylinders = ld32(probe.bytes);
    std::uint64_t geometry =
        static_cast<std::uint64_t>(cylinders) * THD_HEADS * THD_SECTORS * THD_SECTOR_SIZE;
    return cylinders >= 1 && cylinders <= 0xFFFF && probe.file_size - THD_HEADER <= geometry;
}

MediaProblem thd_build(MediaStream *m) {
    std::uint8_t h[4];
    if (!media_read_at(m, 0, h, sizeof h)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    Geometry g{THD_HEADER, THD_SECTOR_SIZE, THD_SECTORS, THD_HEADS, ld32(h)};
    return set_linear(m, g);
}

bool hdd_matches(const MediaProbe &probe) {
    return starts_with(probe, "VHD1.00", 8);
}

MediaProblem hdd_build(MediaStream *m) {
    std::uint8_t h[HDD_HEADER];
    if (!media_read_at(m, 0, h, sizeof h)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    media_set_label(&m->info, h + 8, 128);
    return build_from_probe(m, decode_hdd, HDD_HEADER);
}

bool slh_matches(const MediaProbe &probe) {
    return starts_with(probe, "HDIM", 4);
}

MediaProblem slh_build(MediaStream *m) {
    return build_from_probe(m, decode_slh, 0x1C);
}
