// Reading the FAT copies and choosing, chain by chain, the copy to follow.
#include "image/fat_copies.h"

#include <cstring>

#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/image.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace {

// Reads one copy sector by sector from `start`; a sector the image cannot
// give is marked in `lost` (one byte per sector) and left as zeros.
void read_copy(std::uint8_t *copy, std::int64_t start, std::uint8_t *lost, MediaStream *image) {
    const std::uint32_t size = run_state.fat_size;
    const std::uint32_t sector_size = run_state.boot.bytes_per_sector;
    seek_or_die(image, start);
    std::uint32_t index = 0;
    for (std::uint32_t at = 0; at < size; at += sector_size, ++index) {
        const std::uint32_t piece = size - at < sector_size ? size - at : sector_size;
        if (read_item_bytes(copy + at, piece, image) != piece) {
            std::memset(copy + at, 0, piece);
            lost[index] = 1;
            seek_or_die(image, start + at + piece);
        }
    }
}

// The line for one run of FAT sectors, first to last, that no copy gave.
void warn_lost_run(std::uint64_t first, std::uint64_t last) {
    con_begin_line();
    con_text(MSG_WARN_FAT_SECTOR_LOST);
    if (first == last) {
        con_printf("sector = %llu\n", static_cast<unsigned long long>(first));
    } else {
        con_printf("sectors = %llu-%llu\n", static_cast<unsigned long long>(first),
                   static_cast<unsigned long long>(last));
    }
}

// One line for each run of FAT sectors that no copy could give.
void warn_lost_sectors(const std::uint8_t *lost, std::uint32_t sectors) {
    for (std::uint32_t s = 0; s < sectors; ++s) {
        if (!lost[s]) {
            continue;
        }
        std::uint32_t end = s;
        while (end + 1 < sectors && lost[end + 1]) {
            ++end;
        }
        const std::uint32_t first = run_state.boot.reserved_sectors;
        warn_lost_run(first + s, first + end);
        s = end;
    }
}

// FAT32: one pass over the active copy, block by block, names the sectors
// no copy gives; with mirroring on the other copies are read alongside and
// compared. With one active FAT the others are not current by the volume's
// own word: they only stand in for the active copy's unreadable sectors, and
// no chain is taken from them.
void scan_fat32_copies() {
    const BootParams &boot = run_state.boot;
    const std::uint32_t copies = boot.one_fat_active ? 1u : run_state.fat32_caches;
    run_state.fat_copy_count = static_cast<std::uint8_t>(copies);
    run_state.fat_copies_differ = false;
    if (boot.fat_count == 0) {
        return;
    }
    const std::uint64_t size = run_state.fat32[0].size;
    const std::uint32_t unit = fat32_lost_unit();
    const std::uint64_t first_sector = run_state.fat32[0].position / boot.bytes_per_sector;
    std::uint64_t run_first = 0;
    std::uint64_t run_last = 0;
    bool in_run = false;
    for (std::uint64_t at = 0; at < size; at += FAT32_BLOCK_SIZE) {
        const std::uint32_t length =
            static_cast<std::uint32_t>(size - at < FAT32_BLOCK_SIZE ? size - at : FAT32_BLOCK_SIZE);
        std::uint32_t lost = 0;
        const std::uint8_t *bytes = fat32_block(0, at, &lost);
        for (std::uint32_t u = 0; u * unit < length; ++u) {
            const std::uint64_t sector = first_sector + (at + u * unit) / boot.bytes_per_sector;
            if (lost >> u & 1u) {
                if (!in_run) {
                    run_first = sector;
                    in_run = true;
                }
                run_last = sector;
            } else if (in_run) {
                warn_lost_run(run_first, run_last);
                in_run = false;
            }
        }
        for (unsigned k = 1; k < copies && !run_state.fat_copies_differ; ++k) {
            run_state.fat_copies_differ =
                std::memcmp(bytes, fat32_block(k, at, nullptr), length) != 0;
        }
    }
    if (in_run) {
        warn_lost_run(run_first, run_last);
    }
}

