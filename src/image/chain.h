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
    std::uint16_t cluster;      // the cluster whose bytes come next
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

// Claims a cluster's bytes for a file, false when any of them were claimed
// before in this run, by a file or by a directory walk: claims are kept by
// position in the image, as sectors, since with 16-bit sector numbers two
// clusters can name the same bytes. Every file chain asks here; it is the
// only place that knows how claims are kept. A cluster's first sector is
// below 65536 and it has at most 255, so its sectors all lie in the sets.
inline bool claim_file_cluster(const ClusterPlaces &places, std::uint16_t cluster) {
    std::uint8_t *copied = run_state.file_sectors_copied.bits;
    const std::uint8_t *walked = run_state.dir_sectors_walked.bits;
    if (places.sectors_per_cluster == 1) {
        // Most volumes: one sector, one bit.
        const std::uint32_t sector = (cluster + places.base) & 0xFFFFu;
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << (sector % 8));
        if ((copied[sector / 8] | walked[sector / 8]) & bit) {
            return false;
        }
        copied[sector / 8] |= bit;
        return true;
    }
    const std::uint32_t first = cluster_to_sector(places, cluster);
    if (first % 8 + places.sectors_per_cluster <= 8) {
        // A few sectors within one byte of the sets.
        const std::uint8_t bits =
            static_cast<std::uint8_t>(((1u << places.sectors_per_cluster) - 1) << (first % 8));
        if ((copied[first / 8] | walked[first / 8]) & bits) {
            return false;
        }
        copied[first / 8] |= bits;
        return true;
    }
    const std::uint32_t end = first + places.sectors_per_cluster;
    for (std::uint32_t s = first; s < end; ++s) {
        if (((copied[s / 8] | walked[s / 8]) >> (s % 8)) & 1u) {
            return false;
        }
    }
    for (std::uint32_t s = first; s < end; ++s) {
        copied[s / 8] |= static_cast<std::uint8_t>(1u << (s % 8));
    }
    return true;
}
inline bool claim_file_cluster(std::uint16_t cluster) {
    return claim_file_cluster(cluster_places(), cluster);
}

// A listing's look at a file: its chain in the loaded FAT against its size,
// without reading any data, claiming its clusters as an extraction would.
ChainDamage check_file_chain(const DirEntry &entry, ChainCursor &c);

// The warning line of a damaged file: its path on the image, the bytes taken
// of its size, and the cluster where its chain broke.
void warn_file(ChainDamage damage, const char *display_name, const ChainCursor &c,
               std::uint32_t file_size);
