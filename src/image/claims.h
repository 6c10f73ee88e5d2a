// The clusters every chain claims, gathered before anything is copied or
// listed, so that what a file gets never depends on which entry comes first:
// a file whose chain runs into a directory's clusters, or into another
// file's while its own length does not fit its size, stops there; a file
// whose last cluster is no end mark is damaged though all its bytes come.
// One byte and one number per cluster of the FAT; each chain is followed
// once here and once more when it is used. A FAT32 volume of more than
// 65,536 clusters gets no record: its chains are checked as they are used.
#pragma once

#include <cstdint>

#include "records/records.h"

// Starts the record, sized by the loaded FAT (nothing is checked when it
// cannot be had: the claims of the run still end loops and cross-links).
void claims_start();
void claims_free();
// Adds one chain, followed in the loaded FAT: a file's up to its size, a
// directory's to its end mark. False for a directory whose first cluster a
// directory claimed already (it is not walked again).
bool claims_add(const DirEntry &entry);

// The check that tells when the record can say nothing: with no cluster
// the successor of two in the FAT, two chains can only meet where one
// starts on a cluster that is another's successor, or both start on the
// same one. claims_light_start makes ready the FAT's successor bits (false
// when the record would not be made, or the FAT has such a join);
// claims_light_add takes one entry's start (false when it meets another
// chain, so that the record is needed after all).
bool claims_light_start();
bool claims_light_add(const DirEntry &entry);
void claims_light_free();

// What the record says of a file's chain, followed in the loaded FAT.
struct ChainVerdict {
    // Clusters the file may take before one it must leave to another
    // chain (UINT32_MAX: all it needs).
    std::uint32_t own_clusters;
    // The file's whole chain is taken, and still: its last cluster's entry
    // is no end mark, or another chain whose length fits its size shares
    // its clusters.
    bool no_end;
    std::uint32_t after_last; // the last cluster's entry, for the warning
    bool shared;
    std::uint32_t shared_at; // the first cluster shared
};
ChainVerdict claims_verdict(const DirEntry &entry);

// Whether any chain the record gathered claims the cluster (false when no
// record was kept).
bool cluster_claimed(std::uint32_t cluster);
// The record was gathered whole (it gives up on a hostile image).
bool claims_kept();
