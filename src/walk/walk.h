// The walk over every directory: the root's entries, then each
// subdirectory's chain, each entry handed to the listing or to extraction.
// It sits above image/ and extract/, so that neither includes it.
#pragma once

#include <cstdint>

#include "media/media.h"
#include "records/records.h"
#include "text/text.h"

// Before the walk: gathers every chain it will follow into the claims
// record, from the image's position (the root), and goes back there.
void precheck_chains(MediaStream *image);
void walk_root(char (&pattern)[PATH_TEXT_SIZE], MediaStream *image);
// False when damage (a broken chain, an unreadable cluster) lost entries.
bool walk_subdir(char (&pattern)[PATH_TEXT_SIZE], std::uint32_t first_cluster, MediaStream *image);
void handle_entry(char (&pattern)[PATH_TEXT_SIZE], DirEntry &entry, MediaStream *image);
// The image directory's path for warnings grows by "\NAME"; false when it
// does not fit (the level is counted, and warnings show "\...").
bool push_walk_path(const char *display_name);
// --from=DIR: the walk starts at that image directory ("/" or "\" between
// 8.3 names, or with /n long names), its entries the listing's first level
// and, in x, written straight into the destination with the tree below
// them. A path that names no directory ends the run (exit 2).
void walk_from(char (&pattern)[PATH_TEXT_SIZE], const char *typed, MediaStream *image);
