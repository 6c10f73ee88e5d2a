// D88 (also .d77, .d98, .88d, .1dd): a 0x2B0-byte header per disk, then the
// tracks, each a run of sectors with a 16-byte ID header before its data.
// Several disks may follow one another in one file.
#include <algorithm>
#include <cstring>

#include "media/media_index.h"

namespace {

constexpr std::uint32_t HEADER_SIZE = 0x2B0;
constexpr std::uint32_t TABLE_START = 0x20;
constexpr std::uint32_t TRACK_SLOTS = 164;
constexpr std::uint32_t SECTOR_HEADER_SIZE = 16;
constexpr std::uint8_t WRITE_PROTECTED = 0x10;
constexpr std::uint8_t DELETED_MARK = 0x10;

struct DiskHeader {
    std::uint32_t disk_size;
    std::uint32_t table_end; // the table may be shorter than 164 entries
    std::uint8_t heads;
};

bool is_media_type(std::uint8_t type) {
    return type == 0x00 || type == 0x10 || type == 0x20 || type == 0x30 || type == 0x40;
}

// The checks of one disk header: `have` bytes of it are in `h`, and the file
// holds `room` bytes from its start.
bool check_header(const std::uint8_t *h, std::size_t have, std::uint64_t room, DiskHeader *out) {
    if (have < TABLE_START + 4 || room < TABLE_START + 4) {
        return false;
    }
    if ((h[0x1A] != 0 && h[0x1A] != WRITE_PROTECTED) || !is_media_type(h[0x1B])) {
        return false;
    }
    std::uint32_t size = ld32(h + 0x1C);
    if (size < TABLE_START + 4 || size > room) {
        return false;
    }
    // The lowest track offset ends the table: files with a shorter one
    // start their first track right after it. A disk without tracks still
    // has the whole table.
    std::uint32_t end = HEADER_SIZE;
    for (std::uint32_t i = 0; i < TRACK_SLOTS; ++i) {
        std::uint32_t at = TABLE_START + 4 * i;
        if (at + 4 > end) {
            break;
        }
        if (at + 4 > have) {
            return false;
        }
        std::uint32_t offset = ld32(h + at);
        if (offset == 0) {
            continue;
        }
        if (offset < at + 4 || offset >= size) {
            return false;
        }
        end = offset < end ? offset : end;
    }
    if (end > size) {
        return false;
    }
    out->disk_size = size;
    out->table_end = end;
    out->heads = (h[0x1B] == 0x30 || h[0x1B] == 0x40) ? 1 : 2;
    return true;
}

// Where each track's data ends: at the next higher track offset, or the end
// of the disk. A track whose offset repeats an earlier entry's is no track of
// its own (end 0).
void find_track_ends(const std::uint32_t *offsets, std::uint32_t slots, std::uint32_t disk_size,
                     std::uint32_t *ends) {
    std::uint64_t keys[TRACK_SLOTS];
    std::uint32_t n = 0;
    for (std::uint32_t t = 0; t < slots; ++t) {
        ends[t] = 0;
        if (offsets[t] != 0) {
            keys[n++] = (static_cast<std::uint64_t>(offsets[t]) << 8) | t;
        }
    }
    std::sort(keys, keys + n);
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t t = keys[k] & 0xFF;
        if (k > 0 && keys[k - 1] >> 8 == keys[k] >> 8) {
            continue;
        }
        std::uint32_t next = k + 1;
        while (next < n && keys[next] >> 8 == keys[k] >> 8) {
            ++next;
        }
        ends[t] = next < n ? static_cast<std::uint32_t>(keys[next] >> 8) : disk_size;
    }
}

// The sectors of one track, in file order. The count in the first header
// bounds them when it fits the track; a count of 0, or one the track cannot
// hold (some writers store it big-endian), leaves the track's end to decide.
// A header or data cut by the track's end ends the track.
bool read_track(MediaStream *m, ReadWindow *w, std::uint64_t base, std::uint32_t from,
                std::uint32_t to) {
    std::uint32_t at = from;
    std::uint32_t limit = 0;
    for (std::uint32_t n = 0; limit == 0 || n < limit; ++n) {
        const std::uint8_t *h = nullptr;
        if (static_cast<std::uint64_t>(at) + SECTOR_HEADER_SIZE > to ||
            (h = window_at(m, w, base + at, SECTOR_HEADER_SIZE)) == nullptr) {
            break;
        }
        if (n == 0) {
            std::uint32_t count = ld16(h + 4);
            limit = (count != 0 && count * SECTOR_HEADER_SIZE <= to - from) ? count : UINT32_MAX;
        }
        std::uint32_t data_size = ld16(h + 0x0E);
        std::uint32_t data = at + SECTOR_HEADER_SIZE;
        if (static_cast<std::uint64_t>(data) + data_size > to) {
            break;
        }
        if (h[3] <= MEDIA_MAX_SIZE_CODE && data_size != 0) {
            SectorRecord r{};
            r.offset = static_cast<std::uint32_t>(base + data);
            r.length = data_size;
            r.record = h[2];
            r.size_code = h[3];
            r.state = RECORD_STORED;
            r.damaged = (h[7] == DELETED_MARK || h[8] != 0) ? 1 : 0;
            if (!index_add(m, r)) {
                return false;
            }
        }
        at = data + data_size;
    }
    return true;
}