// Each sector a copy could not give is taken from the first copy that gave
// it; lost[s] stays set only where none did.
void fill_lost_sectors(std::uint8_t *lost_by_copy, std::uint32_t sectors, std::uint8_t *lost) {
    const unsigned copies = run_state.fat_copy_count;
    const std::uint32_t size = run_state.fat_size;
    const std::uint32_t sector_size = run_state.boot.bytes_per_sector;
    for (std::uint32_t s = 0; s < sectors; ++s) {
        int source = -1;
        for (unsigned k = 0; k < copies && source < 0; ++k) {
            if (!lost_by_copy[k * sectors + s]) {
                source = static_cast<int>(k);
            }
        }
        lost[s] = source < 0 ? 1 : 0;
        if (source < 0) {
            continue;
        }
        const std::uint32_t at = s * sector_size;
        const std::uint32_t piece = size - at < sector_size ? size - at : sector_size;
        for (unsigned k = 0; k < copies; ++k) {
            if (lost_by_copy[k * sectors + s]) {
                std::memcpy(run_state.fat_copies[k] + at,
                            run_state.fat_copies[static_cast<unsigned>(source)] + at, piece);
            }
        }
    }
}

bool copies_differ() {
    for (unsigned k = 1; k < run_state.fat_copy_count; ++k) {
        if (std::memcmp(run_state.fat_copies[0], run_state.fat_copies[k], run_state.fat_size) !=
            0) {
            return true;
        }
    }
    return false;
}

// How far a chain runs in one copy, and whether it is intact there: a file's
// `needed` clusters (0 for a directory: up to its end mark), every one a data
// cluster inside the volume, the last one's entry an end mark. A chain that
// comes back on itself never reaches its end mark within the clusters the
// FAT has, so no loop passes for intact.
struct CopyRun {
    std::uint32_t clusters;
    bool intact;
};

// One copy as the chain lookups take it.
FatView copy_view(unsigned copy) {
    FatView fat = loaded_fat();
    fat.bytes = run_state.fat_copies[copy];
    fat.copy = static_cast<std::uint8_t>(copy);
    return fat;
}

CopyRun follow_in_copy(unsigned copy, std::uint32_t start, std::uint32_t needed) {
    const FatView fat = copy_view(copy);
    const std::uint32_t limit = needed != 0 ? needed : run_state.boot.last_cluster;
    const std::uint32_t end_first = fat_end_first();
    CopyRun run{0, false};
    std::uint32_t cluster = start;
    while (run.clusters < limit) {
        if (!is_data_cluster(fat, cluster) || !cluster_in_volume(cluster)) {
            return run;
        }
        ++run.clusters;
        std::uint32_t next = fat_next(fat, cluster);
        if (next >= end_first) {
            run.intact = needed == 0 || run.clusters == needed;
            return run;
        }
        cluster = next;
    }
    return run;
}

// Whether two copies disagree anywhere along the chain as the first holds
// it, up to `limit` clusters, the last one's entry included.
bool chain_differs(unsigned a, unsigned b, std::uint32_t start, std::uint32_t limit) {
    const FatView fa = copy_view(a);
    const FatView fb = copy_view(b);
    std::uint32_t cluster = start;
    for (std::uint32_t i = 0; i < limit; ++i) {
        if (!is_data_cluster(fa, cluster)) {
            return false;
        }
        std::uint32_t next = fat_next(fa, cluster);
        if (next != fat_next(fb, cluster)) {
            return true;
        }
        cluster = next;
    }
    return false;
}

std::uint32_t clusters_needed(const DirEntry &entry) {
    const std::uint32_t size = entry_file_size(entry);
    const std::uint32_t cluster_size =
        static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
        run_state.boot.bytes_per_sector;
    return cluster_size == 0 ? 0 : (size - 1) / cluster_size + 1;
}

} // namespace

std::uint32_t volume_cluster_end(const BootParams &boot) {
    if (boot.fat_bits != 12) {
        // The last cluster is the count's already, or less.
        return boot.last_cluster + 1u;
    }
    if (boot.total_sectors == 0 || boot.sectors_per_cluster == 0) {
        return UINT32_MAX;
    }
    if (boot.total_sectors <= boot.data_start_sector) {
        return 0;
    }
    return static_cast<std::uint32_t>((boot.total_sectors - boot.data_start_sector) /
                                      boot.sectors_per_cluster) +
           2u;
}

