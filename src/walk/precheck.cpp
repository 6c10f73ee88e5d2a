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

void gather_directory(std::uint16_t first_cluster, MediaStream *image);

// False at the directory's end mark.
bool gather_entry(const DirEntry &entry, MediaStream *image) {
    if (entry.name[0] == ENTRY_END) {
        return false;
    }
    if (entry.name[0] == ENTRY_DELETED || entry.name[0] == ENTRY_DOT || is_long_name_slot(entry) ||
        (entry.attr & ATTR_VOLUME_LABEL)) {
        return true;
    }
    choose_fat_copy(entry);
    if (claims_add(entry) && (entry.attr & ATTR_DIRECTORY)) {
        gather_directory(entry_start_cluster(entry), image);
    }
    use_first_fat_copy();
    return true;
}

// One entry at a position of the image; false when it cannot be read.
bool read_entry_at(std::int64_t position, DirEntry &entry, MediaStream *image) {
    seek_or_die(image, position);
    return read_item_bytes(&entry, sizeof entry, image) == sizeof entry;
}

void gather_directory(std::uint16_t first_cluster, MediaStream *image) {
    // The copy chosen for this directory's chain.
    const FatView fat = loaded_fat();
    const std::uint32_t cluster_bytes =
        static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
        run_state.boot.bytes_per_sector;
    std::uint16_t cluster = first_cluster;
    // Each directory sector is read once, as in the walk: a loop, a
    // cross-link or a cluster whose 16-bit sector number wraps onto bytes
    // read before ends the directory there.
    while (cluster_bytes != 0 && is_data_cluster(fat, cluster) &&
           !cluster_used(run_state.dir_sectors_walked, cluster)) {
        mark_cluster(run_state.dir_sectors_walked, cluster);
        const std::int64_t base = cluster_position(cluster);
        for (std::uint32_t offset = 0; offset < cluster_bytes; offset += DIR_ENTRY_SIZE) {
            DirEntry entry;
            if (read_entry_at(base + offset, entry, image) && !gather_entry(entry, image)) {
                return;
            }
        }
        cluster = fat12_next(fat, cluster);
    }
}

} // namespace

void precheck_chains(MediaStream *image) {
    claims_start();
    if (run_state.claim_marks == nullptr) {
        return;
    }
    const std::int64_t root = media_tell(image);
    // The root's sectors are its own: no subdirectory is read over them.
    const std::uint32_t bps = run_state.boot.bytes_per_sector;
    const std::uint64_t root_bytes =
        static_cast<std::uint64_t>(run_state.boot.root_entries) * DIR_ENTRY_SIZE;
    if (root >= 0 && static_cast<std::uint64_t>(root) / bps < CLUSTER_SECTORS) {
        mark_sectors(run_state.dir_sectors_walked, static_cast<std::uint32_t>(root / bps),
                     static_cast<std::uint32_t>((root_bytes + bps - 1) / bps));
    }
    for (std::uint32_t i = 0; i < run_state.boot.root_entries; ++i) {
        DirEntry entry;
        if (read_entry_at(root + static_cast<std::int64_t>(i) * DIR_ENTRY_SIZE, entry, image) &&
            !gather_entry(entry, image)) {
            break;
        }
    }
    // The walk keeps its own record of the sectors it reads.
    std::memset(run_state.dir_sectors_walked.bits, 0, sizeof run_state.dir_sectors_walked.bits);
    seek_or_die(image, root);
}
