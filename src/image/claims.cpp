// The record of the clusters every chain claims, and a file's verdict.
#include "image/claims.h"

#include <cstring>

#include "guarded/guarded.h"
#include "image/fat_copies.h"
#include "image/image.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace {

// Each cluster's marks: how many file chains claim it (0 to 3, 3 meaning
// three or more), how many of those fit their size (the same), and whether
// a directory does.
constexpr std::uint8_t FILES_MASK = 0x03;
constexpr std::uint8_t FITTING_SHIFT = 2;
constexpr std::uint8_t FITTING_MASK = 0x0C;
constexpr std::uint8_t DIRECTORY_MARK = 0x10;
// The record follows at most this many clusters per cluster of the FAT in
// all: a hostile image whose entries all name one long chain costs that
// much and no more, and the claims of the run still end its cross-links.
constexpr std::uint32_t STEPS_PER_CLUSTER = 16;
// Every FAT12 and FAT16 volume, and FAT32 volumes up to this size: 320 KiB.
constexpr std::uint32_t CLAIMS_MAX_CLUSTERS = 65536;

std::uint32_t clusters_needed(const DirEntry &entry) {
    const std::uint32_t cluster_size =
        static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
        run_state.boot.bytes_per_sector;
    const std::uint32_t size = entry_file_size(entry);
    return cluster_size == 0 || size == 0 ? 0 : (size - 1) / cluster_size + 1;
}

bool usable(const FatView &fat, std::uint32_t cluster) {
    return is_data_cluster(fat, cluster) && cluster_in_volume(cluster);
}

// How a file's chain meets its size: whether all `needed` clusters are
// usable and the last one's entry is an end mark (so that none repeats: a
// repeated cluster would never reach one), and that entry.
struct Fit {
    bool fits;
    bool reached_all; // every needed cluster is a usable cluster
    std::uint32_t after_last;
};
Fit chain_fit(const FatView &fat, std::uint32_t start, std::uint32_t needed) {
    std::uint32_t cluster = start;
    for (std::uint32_t i = 0; i < needed; ++i) {
        if (!usable(fat, cluster)) {
            return Fit{false, false, 0};
        }
        const std::uint32_t next = fat_next(fat, cluster);
        if (i + 1 == needed) {
            return Fit{next >= fat_end_first(), true, next};
        }
        cluster = next;
    }
    return Fit{false, false, 0};
}

std::uint8_t saturated_add(std::uint8_t marks, std::uint8_t mask, std::uint8_t shift) {
    const std::uint8_t count = static_cast<std::uint8_t>((marks & mask) >> shift);
    if (count == 3) {
        return marks;
    }
    return static_cast<std::uint8_t>((marks & ~mask) | ((count + 1) << shift));
}

// The clusters the record is made for: FAT12, those whose entries the
// loaded FAT holds, 0xFEF at most; FAT16 and FAT32, up to the last cluster.
// 0 past CLAIMS_MAX_CLUSTERS (a large FAT32: the record, five bytes a
// cluster, is not made) and on a FAT of no data cluster.
std::uint32_t record_clusters() {
    const BootParams &boot = run_state.boot;
    const std::uint32_t entries = boot.fat_bits == 12 ? run_state.fat_size * 2u / 3u : UINT32_MAX;
    const std::uint32_t last = boot.last_cluster + 1u;
    const std::uint32_t clusters = entries < last ? entries : last;
    return clusters < 3 || clusters > CLAIMS_MAX_CLUSTERS ? 0 : clusters;
}

// The light check's bits, two per cluster: its successor bit (which 0),
// then its start bit (which 1).
bool light_bit(std::uint32_t cluster, unsigned which) {
    const std::uint32_t bit = cluster * 2u + which;
    return (run_state.claim_light_bits[bit / 8] >> (bit % 8)) & 1u;
}
void set_light_bit(std::uint32_t cluster, unsigned which) {
    const std::uint32_t bit = cluster * 2u + which;
    std::uint8_t &byte = run_state.claim_light_bits[bit / 8];
    byte = static_cast<std::uint8_t>(byte | (1u << (bit % 8)));
}

} // namespace

bool claims_light_start() {
    claims_light_free();
    const std::uint32_t clusters = record_clusters();
    if (clusters == 0) {
        return false;
    }
    run_state.claim_light_bits = static_cast<std::uint8_t *>(host_alloc(clusters / 4u + 1u));
    if (run_state.claim_light_bits == nullptr) {
        return false;
    }
    std::memset(run_state.claim_light_bits, 0, clusters / 4u + 1u);
    run_state.claim_light_clusters = clusters;
    // One pass over the FAT: a cluster that is the successor of two is a
    // join, where chains meet whatever their starts. Every entry naming a
    // cluster the record covers counts, usable or not: a bit too many only
    // sends the volume to the record.
    const FatView fat = loaded_fat();
    for (std::uint32_t cluster = 2; cluster < clusters; ++cluster) {
        const std::uint32_t next = fat_next(fat, cluster);
        if (next < 2 || next >= clusters) {
            continue;
        }
        if (light_bit(next, 0)) {
            claims_light_free();
            return false;
        }
        set_light_bit(next, 0);
    }
    return true;
}

