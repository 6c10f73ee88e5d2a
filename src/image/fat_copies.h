// The FAT copies: every copy the boot sector names is read (as many as
// FAT_COPIES_BYTES hold), a sector one copy cannot give is taken from another, and
// each chain is followed in a copy in which it is intact. When the copies
// agree, the first is the only one ever looked at.
#pragma once

#include <cstdint>

#include "media/media.h"
#include "records/records.h"
#include "run/run_state.h"

// FAT12 and FAT16: reads the copies where the volume puts them, the part of
// each that holds entries read (run_state.fat_size bytes; the first into
// fat_buffer). A sector no copy holds reads as free entries, and is named in
// a warning. FAT32: makes the active FAT's cache ready instead.
void load_fat(MediaStream *image);
// The copies after the first, freed (the first is the caller's buffer).
void free_fat_copies();

// Takes the chain of an entry (a file up to its size, a directory to its end
// mark) from the first copy in which it is intact, or, when it is intact in
// none, from the one in which it runs furthest: run_state.fat_buffer,
// chain_copy and chain_copies_differ say which. use_first_fat_copy goes back
// to the first copy.
void choose_fat_copy(const DirEntry &entry);
void use_first_fat_copy();
// Whether a cluster lies inside the volume's data area (the 16-bit total
// sectors allowing), as well as in the loaded FAT.
// Inline, with its bound worked out once at mount (volume_cluster_end):
// every cluster of every chain the claims follow asks.
inline bool cluster_in_volume(std::uint32_t cluster) {
    return cluster < run_state.boot.volume_cluster_end;
}
// One past the last cluster inside the volume, as cluster_in_volume takes it.
std::uint32_t volume_cluster_end(const BootParams &boot);

// The line naming the copy an entry's chain was taken from, when the copies
// disagree about it; nothing otherwise.
void warn_chain_copy(const char *display_name);
// A listing's one line saying that the copies differ.
void note_fat_copies_differ();