// The run of a lazily read disk ends after the last track the table names.
void settle_lazy_run(MediaStream *m, const std::uint32_t *ends, std::uint32_t slots) {
    SectorIndex &x = m->index;
    std::uint32_t last = 0;
    for (std::uint32_t t = 0; t < slots; ++t) {
        if (ends[t] != 0) {
            last = t + 1;
        }
    }
    x.tracks = (last + x.heads - 1) / x.heads * x.heads;
    if (x.tracks > x.track_slots) {
        x.tracks = x.track_slots;
    }
    m->length = static_cast<std::uint64_t>(x.tracks) * x.sectors_per_track * x.sector_size;
}

MediaProblem build_disk(MediaStream *m, std::uint64_t base, const std::uint8_t *h,
                        const DiskHeader &d) {
    std::uint32_t slots = (d.table_end - TABLE_START) / 4;
    if (slots > TRACK_SLOTS) {
        slots = TRACK_SLOTS;
    }
    std::uint32_t offsets[TRACK_SLOTS] = {};
    for (std::uint32_t t = 0; t < slots; ++t) {
        offsets[t] = ld32(h + TABLE_START + 4 * t);
    }
    MediaProblem problem = index_begin(m, slots == 0 ? 1 : slots, d.heads);
    if (problem != MEDIA_OK) {
        return problem;
    }
    media_set_label(&m->info, h, 17);
    m->area_start = base + d.table_end;
    m->area_end = base + d.disk_size;
    m->lazy.window = static_cast<ReadWindow *>(host_alloc(sizeof(ReadWindow)));
    if (m->lazy.window == nullptr) {
        return MEDIA_NO_MEMORY;
    }
    m->lazy.window->length = 0;
    // Track headers lie among the data that extraction reads next.
    m->lazy.window->span = 4096;
    m->lazy.base = base;
    std::uint32_t ends[TRACK_SLOTS];
    find_track_ends(offsets, slots, d.disk_size, ends);
    for (std::uint32_t t = 0; t < slots; ++t) {
        m->lazy.from[t] = offsets[t];
        m->lazy.to[t] = ends[t];
        m->index.track[t].pending = ends[t] != 0 ? 1 : 0;
    }
    if (slots != 0 && ends[0] != 0) {
        d88_load_track(m, 0);
        std::uint16_t heads = 0;
        if (index_geometry_from_boot(m, &heads) && heads == d.heads) {
            settle_lazy_run(m, ends, slots);
            return MEDIA_OK;
        }
    }
    // The geometry then comes from all the tracks.
    m->index.sector_size = 0;
    m->index.sectors_per_track = 0;
    for (std::uint32_t t = 0; t < slots; ++t) {
        if (m->index.track[t].pending) {
            d88_load_track(m, t);
        }
    }
    return index_finish(m);
}

} // namespace

void d88_load_track(MediaStream *m, std::uint32_t t) {
    m->index.track[t].pending = 0;
    index_open_track(m, t);
    // A record that no memory holds reads as missing.
    read_track(m, m->lazy.window, m->lazy.base, m->lazy.from[t], m->lazy.to[t]);
    index_settle_track(m, t);
}

bool d88_matches(const MediaProbe &probe) {
    DiskHeader d;
    return check_header(probe.bytes, probe.length, probe.file_size, &d);
}

MediaProblem d88_build(MediaStream *m) {
    const std::uint32_t disk = m->disk_asked == MEDIA_DISK_DEFAULT ? 1 : m->disk_asked;
    std::uint64_t base = 0;
    std::uint16_t count = 0;
    std::uint8_t chosen[HEADER_SIZE];
    DiskHeader chosen_disk{};
    std::uint64_t chosen_base = 0;
    // Every disk is counted, for the listing's note and the /e line; bytes
    // after the last whole disk that are no disk header are ignored.
    while (count < UINT16_MAX && base < m->file_size) {
        std::uint8_t h[HEADER_SIZE];
        std::uint64_t room = m->file_size - base;
        std::size_t have = room < HEADER_SIZE ? static_cast<std::size_t>(room) : HEADER_SIZE;
        DiskHeader d;
        if (!media_read_at(m, base, h, have) || !check_header(h, have, room, &d)) {
            break;
        }
        ++count;
        if (count == disk) {
            std::memcpy(chosen, h, have);
            chosen_disk = d;
            chosen_base = base;
        }
        base += d.disk_size;
    }
    m->info.disk_count = count;
    if (disk == 0 || disk > count) {
        return MEDIA_NO_SUCH_DISK;
    }
    m->info.disk = disk;
    return build_disk(m, chosen_base, chosen, chosen_disk);
}
