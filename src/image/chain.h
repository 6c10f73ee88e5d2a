// One file's cluster chain, followed as far as its size needs: the checks
// that tell an intact chain from a damaged one, the one record of the bytes
// already claimed in this run, and the warning a damaged file gets. The
// extraction copies along it; a listing follows it in the loaded FAT alone.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "records/records.h"
#include "run/run_state.h"

enum ChainDamage : std::uint8_t {
    CHAIN_INTACT = 0,
    CHAIN_BROKEN,       // ends early, or reaches a value that is no data cluster
    CHAIN_LOOP,         // comes back to a cluster already claimed in this run
    CHAIN_UNREADABLE,   // the image holds no (or not all) bytes there
    CHAIN_SECTOR_ERROR, // read whole, but the container stored a sector of it
                        // with an error status (a CRC error, a deleted mark)
    CHAIN_NO_END,       // read whole, but its last cluster's entry is no end mark
    CHAIN_SHARED,       // read whole, but another chain that fits its size too
                        // claims some of its clusters
};

struct ChainCursor {
    std::uint32_t cluster;      // the cluster whose bytes come next
    std::uint32_t remaining;    // bytes of the file still to come
    std::uint32_t copied;       // bytes of the file taken so far
    std::uint32_t cluster_size; // 32 bits: a cluster can hold 64 KiB or more
};

ChainCursor chain_start(const DirEntry &entry);
// The damage the claims record (claims.h) finds in a chain taken whole:
// CHAIN_INTACT, CHAIN_NO_END or CHAIN_SHARED, with the cursor's cluster on
// the value to name.
ChainDamage chain_tail_damage(const DirEntry &entry, ChainCursor &c);
// The bytes of the current cluster that belong to the file.
std::uint32_t chain_chunk(const ChainCursor &c);
// Checks the current cluster and claims it for this file: CHAIN_INTACT when
// its chunk may be taken.
ChainDamage chain_claim(ChainCursor &c);
// The chunk was taken whole: on to the next cluster.
void chain_advance(ChainCursor &c);

// Claims a cluster for a file, false when it was claimed before in this
// run, by a file or by a directory walk. Every file chain asks here; it is
// the only place that knows how claims are kept.
inline bool claim_file_cluster(std::uint32_t cluster) {
    if (cluster_in_set(run_state.file_clusters_copied, cluster) ||
        cluster_in_set(run_state.dir_clusters_walked, cluster)) {
        return false;
    }
    mark_cluster(run_state.file_clusters_copied, cluster);
    return true;
}

// A listing's look at a file: its chain in the loaded FAT against its size,
// without reading any data, claiming its clusters as an extraction would.
ChainDamage check_file_chain(const DirEntry &entry, ChainCursor &c);

// The warning line of a damaged file: its path on the image, the bytes taken
// of its size, and the cluster where its chain broke.
void warn_file(ChainDamage damage, const char *display_name, const ChainCursor &c,
               std::uint32_t file_size);
