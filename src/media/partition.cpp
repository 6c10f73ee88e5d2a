// A hard disk's partition table, and the volume the stream then presents.
//
// A disk whose sector 0 is a FAT (or NTFS, exFAT) boot sector has no table:
// the volume is the whole disk (a superfloppy). Otherwise the PC-98 table in
// physical sector 1 is read first, then the IBM MBR at 0x1BE of sector 0. A
// PC-98 disk's sector 0 is its IPL, ending in 0x55AA, whose code bytes at
// 0x1BE may pass for MBR entries; an IBM disk's sector 1 is almost always
// empty. So a disk that carries both is read by its PC-98 table when one of
// the PC-98 partitions starts with a boot sector, and by its MBR otherwise.
//
// PC-98 entries give cylinder, head and sector (sectors counted from 0): the
// disk's heads and sectors per track come from the container, never from a
// boot sector. A raw dump has no header, and a header may be wrong: of the
// usual PC-98 geometries, the one under which most partitions start with a
// boot sector is used (the container's own first).
//
// Partitions are numbered as fdisk and parted number them: the table's slot
// (1 to 16 on PC-98, 1 to 4 for IBM primaries), IBM logical partitions from
// 5 in the order of the extended chain.
#include <cstring>

#include "media/media_index.h"

namespace {

constexpr std::size_t BOOT_SIZE = 512;
constexpr std::size_t PC98_ENTRY = 32;
constexpr std::size_t MBR_TABLE = 0x1BE;
constexpr std::size_t MBR_ENTRY = 16;
constexpr std::uint16_t FIRST_LOGICAL = 5;

struct Heads {
    std::uint16_t heads;
    std::uint16_t sectors;
};
// PC-98 SASI, ESDI, IDE and SCSI drives, and what parted writes on a file.
constexpr Heads USUAL_GEOMETRIES[] = {{8, 17},   {8, 33},  {4, 32},  {8, 32}, {16, 63},
                                      {255, 63}, {15, 17}, {16, 17}, {6, 17}, {4, 17},
                                      {8, 16},   {16, 32}, {8, 63},  {16, 16}};

bool is_power_of_two(std::uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// A FAT boot sector's parameter block as mkfs.fat and DOS write it: sizes a
// reader can use. Jump bytes and the signature are not required (PC-98
// volumes often lack the signature).
bool holds_fat_bpb(const std::uint8_t *b) {
    std::uint16_t sector = ld16(b + 11);
    std::uint8_t cluster = b[13];
    std::uint16_t reserved = ld16(b + 14);
    std::uint8_t fats = b[16];
    std::uint32_t total = ld16(b + 19) != 0 ? ld16(b + 19) : ld32(b + 32);
    return sector >= 128 && sector <= 4096 && is_power_of_two(sector) && is_power_of_two(cluster) &&
           reserved >= 1 && fats >= 1 && fats <= 4 && total != 0 &&
           (b[21] >= 0xF0 || b[21] == 0x00);
}

// What a volume's first sector holds, when it tells; KIND_UNKNOWN otherwise.
PartitionKind kind_of_boot(const std::uint8_t *b) {
    if (std::memcmp(b + 3, "NTFS    ", 8) == 0) {
        return KIND_NTFS;
    }
    if (std::memcmp(b + 3, "EXFAT   ", 8) == 0) {
        return KIND_EXFAT;
    }
    if (!holds_fat_bpb(b)) {
        return KIND_UNKNOWN;
    }
    std::uint16_t sector = ld16(b + 11);
    std::uint32_t total = ld16(b + 19) != 0 ? ld16(b + 19) : ld32(b + 32);
    std::uint32_t fat_size = ld16(b + 22) != 0 ? ld16(b + 22) : ld32(b + 36);
    if (ld16(b + 22) == 0 && ld32(b + 36) != 0) {
        return KIND_FAT32;
    }
    std::uint64_t root = (static_cast<std::uint64_t>(ld16(b + 17)) * 32 + sector - 1) / sector;
    std::uint64_t used = ld16(b + 14) + static_cast<std::uint64_t>(b[16]) * fat_size + root;
    std::uint64_t clusters = total > used ? (total - used) / b[13] : 0;
    if (clusters < 4085) {
        return KIND_FAT12;
    }
    return clusters < 65525 ? KIND_FAT16 : KIND_FAT32;
}

PartitionKind kind_of_pc98_type(std::uint8_t sid) {
    switch (sid & 0x7F) {
    case 0x01:
        return KIND_FAT12;
    case 0x11:
    case 0x21:
        return KIND_FAT16;
    case 0x61:
        return KIND_FAT32;
    case 0x31:
        return KIND_NTFS;
    case 0x44:
        return KIND_BSD;
    case 0x62:
        return KIND_LINUX;
    default:
        return KIND_UNKNOWN;
    }
}

PartitionKind kind_of_mbr_type(std::uint8_t type) {
    switch (type) {
    case 0x01:
        return KIND_FAT12;
    case 0x04:
    case 0x06:
    case 0x0E:
        return KIND_FAT16;
    case 0x0B:
    case 0x0C:
        return KIND_FAT32;
    case 0x07:
        return KIND_NTFS;
    case 0xA5:
    case 0xA6:
    case 0xA9:
        return KIND_BSD;
    case 0x82:
    case 0x83:
        return KIND_LINUX;
    case 0xEE:
        return KIND_GPT;
    default:
        return KIND_UNKNOWN;
    }
}

bool is_fat(PartitionKind kind) {
    return kind == KIND_FAT12 || kind == KIND_FAT16 || kind == KIND_FAT32;
}

bool is_extended(std::uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

// The first sector of the disk at `offset`, or false past what it holds.
bool read_boot(MediaStream *m, std::uint64_t offset, std::uint8_t (&b)[BOOT_SIZE]) {
    return media_disk_read(m, offset, b, sizeof b);
}

// The kind of the volume at `offset`: its boot sector's, else the type's.
PartitionKind kind_at(MediaStream *m, std::uint64_t offset, PartitionKind by_type) {
    std::uint8_t b[BOOT_SIZE];
    if (!read_boot(m, offset, b)) {
        return by_type;
    }
    PartitionKind kind = kind_of_boot(b);
    return kind == KIND_UNKNOWN ? by_type : kind;
}

bool starts_with_boot(MediaStream *m, std::uint64_t offset) {
    std::uint8_t b[BOOT_SIZE];
    return read_boot(m, offset, b) && kind_of_boot(b) != KIND_UNKNOWN;
}

void copy_name(char (&out)[PARTITION_NAME_SIZE], const std::uint8_t *name) {
    MediaInfo text{};
    media_set_label(&text, name, PARTITION_NAME_SIZE - 1);
    std::memcpy(out, text.label, PARTITION_NAME_SIZE - 1);
    out[PARTITION_NAME_SIZE - 1] = '\0';
}

struct Pc98Entry {
    std::uint8_t mid;
    std::uint8_t sid;
    std::uint8_t start_sector;
    std::uint8_t start_head;
    std::uint16_t start_cylinder;
    std::uint8_t end_sector;
    std::uint8_t end_head;
    std::uint16_t end_cylinder;
};

Pc98Entry decode_pc98(const std::uint8_t *e) {
    return Pc98Entry{e[0], e[1], e[8], e[9], ld16(e + 10), e[12], e[13], ld16(e + 14)};
}

bool pc98_used(const std::uint8_t *e) {
    return e[0] != 0 || e[1] != 0;
}

// An entry a PC-98 FDISK could have written: a system, the two reserved
// bytes zero, the end not before the start.
bool pc98_entry_fits(const std::uint8_t *e) {
    Pc98Entry p = decode_pc98(e);
    return (p.sid & 0x7F) != 0 && e[2] == 0 && e[3] == 0 && p.end_cylinder >= p.start_cylinder;
}

struct Pc98Table {
    std::uint32_t sector_size;
    std::uint32_t entries;
    std::uint8_t bytes[16 * PC98_ENTRY];
};

std::uint64_t pc98_start(const Pc98Entry &p, const Heads &g) {
    return (static_cast<std::uint64_t>(p.start_cylinder) * g.heads + p.start_head) * g.sectors +
           p.start_sector;
}

// One past the last sector: an end of head 0, sector 0 is the end of its
// cylinder.
std::uint64_t pc98_end(const Pc98Entry &p, const Heads &g) {
    if (p.end_head == 0 && p.end_sector == 0) {
        return (static_cast<std::uint64_t>(p.end_cylinder) + 1) * g.heads * g.sectors;
    }
    return (static_cast<std::uint64_t>(p.end_cylinder) * g.heads + p.end_head) * g.sectors +
           p.end_sector + 1;
}

// The table in physical sector 1 of that size, if its used entries all fit.
bool read_pc98_table(MediaStream *m, std::uint32_t sector_size, Pc98Table *t) {
    t->sector_size = sector_size;
    t->entries = sector_size == 256 ? 8 : 16;
    if (!media_disk_read(m, sector_size, t->bytes, t->entries * PC98_ENTRY)) {
        return false;
    }
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < t->entries; ++i) {
        const std::uint8_t *e = t->bytes + i * PC98_ENTRY;
        if (!pc98_used(e)) {
            continue;
        }
        if (!pc98_entry_fits(e)) {
            return false;
        }
        ++used;
    }
    return used > 0;
}

// How many used entries start with a boot sector under geometry g.
std::uint32_t pc98_score(MediaStream *m, const Pc98Table &t, const Heads &g) {
    std::uint32_t score = 0;
    for (std::uint32_t i = 0; i < t.entries; ++i) {
        const std::uint8_t *e = t.bytes + i * PC98_ENTRY;
        if (pc98_used(e)) {
            std::uint64_t start = pc98_start(decode_pc98(e), g);
            score += start > 1 && starts_with_boot(m, start * t.sector_size) ? 1 : 0;
        }
    }
    return score;
}

// The container's geometry, or the usual one that fits the table best.
Heads pc98_geometry(MediaStream *m, const Pc98Table &t, std::uint32_t *score) {
    Heads best{m->info.heads, m->info.sectors};
    // A VHD footer's CHS is the IBM BIOS's translation, not a PC-98 one.
    bool vhd = m->info.format == MEDIA_VHD_FIXED || m->info.format == MEDIA_VHD_DYNAMIC;
    bool have_header = best.heads != 0 && best.sectors != 0 && !vhd;
    *score = have_header ? pc98_score(m, t, best) : 0;
    if (!have_header) {
        best = USUAL_GEOMETRIES[0];
    }
    for (const Heads &g : USUAL_GEOMETRIES) {
        std::uint32_t s = pc98_score(m, t, g);
        if (s > *score) {
            *score = s;
            best = g;
        }
    }
    if (have_header && (best.heads != m->info.heads || best.sectors != m->info.sectors)) {
        m->info.header_note = HEADER_GEOMETRY;
    }
    return best;
}

MediaProblem list_pc98(MediaStream *m, const Pc98Table &t, const Heads &g) {
    for (std::uint32_t i = 0; i < t.entries; ++i) {
        const std::uint8_t *e = t.bytes + i * PC98_ENTRY;
        if (!pc98_used(e)) {
            continue;
        }
        Pc98Entry p = decode_pc98(e);
        std::uint64_t start = pc98_start(p, g);
        std::uint64_t end = pc98_end(p, g);
        if (start <= 1) {
            return MEDIA_TABLE_SELF; // the IPL or the table itself
        }
        MediaPartition &out = m->partitions[m->partition_count++];
        out.number = static_cast<std::uint16_t>(i + 1);
        out.type = p.sid & 0x7F;
        out.start = start * t.sector_size;
        out.length = end > start ? (end - start) * t.sector_size : 0;
        out.kind = kind_at(m, out.start, kind_of_pc98_type(p.sid));
        copy_name(out.name, e + 16);
    }
    if (g.heads != m->info.heads || g.sectors != m->info.sectors) {
        // Cylinders of the geometry the table is read by (a raw dump's
        // are counted again when it becomes linear).
        m->info.cylinders = static_cast<std::uint32_t>(
            m->length / (static_cast<std::uint64_t>(g.heads) * g.sectors * t.sector_size));
    }
    m->info.heads = g.heads;
    m->info.sectors = g.sectors;
    m->info.sector_size = t.sector_size;
    m->info.table = TABLE_PC98;
    return MEDIA_OK;
}

// The container's sector size, or for a raw dump 512 and then 256.
bool find_pc98_table(MediaStream *m, Pc98Table *t) {
    if (m->info.sector_size != 0) {
        return read_pc98_table(m, m->info.sector_size, t);
    }
    return read_pc98_table(m, 512, t) || read_pc98_table(m, 256, t);
}

struct MbrEntry {
    std::uint8_t flag;
    std::uint8_t type;
    std::uint32_t start;
    std::uint32_t count;
};

MbrEntry decode_mbr(const std::uint8_t *sector, std::uint32_t slot) {
    const std::uint8_t *e = sector + MBR_TABLE + slot * MBR_ENTRY;
    return MbrEntry{e[0], e[4], ld32(e + 8), ld32(e + 12)};
}

bool has_signature(const std::uint8_t *sector) {
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

bool mbr_fits(const std::uint8_t *sector) {
    if (!has_signature(sector)) {
        return false;
    }
    std::uint32_t used = 0;
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
        MbrEntry e = decode_mbr(sector, slot);
        if ((e.flag != 0x00 && e.flag != 0x80) || (e.type != 0 && e.count == 0)) {
            return false;
        }
        used += e.type != 0 ? 1 : 0;
    }
    return used > 0;
}

// Without a header, an MBR is only believed when one of its partitions
// starts inside the file: a floppy's boot code may end in 0x55AA and pass
// for entries.
bool mbr_names_the_file(const MediaStream *m, const std::uint8_t *sector) {
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
        MbrEntry e = decode_mbr(sector, slot);
        if (e.type != 0 && e.start != 0 &&
            static_cast<std::uint64_t>(e.start) * 512 < m->file_size) {
            return true;
        }
    }
    return false;
}

bool add_mbr_partition(MediaStream *m, std::uint16_t number, std::uint8_t type, std::uint64_t start,
                       std::uint32_t count, std::uint32_t sector_size) {
    if (m->partition_count >= MAX_PARTITIONS) {
        return false;
    }
    MediaPartition &out = m->partitions[m->partition_count++];
    out.number = number;
    out.type = type;
    out.start = start * sector_size;
    out.length = static_cast<std::uint64_t>(count) * sector_size;
    out.kind = kind_at(m, out.start, kind_of_mbr_type(type));
    out.name[0] = '\0';
    return true;
}

// The logical partitions: each extended record's entry 0 counts from that
// record, its entry 1 (the next record) from the extended partition's start.
MediaProblem list_logical(MediaStream *m, std::uint64_t extended, std::uint32_t sector_size) {
    std::uint64_t visited[MAX_PARTITIONS];
    std::uint32_t visits = 0;
    std::uint64_t record = extended;
    std::uint16_t number = FIRST_LOGICAL;
    for (;;) {
        for (std::uint32_t i = 0; i < visits; ++i) {
            if (visited[i] == record) {
                return MEDIA_TABLE_LOOP;
            }
        }
        if (visits == MAX_PARTITIONS) {
            return MEDIA_TABLE_LOOP; // more records than any disk holds
        }
        visited[visits++] = record;
        std::uint8_t b[BOOT_SIZE];
        if (!media_disk_read(m, record * sector_size, b, sizeof b) || !has_signature(b)) {
            return MEDIA_OK; // the chain ends at damage; what came before stands
        }
        MbrEntry logical = decode_mbr(b, 0);
        MbrEntry link = decode_mbr(b, 1);
        if (logical.type != 0 && !is_extended(logical.type)) {
            if (logical.start == 0) {
                return MEDIA_TABLE_SELF;
            }
            if (!add_mbr_partition(m, number++, logical.type, record + logical.start, logical.count,
                                   sector_size)) {
                return MEDIA_TABLE_LOOP;
            }
        }
        if (!is_extended(link.type) || link.count == 0) {
            return MEDIA_OK;
        }
        record = extended + link.start;
    }
}

MediaProblem list_mbr(MediaStream *m, const std::uint8_t *sector) {
    std::uint32_t sector_size = m->info.sector_size != 0 ? m->info.sector_size : 512;
    std::uint64_t extended = 0;
    for (std::uint32_t slot = 0; slot < 4; ++slot) {
        MbrEntry e = decode_mbr(sector, slot);
        if (e.type == 0) {
            continue;
        }
        if (e.start == 0) {
            return MEDIA_TABLE_SELF;
        }
        if (is_extended(e.type)) {
            extended = extended == 0 ? e.start : extended;
            continue;
        }
        add_mbr_partition(m, static_cast<std::uint16_t>(slot + 1), e.type, e.start, e.count,
                          sector_size);
    }
    m->info.table = TABLE_MBR;
    m->info.sector_size = sector_size;
    return extended == 0 ? MEDIA_OK : list_logical(m, extended, sector_size);
}

// Reads the table into m->partitions; TABLE_NONE when the disk has none.
MediaProblem read_table(MediaStream *m) {
    std::uint8_t sector0[BOOT_SIZE];
    if (!read_boot(m, 0, sector0) || kind_of_boot(sector0) != KIND_UNKNOWN) {
        return MEDIA_OK;
    }
    Pc98Table pc98{};
    bool has_pc98 = find_pc98_table(m, &pc98);
    std::uint32_t score = 0;
    Heads g{};
    if (has_pc98) {
        std::uint8_t note = m->info.header_note;
        g = pc98_geometry(m, pc98, &score);
        if (score == 0) {
            m->info.header_note = static_cast<HeaderNote>(note);
        }
        // Without a header, a PC-98 table is only believed when it names a
        // volume: other files' bytes in sector 1 may pass its checks.
        has_pc98 = score > 0 || !m->raw;
    }
    if (has_pc98 && score > 0) {
        return list_pc98(m, pc98, g);
    }
    if (mbr_fits(sector0) && (!m->raw || mbr_names_the_file(m, sector0))) {
        return list_mbr(m, sector0);
    }
    return has_pc98 ? list_pc98(m, pc98, g) : MEDIA_OK;
}

// A raw dump with a table becomes a linear run from offset 0, so that the
// window applies to it.
void make_raw_linear(MediaStream *m) {
    if (!m->raw) {
        return;
    }
    m->raw = false;
    m->linear = true;
    m->base = 0;
    m->length = m->file_size;
    m->linear_sector_size = m->info.sector_size;
    m->area_start = 0;
    m->area_end = m->file_size;
    m->info.format = MEDIA_RAW_DISK;
    std::uint64_t cylinder =
        static_cast<std::uint64_t>(m->info.sector_size) * m->info.heads * m->info.sectors;
    m->info.cylinders = cylinder == 0 ? 0 : static_cast<std::uint32_t>(m->file_size / cylinder);
}

const MediaPartition *find_partition(const MediaStream *m, std::uint32_t wanted) {
    for (std::uint16_t i = 0; i < m->partition_count; ++i) {
        const MediaPartition &p = m->partitions[i];
        if (wanted == MEDIA_DISK_DEFAULT ? is_fat(p.kind) : p.number == wanted) {
            return &p;
        }
    }
    return nullptr;
}

} // namespace

MediaProblem partition_choose(MediaStream *m, std::uint32_t partition, MediaPartition *chosen) {
    MediaProblem problem = read_table(m);
    if (problem != MEDIA_OK || m->info.table == TABLE_NONE) {
        return problem;
    }
    make_raw_linear(m);
    m->info.partition_count = m->partition_count;
    if (m->partition_count == 0) {
        return MEDIA_NO_SECTORS;
    }
    const MediaPartition *p = find_partition(m, partition);
    if (p == nullptr) {
        if (partition != MEDIA_DISK_DEFAULT) {
            return MEDIA_NO_SUCH_PARTITION;
        }
        *chosen = m->partitions[0];
        return MEDIA_NOT_FAT;
    }
    *chosen = *p;
    m->info.partition = p->number;
    if (!is_fat(p->kind)) {
        return MEDIA_NOT_FAT;
    }
    if (p->start >= m->length) {
        return MEDIA_PAST_END;
    }
    m->info.partition_cut = p->start + p->length > m->length;
    m->windowed = true;
    m->window_start = p->start;
    m->window_length = p->length;
    m->position = 0;
    return MEDIA_OK;
}
