// The pass before the walk: every chain the walk will follow, files and
// directories, gathered into the claims record (image/claims.h), so that a
// file's verdict never depends on the order of the entries. It reads the
// directories as the walk does and prints nothing.
#include <cstring>

#include "guarded/guarded.h"
#include "image/claims.h"
#include "image/fat_copies.h"
#include "image/image.h"
#include "names/long_name.h"
#include "walk/walk.h"

namespace {

void gather_directory(std::uint32_t first_cluster, MediaStream *image);

// False at the directory's end mark.
bool gather_entry(const DirEntry &entry, MediaStream *image) {
    if (entry.name[0] == ENTRY_END) {
        return false;
    }
    if (entry.name[0] == ENTRY_DELETED || entry.name[0] == ENTRY_DOT || is_long_name_slot(entry) ||
        (entry.attr & ATTR_VOLUME_LABEL)) {
        return true;
    }
    if (run_state.claim_light_pass) {
        if (!claims_light_add(entry)) {
            run_state.claim_light_met = true;
            return false;
        }
        if ((entry.attr & ATTR_DIRECTORY) && is_data_cluster(entry_cluster(entry))) {
            gather_directory(entry_cluster(entry), image);
        }
        return !run_state.claim_light_met;
    }
    choose_fat_copy(entry);
    if (claims_add(entry) && (entry.attr & ATTR_DIRECTORY)) {
        gather_directory(entry_cluster(entry), image);
    }
    use_first_fat_copy();
    return true;
}

// One entry at a position of the image; false when it cannot be read.
bool read_entry_at(std::int64_t position, DirEntry &entry, MediaStream *image) {
    seek_or_die(image, position);
    return read_item_bytes(&entry, sizeof entry, image) == sizeof entry;
}

void gather_directory(std::uint32_t first_cluster, MediaStream *image) {
    // The copy chosen for this directory's chain.
    const FatView fat = loaded_fat();
    const std::uint32_t cluster_bytes =
        static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
        run_state.boot.bytes_per_sector;
    std::uint32_t cluster = first_cluster;
    // Each directory cluster is read once, as in the walk: a loop or a
    // cross-link ends the directory there.
    while (cluster_bytes != 0 && is_data_cluster(fat, cluster) &&
           !cluster_in_set(run_state.dir_clusters_walked, cluster)) {
        mark_cluster(run_state.dir_clusters_walked, cluster);
        const auto base = static_cast<std::int64_t>(cluster_position(cluster));
        for (std::uint32_t offset = 0; offset < cluster_bytes; offset += DIR_ENTRY_SIZE) {
            DirEntry entry;
            if (read_entry_at(base + offset, entry, image) && !gather_entry(entry, image)) {
                return;
            }
        }
        cluster = fat_next(fat, cluster);
    }
}

// Gathers every chain the walk will follow, in the light pass or into the
// record.
void gather_volume(MediaStream *image) {
    // The walk keeps its own record of the clusters it reads.
    if (run_state.boot.fat_bits == 32) {
        // The root's chain is a directory's like any other.
        DirEntry root{};
        root.attr = ATTR_DIRECTORY;
        const std::uint32_t first = run_state.boot.root_cluster;
        root.start_cluster[0] = static_cast<std::uint8_t>(first);
        root.start_cluster[1] = static_cast<std::uint8_t>(first >> 8);
        root.start_cluster_high[0] = static_cast<std::uint8_t>(first >> 16);
        root.start_cluster_high[1] = static_cast<std::uint8_t>(first >> 24);
        if (run_state.claim_light_pass ? claims_light_add(root) : (claims_add(root), true)) {
            gather_directory(first, image);
        } else {
            run_state.claim_light_met = true;
        }
        empty_cluster_set(run_state.dir_clusters_walked);
        return;
    }
    // With exact positions no cluster lies on the root's sectors.
    const auto root = static_cast<std::int64_t>(fat_copy_position(run_state.boot.fat_count));
    for (std::uint32_t i = 0, n = root_entries_walked(); i < n; ++i) {
        DirEntry entry;
        if (read_entry_at(root + static_cast<std::int64_t>(i) * DIR_ENTRY_SIZE, entry, image) &&
            !gather_entry(entry, image)) {
            break;
        }
    }
    empty_cluster_set(run_state.dir_clusters_walked);
    seek_or_die(image, root);
}

} // namespace

void precheck_chains(MediaStream *image) {
    // The record can only say something where two chains meet. When the
    // FAT copies agree and no lost chain is to be told from a claimed one
    // (--deleted), the light pass first: where it finds no two chains that
    // meet, no record is made and the verdicts are what the record would
    // give.
    if (!run_state.fat_copies_differ && !run_state.show_deleted && claims_light_start()) {
        run_state.claim_light_pass = true;
        run_state.claim_light_met = false;
        gather_volume(image);
        run_state.claim_light_pass = false;
        claims_light_free();
        if (!run_state.claim_light_met) {
            return;
        }
    }
    claims_start();
    if (run_state.claim_marks != nullptr) {
        gather_volume(image);
    }
}