bool claims_light_add(const DirEntry &entry) {
    if (entry.attr & ATTR_VOLUME_LABEL) {
        return true;
    }
    const bool directory = (entry.attr & ATTR_DIRECTORY) != 0;
    const std::uint32_t start = entry_cluster(entry);
    // As claims_add: a chain the record would not follow claims nothing.
    if ((!directory && clusters_needed(entry) == 0) || !usable(loaded_fat(), start) ||
        start >= run_state.claim_light_clusters) {
        return true;
    }
    // Started on by another chain, or the successor of a cluster: a chain
    // already gathered may run through it, or one still to come.
    if (light_bit(start, 0) || light_bit(start, 1)) {
        return false;
    }
    set_light_bit(start, 1);
    return true;
}

void claims_light_free() {
    host_free(run_state.claim_light_bits);
    run_state.claim_light_bits = nullptr;
    run_state.claim_light_clusters = 0;
}

void claims_start() {
    claims_free();
    const std::uint32_t clusters = record_clusters();
    if (clusters == 0) {
        return;
    }
    run_state.claim_marks = static_cast<std::uint8_t *>(host_alloc(clusters));
    run_state.claim_ids =
        static_cast<std::uint32_t *>(host_alloc(clusters * sizeof(std::uint32_t)));
    if (run_state.claim_marks == nullptr || run_state.claim_ids == nullptr) {
        claims_free();
        return;
    }
    std::memset(run_state.claim_marks, 0, clusters);
    std::memset(run_state.claim_ids, 0, clusters * sizeof(std::uint32_t));
    run_state.claim_clusters = clusters;
    run_state.claim_next_id = 0;
    run_state.claim_steps_left = clusters * STEPS_PER_CLUSTER;
}

void claims_free() {
    host_free(run_state.claim_marks);
    host_free(run_state.claim_ids);
    run_state.claim_marks = nullptr;
    run_state.claim_ids = nullptr;
    run_state.claim_clusters = 0;
}

bool claims_add(const DirEntry &entry) {
    if (run_state.claim_marks == nullptr || (entry.attr & ATTR_VOLUME_LABEL)) {
        return false;
    }
    const bool directory = (entry.attr & ATTR_DIRECTORY) != 0;
    const FatView fat = loaded_fat();
    const std::uint32_t start = entry_cluster(entry);
    const std::uint32_t needed = directory ? run_state.claim_clusters : clusters_needed(entry);
    if (needed == 0 || !usable(fat, start) || start >= run_state.claim_clusters) {
        return false;
    }
    if (directory && (run_state.claim_marks[start] & DIRECTORY_MARK)) {
        return false;
    }
    const bool fits = !directory && chain_fit(fat, start, needed).fits;
    const std::uint32_t id = ++run_state.claim_next_id;
    const std::uint32_t end_first = fat_end_first();
    std::uint32_t cluster = start;
    // Every data cluster has its entry in the FAT the record is sized by.
    for (std::uint32_t i = 0;
         i < needed && usable(fat, cluster) && cluster < run_state.claim_clusters; ++i) {
        if (run_state.claim_steps_left == 0) {
            claims_free(); // out of steps: nothing more is known for sure
            return false;
        }
        --run_state.claim_steps_left;
        if (run_state.claim_ids[cluster] == id) {
            break; // the chain came back on itself
        }
        run_state.claim_ids[cluster] = id;
        std::uint8_t &marks = run_state.claim_marks[cluster];
        if (directory) {
            marks |= DIRECTORY_MARK;
        } else {
            marks = saturated_add(marks, FILES_MASK, 0);
            if (fits) {
                marks = saturated_add(marks, FITTING_MASK, FITTING_SHIFT);
            }
        }
        const std::uint32_t next = fat_next(fat, cluster);
        if (directory && next >= end_first) {
            break;
        }
        cluster = next;
    }
    return true;
}

ChainVerdict claims_verdict(const DirEntry &entry) {
    ChainVerdict verdict{UINT32_MAX, false, 0, false, 0};
    const std::uint32_t needed = clusters_needed(entry);
    if (needed == 0 || (entry.attr & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL))) {
        return verdict;
    }
    const FatView fat = loaded_fat();
    const std::uint32_t start = entry_cluster(entry);
    const Fit fit = chain_fit(fat, start, needed);
    const bool fits = fit.fits;
    // A chain that reaches all its clusters but goes on (or stops on a free
    // or bad value) past the last one: read whole, and damaged.
    if (fit.reached_all && !fit.fits) {
        verdict.no_end = true;
        verdict.after_last = fit.after_last;
    }
    if (run_state.claim_marks == nullptr) {
        return verdict;
    }
    std::uint32_t cluster = start;
    for (std::uint32_t i = 0;
         i < needed && usable(fat, cluster) && cluster < run_state.claim_clusters; ++i) {
        const std::uint8_t marks = run_state.claim_marks[cluster];
        const unsigned files = marks & FILES_MASK;
        const unsigned fitting = (marks & FITTING_MASK) >> FITTING_SHIFT;
        if (marks & DIRECTORY_MARK) {
            verdict.own_clusters = i; // a directory's clusters are never a file's data
            return verdict;
        }
        if (files >= 2 && fitting >= 1) {
            if (!fits) {
                verdict.own_clusters = i; // the chain that fits its size owns them
                return verdict;
            }
            if (fitting >= 2 && !verdict.shared) {
                verdict.shared = true; // two chains that both fit: neither owns them
                verdict.shared_at = cluster;
            }
        }
        cluster = fat_next(fat, cluster);
    }
    return verdict;
}

bool claims_kept() {
    return run_state.claim_marks != nullptr;
}

bool cluster_claimed(std::uint32_t cluster) {
    return run_state.claim_marks != nullptr && cluster < run_state.claim_clusters &&
           run_state.claim_marks[cluster] != 0;
}
