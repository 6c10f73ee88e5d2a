// The sector index of a container: what each reader found, settled into the
// plain run of cylinder, head, sector order.
#include <algorithm>
#include <cstring>

#include "media/media_index.h"

namespace {

// Doubles the array from 512 records on. A failed allocation leaves the old array and its records
// in place. Success moves them, so a SectorRecord pointer held across an add goes stale.
bool grow_records(SectorIndex &x) {
    std::uint32_t capacity = x.sector_capacity == 0 ? 512 : x.sector_capacity * 2;
    auto *bigger = static_cast<SectorRecord *>(host_alloc(capacity * sizeof(SectorRecord)));
    if (bigger == nullptr) {
        return false;
    }
    if (x.sector_count != 0) {
        std::memcpy(bigger, x.sector, x.sector_count * sizeof(SectorRecord));
    }
    host_free(x.sector);
    x.sector = bigger;
    x.sector_capacity = capacity;
    return true;
}

// Sorts one track's records by R, keeping file order among equal ones, and
// drops every repeat of an ID after its first copy.
void settle_track(SectorIndex &x, TrackRecord &t) {
    SectorRecord *r = x.sector + t.first;
    // An insertion sort: the strict comparison never moves a record past one with the same R, so
    // the first copy in the file stays first. R values 3, 1, 2, 1 become 1, 1, 2, 3, and the pass
    // below keeps 1, 2, 3.
    for (std::uint32_t i = 1; i < t.count; ++i) {
        SectorRecord moving = r[i];
        std::uint32_t j = i;
        while (j > 0 && r[j - 1].record > moving.record) {
            r[j] = r[j - 1];
            --j;
        }
        r[j] = moving;
    }
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < t.count; ++i) {
        if (kept > 0 && r[kept - 1].record == r[i].record) {
            continue;
        }
        r[kept++] = r[i];
    }
    // The slots past the new count stay in x.sector and are still met by loops that run to
    // sector_count.
    t.count = kept;
}

// Two sectors never share file bytes: of records whose data overlaps, the
// one lying later in the file reads as missing.
MediaProblem drop_overlaps(SectorIndex &x) {
    if (x.sector_count < 2) {
        return MEDIA_OK;
    }
    auto *keys = static_cast<std::uint64_t *>(host_alloc(x.sector_count * sizeof(std::uint64_t)));
    if (keys == nullptr) {
        return MEDIA_NO_MEMORY;
    }
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < x.sector_count; ++i) {
        if (x.sector[i].state == RECORD_STORED && x.sector[i].length != 0) {
            // Offset in the high half and index in the low half: sorting orders by file position,
            // and of two records at the same offset the lower index comes first and is kept.
            keys[n++] = (static_cast<std::uint64_t>(x.sector[i].offset) << 32) | i;
        }
    }
    std::sort(keys, keys + n);
    std::uint64_t reached = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        SectorRecord &r = x.sector[static_cast<std::uint32_t>(keys[k])];
        // Only kept records advance the mark. With 0x400-byte records at 0x1000, 0x1200 and
        // 0x1400, the second is dropped and the third stays, because the mark is still 0x1400.
        if (r.offset < reached) {
            r.length = 0;
            r.state = 0;
            continue;
        }
        reached = static_cast<std::uint64_t>(r.offset) + r.length;
    }
    host_free(keys);
    return MEDIA_OK;
}

// The plain run of a disk whose reader gave no geometry: the sector size
// most sectors have, the lowest sector number among them, and the number of
// such sectors most tracks hold. Tracks with fewer are damaged; sectors past
// the count (a copy-protection extra) stay outside the run.
void find_geometry(SectorIndex &x) {
    std::uint32_t by_code[MEDIA_MAX_SIZE_CODE + 1] = {};
    for (std::uint32_t i = 0; i < x.sector_count; ++i) {
        if (x.sector[i].state != 0 && x.sector[i].size_code <= MEDIA_MAX_SIZE_CODE) {
            ++by_code[x.sector[i].size_code];
        }
    }
    std::uint8_t code = 0;
    for (std::uint8_t c = 1; c <= MEDIA_MAX_SIZE_CODE; ++c) {
        // A tie goes to the smaller size. With no usable record the code stays 0, but then no
        // track counts either, and index_finish reports MEDIA_NO_SECTORS.
        if (by_code[c] > by_code[code]) {
            code = c;
        }
    }
    x.sector_size = 128u << code;
    std::uint32_t lowest = MEDIA_MAX_RECORDS;
    std::uint32_t by_count[MEDIA_MAX_RECORDS + 1] = {};
    for (std::uint32_t t = 0; t < x.track_slots; ++t) {
        std::uint32_t count = 0;
        for (std::uint32_t i = 0; i < x.track[t].count; ++i) {
            const SectorRecord &r = x.sector[x.track[t].first + i];
            if (r.state != 0 && r.size_code == code) {
                ++count;
                lowest = r.record < lowest ? r.record : lowest;
            }
        }
        if (count != 0) {
            ++by_count[count];
        }
    }
    std::uint32_t best = 0;
    // A tie goes to the smaller count. If 150 tracks hold 8 sectors and 4 hold 7, the run has 8
    // per track.
    for (std::uint32_t c = 1; c <= MEDIA_MAX_RECORDS; ++c) {
        if (by_count[c] > by_count[best] || (best == 0 && by_count[c] != 0)) {
            best = c;
        }
    }
    x.sectors_per_track = best;
    x.first_record = static_cast<std::uint8_t>(lowest < MEDIA_MAX_RECORDS ? lowest : 1);
}

