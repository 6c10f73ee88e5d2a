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
bool walk_subdir(char (&pattern)[PATH_TEXT_SIZE], std::uint16_t first_cluster, MediaStream *image);
void handle_entry(char (&pattern)[PATH_TEXT_SIZE], DirEntry &entry, MediaStream *image);
