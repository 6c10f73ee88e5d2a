// The readers whose tracks are found one after another (IMD, TD0, CQM,
// HFE): the scan that goes only as far as reads need, and the store of the
// sector data they decode.
#include <cstring>

#include "media/media_index.h"

namespace {

bool scan_one(MediaStream *m) {
    switch (m->info.format) {
    case MEDIA_TD0:
        return td0_scan_track(m);
    case MEDIA_CQM:
        return cqm_scan_track(m);
    case MEDIA_HFE:
        return hfe_scan_track(m);
    default:
        return imd_scan_track(m);
    }
}

// A lazy scan that has ended: the run now ends after the last cylinder seen.
void end_lazy_scan(MediaStream *m) {
    SectorIndex &x = m->index;
    m->scan.complete = true;
    x.tracks = m->scan.slots_used / 2 * x.heads;
    m->length = static_cast<std::uint64_t>(x.tracks) * x.sectors_per_track * x.sector_size;
}

// The volume's size in bytes from its boot sector's 16-bit total, when the
// boot sector was decoded (0 otherwise).
std::uint32_t boot_disk_size(const MediaStream *m) {
    const SectorIndex &x = m->index;
    const SectorRecord &boot = x.sector[x.track[0].first];
    if (boot.state != RECORD_DECODED || boot.length < 21) {
        return 0;
    }
    const std::uint64_t size =
        static_cast<std::uint64_t>(ld16(m->decoded.bytes + boot.offset + 19)) * x.sector_size;
    return size <= DECODED_LIMIT ? static_cast<std::uint32_t>(size) : 0;
}

} // namespace

void scan_until(MediaStream *m, std::uint32_t slot) {
    while (!m->scan.complete && (slot >= m->index.track_slots || !m->index.track[slot].scanned)) {
        if (!scan_one(m)) {
            end_lazy_scan(m);
        }
    }
}

MediaProblem scan_tracks(MediaStream *m) {
    SectorIndex &x = m->index;
    bool going = true;
    while (going && !x.track[0].scanned) {
        going = scan_one(m);
    }
    std::uint16_t heads = 0;
    if (x.track[0].scanned && index_geometry_from_boot(m, &heads) && (heads == 1 || heads == 2)) {
        // The rest is scanned as reads reach it; until then the run may be
        // as long as the largest disk the format can hold.
        m->scan.lazy = true;
        m->scan.complete = !going;
        m->decoded.disk_size = boot_disk_size(m);
        x.heads = static_cast<std::uint8_t>(heads);
        x.slot_stride = heads == 2 ? 1 : 2;
        x.tracks = x.track_slots / x.slot_stride;
        m->length = static_cast<std::uint64_t>(x.tracks) * x.sectors_per_track * x.sector_size;
        if (m->scan.complete) {
            end_lazy_scan(m);
        }
        return MEDIA_OK;
    }
    while (going) {
        going = scan_one(m);
    }
    if (m->scan.slots_used == 0) {
        return MEDIA_NO_SECTORS;
    }
    // A disk without a second side: its tracks are its cylinders.
    x.sector_size = 0;
    x.sectors_per_track = 0;
    x.track_slots = m->scan.slots_used;
    if (!m->scan.has_head_1) {
        for (std::uint32_t c = 0; c < m->scan.slots_used / 2; ++c) {
            x.track[c] = x.track[2 * c];
        }
        x.track_slots = m->scan.slots_used / 2;
        x.heads = 1;
    }
    return index_finish(m);
}

std::uint8_t *store_reserve(MediaStream *m, std::uint32_t length) {
    DecodedStore &d = m->decoded;
    if (length > DECODED_LIMIT - d.length) {
        return nullptr;
    }
    if (d.length + length > d.capacity) {
        // The disk's size at once when its boot sector gave it (a copy of
        // the store then never coexists with a larger one), else doubling.
        std::uint32_t capacity = d.capacity == 0 ? 65536 : d.capacity;
        if (d.disk_size >= d.length + length) {
            capacity = d.disk_size;
        }
        while (capacity < d.length + length) {
            capacity = capacity > DECODED_LIMIT / 2 ? DECODED_LIMIT : capacity * 2;
        }
        auto *bigger = static_cast<std::uint8_t *>(host_alloc(capacity));
        if (bigger == nullptr) {
            return nullptr;
        }
        if (d.length != 0) {
            std::memcpy(bigger, d.bytes, d.length);
        }
        host_free(d.bytes);
        d.bytes = bigger;
        d.capacity = capacity;
    }
    return d.bytes + d.length;
}

void store_commit(MediaStream *m, std::uint32_t length) {
    m->decoded.length += length;
}

bool index_add_decoded(MediaStream *m, SectorRecord record, const std::uint8_t *data,
                       std::uint32_t length) {
    std::uint8_t *room = store_reserve(m, length);
    if (room == nullptr) {
        return false;
    }
    if (length != 0) {
        std::memcpy(room, data, length);
    }
    record.state = RECORD_DECODED;
    record.offset = m->decoded.length;
    record.length = length;
    if (!index_add(m, record)) {
        return false;
    }
    store_commit(m, length);
    return true;
}