// The record of sector number r on track t, or null.
const SectorRecord *find_record(MediaStream *m, std::uint32_t plain_track, std::uint32_t r) {
    const SectorIndex &x = m->index;
    const std::uint64_t t =
        static_cast<std::uint64_t>(plain_track) * (x.slot_stride == 0 ? 1 : x.slot_stride);
    if (t >= x.track_slots) {
        return nullptr;
    }
    if (x.track[t].pending) {
        if (m->info.format == MEDIA_HFE) {
            hfe_load_track(m, static_cast<std::uint32_t>(t));
        } else {
            d88_load_track(m, static_cast<std::uint32_t>(t));
        }
    }
    if (m->scan.lazy && !m->scan.complete && !x.track[t].scanned) {
        scan_until(m, static_cast<std::uint32_t>(t));
    }
    const TrackRecord &track = x.track[t];
    const SectorRecord *s = x.sector + track.first;
    // Most tracks hold their sectors numbered in a row from the first.
    std::uint32_t guess = r - x.first_record;
    if (guess < track.count && s[guess].record == r) {
        return s[guess].state != 0 ? s + guess : nullptr;
    }
    std::uint32_t lo = 0;
    std::uint32_t hi = track.count;
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        if (s[mid].record < r) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < track.count && s[lo].record == r && s[lo].state != 0) {
        return s + lo;
    }
    return nullptr;
}

// The plain run ends after the last track that holds one of its sectors,
// completed to a whole cylinder.
void find_track_count(SectorIndex &x) {
    std::uint32_t last = 0;
    for (std::uint32_t t = 0; t < x.track_slots; ++t) {
        for (std::uint32_t i = 0; i < x.track[t].count; ++i) {
            const SectorRecord &r = x.sector[x.track[t].first + i];
            if (r.state != 0 && r.record >= x.first_record &&
                static_cast<std::uint32_t>(r.record - x.first_record) < x.sectors_per_track) {
                last = t + 1;
                break;
            }
        }
    }
    std::uint32_t heads = x.heads == 0 ? 1 : x.heads;
    // Rounds up to whole cylinders: with two heads, a last used track count of 153 gives 154.
    x.tracks = (last + heads - 1) / heads * heads;
    if (x.tracks > x.track_slots) {
        x.tracks = x.track_slots;
    }
}

} // namespace

// Zeroed tracks start empty, neither pending nor scanned. open_track is set one past the last
// slot, meaning none is open, so index_add ignores records until index_open_track is called.
MediaProblem index_begin(MediaStream *m, std::uint32_t track_slots, std::uint8_t heads) {
    SectorIndex &x = m->index;
    x.track_slots = track_slots;
    x.heads = heads;
    x.track = static_cast<TrackRecord *>(host_alloc(track_slots * sizeof(TrackRecord)));
    if (x.track == nullptr) {
        return MEDIA_NO_MEMORY;
    }
    std::memset(x.track, 0, track_slots * sizeof(TrackRecord));
    x.open_track = track_slots;
    return MEDIA_OK;
}

// A track's records must lie in one unbroken stretch, so each track is filled before the next is
// opened. Opening a track again abandons the records it had. The slot is not checked against
// track_slots.
void index_open_track(MediaStream *m, std::uint32_t track) {
    SectorIndex &x = m->index;
    x.open_track = track;
    x.track[track].first = x.sector_count;
    x.track[track].count = 0;
}

