// Virtual PC's VHD: a 512-byte big-endian footer at the end of the file
// ("conectix", the disk's size, its CHS geometry, its type, a checksum).
// A fixed disk is the sectors from offset 0 and the footer; a dynamic disk
// keeps a copy of the footer at 0, a "cxsparse" header, and a block
// allocation table naming the file sector of each block that was written
// (a sector bitmap, then the block's data); the other blocks read as zeros.
// A differencing disk holds only what changed from a parent disk elsewhere,
// and is refused.
#include <algorithm>
#include <cstring>

#include "media/media_index.h"

namespace {

constexpr std::uint32_t TYPE_FIXED = 2;
constexpr std::uint32_t TYPE_DYNAMIC = 3;
constexpr std::uint32_t TYPE_DIFFERENCING = 4;
constexpr std::size_t SPARSE_HEADER = 1024;
constexpr std::uint32_t MIN_BLOCK = 512;
constexpr std::uint32_t MAX_BLOCK = 0x10000000;

std::uint32_t be32(const std::uint8_t *p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

std::uint64_t be64(const std::uint8_t *p) {
    return (static_cast<std::uint64_t>(be32(p)) << 32) | be32(p + 4);
}

bool is_footer(const std::uint8_t *f) {
    return std::memcmp(f, "conectix", 8) == 0;
}

// The one's complement of the byte sum, the checksum field counted as zero.
bool checksum_agrees(const std::uint8_t *f) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < VHD_FOOTER_SIZE; ++i) {
        if (i < 64 || i >= 68) {
            sum += f[i];
        }
    }
    return ~sum == be32(f + 64);
}

// The footer at the end, or the dynamic disk's copy at 0 when the one at the
// end is missing or fails its checksum and the copy does not.
const std::uint8_t *choose_footer(const MediaProbe &probe) {
    const std::uint8_t *tail = probe.has_tail && is_footer(probe.tail) ? probe.tail : nullptr;
    const std::uint8_t *head =
        probe.length >= VHD_FOOTER_SIZE && is_footer(probe.bytes) ? probe.bytes : nullptr;
    if (tail != nullptr && (checksum_agrees(tail) || head == nullptr || !checksum_agrees(head))) {
        return tail;
    }
    return head;
}

void set_geometry(MediaStream *m, const std::uint8_t *footer) {
    m->info.cylinders = (static_cast<std::uint32_t>(footer[56]) << 8) | footer[57];
    m->info.heads = footer[58];
    m->info.sectors = footer[59];
    m->info.sector_size = 512;
    m->linear_sector_size = 512;
}

// The blocks the table names must lie inside the file's data and apart from
// each other; any other is marked broken, and reads stop there.
MediaProblem check_blocks(MediaStream *m, std::uint64_t data_start, std::uint64_t data_end) {
    VhdBlocks &v = m->vhd;
    auto *order = static_cast<std::uint32_t *>(host_alloc(v.entries * sizeof(std::uint32_t)));
    if (order == nullptr) {
        return MEDIA_NO_MEMORY;
    }
    std::uint32_t used = 0;
    const std::uint64_t span = static_cast<std::uint64_t>(v.bitmap_bytes) + v.block_size;
    for (std::uint32_t i = 0; i < v.entries; ++i) {
        if (v.table[i] == VHD_UNUSED) {
            continue;
        }
        std::uint64_t at = static_cast<std::uint64_t>(v.table[i]) * 512;
        if (at < data_start || at + span > data_end) {
            v.table[i] = VHD_BROKEN;
            continue;
        }
        order[used++] = i;
    }
    std::sort(order, order + used, [&v](std::uint32_t a, std::uint32_t b) {
        return v.table[a] != v.table[b] ? v.table[a] < v.table[b] : a < b;
    });
    std::uint64_t free_from = 0;
    for (std::uint32_t k = 0; k < used; ++k) {
        std::uint64_t at = static_cast<std::uint64_t>(v.table[order[k]]) * 512;
        if (at < free_from) {
            v.table[order[k]] = VHD_BROKEN;
            continue;
        }
        free_from = at + span;
    }
    host_free(order);
    return MEDIA_OK;
}