void load_fat(MediaStream *image) {
    const BootParams &boot = run_state.boot;
    if (boot.fat_bits == 32) {
        prepare_fat32_cache(image);
        scan_fat32_copies();
        return;
    }
    const std::uint32_t size = run_state.fat_size;
    // A volume without FAT copies loads none: its FAT reads as zeros.
    run_state.fat_buffer = static_cast<std::uint8_t *>(alloc_or_die(size));
    std::memset(run_state.fat_buffer, 0, size);
    run_state.fat_copies[0] = run_state.fat_buffer;
    run_state.fat_copy_count = 0;
    if (boot.fat_count != 0) {
        const unsigned budget = FAT_COPIES_BYTES / size;
        const unsigned copies = boot.fat_count < budget ? boot.fat_count : budget < 1 ? 1 : budget;
        const std::uint32_t sectors = (size + boot.bytes_per_sector - 1) / boot.bytes_per_sector;
        auto *lost_by_copy = static_cast<std::uint8_t *>(alloc_or_die(copies * sectors));
        std::memset(lost_by_copy, 0, copies * sectors);
        for (unsigned k = 0; k < copies; ++k) {
            if (k != 0) {
                run_state.fat_copies[k] = static_cast<std::uint8_t *>(alloc_or_die(size));
            }
            run_state.fat_copy_count = static_cast<std::uint8_t>(k + 1);
            read_copy(run_state.fat_copies[k], static_cast<std::int64_t>(fat_copy_position(k)),
                      lost_by_copy + k * sectors, image);
        }
        // The first copy's row is reused for the sectors no copy gave.
        fill_lost_sectors(lost_by_copy, sectors, lost_by_copy);
        warn_lost_sectors(lost_by_copy, sectors);
        host_free(lost_by_copy);
        run_state.fat_copies_differ = copies_differ();
    }
}

void free_fat_copies() {
    for (unsigned k = 1; k < FAT_COPIES_MAX; ++k) {
        host_free(run_state.fat_copies[k]);
        run_state.fat_copies[k] = nullptr;
    }
}

void use_first_fat_copy() {
    run_state.fat_buffer = run_state.fat_copies[0];
    run_state.chain_copy = 0;
    run_state.chain_copies_differ = false;
}

void choose_fat_copy(const DirEntry &entry) {
    use_first_fat_copy();
    const bool directory = (entry.attr & ATTR_DIRECTORY) != 0;
    if (!run_state.fat_copies_differ || (entry.attr & ATTR_VOLUME_LABEL) ||
        (!directory && entry_file_size(entry) == 0)) {
        return;
    }
    const std::uint32_t needed = directory ? 0 : clusters_needed(entry);
    if (!directory && needed == 0) {
        return;
    }
    const std::uint32_t start = entry_cluster(entry);
    const std::uint32_t limit = directory ? run_state.boot.last_cluster : needed;
    unsigned best = 0;
    CopyRun best_run{0, false};
    for (unsigned k = 0; k < run_state.fat_copy_count; ++k) {
        CopyRun run = follow_in_copy(k, start, needed);
        if (k == 0 || (run.intact && !best_run.intact) ||
            (!best_run.intact && run.clusters > best_run.clusters)) {
            best = k;
            best_run = run;
        }
    }
    bool differs = false;
    for (unsigned k = 1; k < run_state.fat_copy_count && !differs; ++k) {
        differs = chain_differs(0, k, start, limit) || chain_differs(k, 0, start, limit);
    }
    run_state.fat_buffer = run_state.fat_copies[best];
    run_state.chain_copy = static_cast<std::uint8_t>(best);
    run_state.chain_copies_differ = differs;
}

void warn_chain_copy(const char *display_name) {
    if (!run_state.chain_copies_differ) {
        return;
    }
    con_begin_line();
    con_text(MSG_WARN_CHAIN_COPY);
    con_printf("[ %s%s\\%s ] fat = %u\n", run_state.walk_path,
               run_state.walk_path_hidden ? "\\..." : "", display_name,
               static_cast<unsigned>(run_state.chain_copy) + 1u);
}

void note_fat_copies_differ() {
    if (!run_state.fat_copies_differ) {
        return;
    }
    con_begin_line();
    con_text(MSG_WARN_FAT_COPIES_DIFFER);
    con_printf("copies = %u\n", static_cast<unsigned>(run_state.fat_copy_count));
}