// False means only that memory ran out. The reader must set area_start and area_end first: a
// stored record reaching outside them is kept as missing, so it still holds its R and a later copy
// of that R is dropped.
bool index_add(MediaStream *m, const SectorRecord &record) {
    SectorIndex &x = m->index;
    if (x.open_track >= x.track_slots) {
        return true;
    }
    SectorRecord r = record;
    if (r.state == RECORD_STORED &&
        (r.offset < m->area_start ||
         static_cast<std::uint64_t>(r.offset) + r.length > m->area_end)) {
        r.state = 0;
        r.length = 0;
    }
    if (x.sector_count == x.sector_capacity && !grow_records(x)) {
        return false;
    }
    x.sector[x.sector_count++] = r;
    ++x.track[x.open_track].count;
    return true;
}

// The order matters: repeats go first, then overlaps, so that records marked missing do not sway
// the geometry, and the track count needs the geometry. For 154 tracks of 8 sectors of 1024 bytes
// the length is 1261568.
MediaProblem index_finish(MediaStream *m) {
    SectorIndex &x = m->index;
    for (std::uint32_t t = 0; t < x.track_slots; ++t) {
        settle_track(x, x.track[t]);
    }
    // Offsets read from a table in the file, as in FDD, can point at the same bytes twice.
    if (x.offsets_from_table) {
        MediaProblem problem = drop_overlaps(x);
        if (problem != MEDIA_OK) {
            return problem;
        }
    }
    // A reader that already knows its layout, such as index_fixed_tracks, has set the size and
    // skips the guess.
    if (x.sector_size == 0) {
        find_geometry(x);
    }
    if (x.sectors_per_track == 0) {
        return MEDIA_NO_SECTORS;
    }
    find_track_count(x);
    if (x.tracks == 0) {
        return MEDIA_NO_SECTORS;
    }
    m->length = static_cast<std::uint64_t>(x.tracks) * x.sectors_per_track * x.sector_size;
    return MEDIA_OK;
}

bool index_geometry_from_boot(MediaStream *m, std::uint16_t *heads) {
    SectorIndex &x = m->index;
    const TrackRecord &t0 = x.track[0];
    if (t0.pending || t0.count == 0) {
        return false;
    }
    const SectorRecord *s = x.sector + t0.first;
    const std::uint32_t size = 128u << (s[0].size_code <= MEDIA_MAX_SIZE_CODE ? s[0].size_code : 0);
    std::uint8_t boot[28];
    if (s[0].length < size) {
        return false;
    }
    if (s[0].state == RECORD_DECODED) {
        std::memcpy(boot, m->decoded.bytes + s[0].offset, sizeof boot);
    } else if (s[0].state != RECORD_STORED || !media_read_at(m, s[0].offset, boot, sizeof boot)) {
        return false;
    }
    const std::uint32_t per_track = ld16(boot + 24);
    *heads = ld16(boot + 26);
    if (ld16(boot + 11) != size || per_track != t0.count ||
        s[0].record + per_track > MEDIA_MAX_RECORDS) {
        return false;
    }
    for (std::uint32_t i = 0; i < t0.count; ++i) {
        // Stored in full, or one byte throughout (IMD compresses such).
        if (s[i].record != s[0].record + i || s[i].size_code != s[0].size_code || s[i].state == 0 ||
            s[i].length < size) {
            return false;
        }
    }
    x.sector_size = size;
    x.sectors_per_track = per_track;
    x.first_record = s[0].record;
    return true;
}

// For tracks scanned one at a time, which on a lazy IMD never pass through index_finish but still
// need sorting for find_record.
void index_settle_track(MediaStream *m, std::uint32_t track) {
    settle_track(m->index, m->index.track[track]);
}

// Frees only the two arrays. The counts and capacity keep their values, so the index must be reset
// before it is filled again.
void index_release(MediaStream *m) {
    host_free(m->index.track);
    host_free(m->index.sector);
    m->index.track = nullptr;
    m->index.sector = nullptr;
}

namespace {

std::uint64_t run_length(const MediaStream *m) {
    return m->windowed ? m->window_length : m->length;
}

// A dynamic VHD: the block's data in the file, or zeros for a block never
// written; a block the table puts outside the file is missing.
Extent vhd_extent(const MediaStream *m, std::uint64_t offset) {
    Extent e{};
    const VhdBlocks &v = m->vhd;
    std::uint64_t block = offset / v.block_size;
    std::uint64_t inside = offset % v.block_size;
    if (block >= v.entries) {
        return e;
    }
    e.length = v.block_size - inside;
    if (e.length > m->length - offset) {
        e.length = m->length - offset;
    }
    std::uint32_t entry = v.table[block];
    if (entry == VHD_BROKEN) {
        return Extent{};
    }
    if (entry == VHD_UNUSED) {
        e.source = SOURCE_FILL;
        return e;
    }
    e.source = SOURCE_FILE;
    e.file_offset = static_cast<std::uint64_t>(entry) * 512 + v.bitmap_bytes + inside;
    return e;
}

} // namespace