MediaProblem build_dynamic(MediaStream *m, const std::uint8_t *footer) {
    std::uint64_t header_at = be64(footer + 16);
    std::uint8_t h[SPARSE_HEADER];
    if (!media_read_at(m, header_at, h, sizeof h)) {
        return MEDIA_HEADER_PAST_FILE;
    }
    if (std::memcmp(h, "cxsparse", 8) != 0) {
        return MEDIA_BAD_HEADER;
    }
    std::uint64_t table_at = be64(h + 16);
    std::uint32_t entries = be32(h + 28);
    std::uint32_t block_size = be32(h + 32);
    if (block_size < MIN_BLOCK || block_size > MAX_BLOCK || (block_size & (block_size - 1)) != 0) {
        return MEDIA_BAD_HEADER;
    }
    // The footer's size is untrusted: rounded up without a sum that wraps.
    std::uint64_t needed = m->length / block_size + (m->length % block_size != 0 ? 1 : 0);
    if (needed < entries) {
        entries = static_cast<std::uint32_t>(needed);
    }
    if (table_at > m->file_size || (m->file_size - table_at) / 4 < entries) {
        return MEDIA_HEADER_PAST_FILE;
    }
    if (entries == 0) {
        return MEDIA_NO_SECTORS;
    }
    // A table of 2^32 entries (a 2 TiB disk of 512-byte blocks, in a file
    // that holds it) is more than a 32-bit host's memory: no size may wrap.
    if (entries > SIZE_MAX / sizeof(std::uint32_t)) {
        return MEDIA_NO_MEMORY;
    }
    VhdBlocks &v = m->vhd;
    v.table = static_cast<std::uint32_t *>(host_alloc(entries * sizeof(std::uint32_t)));
    if (v.table == nullptr) {
        return MEDIA_NO_MEMORY;
    }
    v.entries = entries;
    v.block_size = block_size;
    std::uint32_t bitmap = (block_size / 512 + 7) / 8;
    v.bitmap_bytes = (bitmap + 511) / 512 * 512;
    if (!media_read_at(m, table_at, v.table, entries * sizeof(std::uint32_t))) {
        return MEDIA_HEADER_PAST_FILE;
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        v.table[i] = be32(reinterpret_cast<const std::uint8_t *>(&v.table[i]));
    }
    // Blocks lie after the footer's copy and the header, before the footer.
    m->area_start = VHD_FOOTER_SIZE;
    m->area_end = m->file_size - VHD_FOOTER_SIZE;
    if (m->length / block_size > entries) {
        m->length = static_cast<std::uint64_t>(entries) * block_size;
    }
    return check_blocks(m, m->area_start, m->area_end);
}

} // namespace

bool vhd_fixed_matches(const MediaProbe &probe) {
    const std::uint8_t *footer = choose_footer(probe);
    return footer != nullptr && be32(footer + 60) == TYPE_FIXED;
}

// Dynamic, differencing, or a type of no use: all refused or read by build.
bool vhd_dynamic_matches(const MediaProbe &probe) {
    return choose_footer(probe) != nullptr;
}

MediaProblem vhd_build(MediaStream *m) {
    // The footers are read again: the reader keeps nothing of the probe.
    MediaProbe probe{};
    probe.file_size = m->file_size;
    probe.length = media_read_at(m, 0, probe.bytes, VHD_FOOTER_SIZE) ? VHD_FOOTER_SIZE : 0;
    probe.has_tail = m->file_size >= VHD_FOOTER_SIZE &&
                     media_read_at(m, m->file_size - VHD_FOOTER_SIZE, probe.tail, VHD_FOOTER_SIZE);
    const std::uint8_t *footer = choose_footer(probe);
    if (footer == nullptr || m->file_size < 2 * VHD_FOOTER_SIZE) {
        return MEDIA_HEADER_PAST_FILE;
    }
    if (!checksum_agrees(footer)) {
        m->info.header_note = HEADER_CHECKSUM;
    }
    std::uint32_t type = be32(footer + 60);
    set_geometry(m, footer);
    m->length = be64(footer + 48);
    if (type == TYPE_DIFFERENCING) {
        return MEDIA_DIFFERENCING;
    }
    if (type == TYPE_FIXED) {
        // The sectors, then the footer; a file cut short holds what it holds.
        std::uint64_t held = m->file_size - VHD_FOOTER_SIZE;
        m->length = m->length < held ? m->length : held;
        m->linear = true;
        m->base = 0;
        m->area_start = 0;
        m->area_end = held;
        return m->length == 0 ? MEDIA_NO_SECTORS : MEDIA_OK;
    }
    if (type != TYPE_DYNAMIC) {
        return MEDIA_BAD_HEADER;
    }
    return build_dynamic(m, footer);
}

void vhd_release(MediaStream *m) {
    host_free(m->vhd.table);
    m->vhd.table = nullptr;
}