Extent media_extent(MediaStream *m, std::uint64_t offset) {
    Extent e{};
    if (m->raw) {
        if (offset < m->file_size) {
            e.source = SOURCE_FILE;
            e.file_offset = offset;
            e.length = m->file_size - offset;
        }
        return e;
    }
    if (offset >= m->length) {
        return e;
    }
    if (m->linear) {
        e.source = SOURCE_FILE;
        e.file_offset = m->base + offset;
        e.length = m->length - offset;
        return e;
    }
    if (m->vhd.table != nullptr) {
        return vhd_extent(m, offset);
    }
    const std::uint32_t size = m->index.sector_size;
    if (size == 0) {
        return e;
    }
    auto sector = static_cast<std::uint32_t>(offset / size);
    auto inside = static_cast<std::uint32_t>(offset % size);
    MediaSector s = media_sector_of_run(m, sector);
    if (s.source == SOURCE_MISSING || inside >= s.length) {
        return e;
    }
    e.source = s.source;
    e.fill = s.fill;
    e.damaged = s.damaged;
    e.file_offset = static_cast<std::uint64_t>(s.offset) + inside;
    e.length = s.length - inside;
    e.short_stored = s.length < size;
    return e;
}

MediaSector media_sector_of_run(MediaStream *m, std::uint32_t sector) {
    MediaSector out{};
    const SectorIndex &x = m->index;
    if (x.sector_size == 0 || x.sectors_per_track == 0 || sector >= m->length / x.sector_size) {
        return out;
    }
    const SectorRecord *r =
        find_record(m, sector / x.sectors_per_track, x.first_record + sector % x.sectors_per_track);
    if (r == nullptr) {
        return out;
    }
    out.damaged = r->damaged != 0;
    if (r->state == RECORD_FILLED) {
        out.source = SOURCE_FILL;
        out.fill = r->fill;
        out.length = x.sector_size;
        return out;
    }
    out.source = r->state == RECORD_DECODED ? SOURCE_DECODED : SOURCE_FILE;
    out.offset = r->offset;
    out.length = r->length < x.sector_size ? r->length : x.sector_size;
    return out;
}

MediaSector media_sector(MediaStream *m, std::uint32_t sector) {
    MediaSector out{};
    // Against the run's length as known now: a lazy scan only shortens it.
    std::uint32_t size = media_sector_size(m);
    if (m->raw || size == 0 || sector >= run_length(m) / size) {
        return out;
    }
    std::uint64_t at = m->window_start + static_cast<std::uint64_t>(sector) * size;
    if (!m->linear && m->vhd.table == nullptr) {
        return media_sector_of_run(m, static_cast<std::uint32_t>(at / size));
    }
    Extent e = media_extent(m, at);
    if (e.source == SOURCE_MISSING) {
        return out;
    }
    out.source = e.source;
    out.fill = e.fill;
    out.offset = e.file_offset;
    out.length = static_cast<std::uint32_t>(e.length < size ? e.length : size);
    return out;
}

std::uint32_t media_sector_size(const MediaStream *m) {
    if (m->raw) {
        return 0;
    }
    return m->linear || m->vhd.table != nullptr ? m->linear_sector_size : m->index.sector_size;
}

std::uint32_t media_sector_count(MediaStream *m) {
    if (m->scan.lazy && !m->scan.complete) {
        scan_until(m, UINT32_MAX);
    }
    std::uint32_t size = media_sector_size(m);
    if (size == 0) {
        return 0;
    }
    // A disk of 2 TiB in 512-byte sectors counts one sector past 32 bits.
    const std::uint64_t count = run_length(m) / size;
    return count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
}

// The end is exclusive. For a container these are the same bounds index_add holds stored records
// to.
void media_data_area(const MediaStream *m, std::uint64_t *start, std::uint64_t *end) {
    *start = m->raw ? 0 : m->area_start;
    *end = m->raw ? m->file_size : m->area_end;
}

std::uint32_t media_sectors_per_track(const MediaStream *m) {
    if (m->raw) {
        return 0;
    }
    return m->linear ? 0 : m->index.sectors_per_track;
}
