// The run record: the one RunState every module of the run shares, what it
// is sized by, and its cluster sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/records.h"
#include "platform/platform.h"
#include "text/text.h"

enum RunMode : std::int16_t {
    MODE_LIST = 0,
    MODE_LIST_PATHS = 1,
    MODE_LIST_WIDE = 2,
    MODE_EXTRACT = 3,
    MODE_EXTRACT_TREE = 4,
};

// A path as the host has it: the image path, the output directory, an
// output file; as long as any host's paths, with room for a drive prefix
// "X:" that the host drops, and a NUL.
inline constexpr std::size_t HOST_PATH_TEXT_SIZE = PATH_TEXT_CAPACITY + 2 + 1;
inline constexpr std::size_t TRANSFER_BUFFER_SIZE = 2000;
inline constexpr std::size_t WALK_PATH_SIZE = 256;
inline constexpr std::uint32_t FAT12_CLUSTERS = 4096;
inline constexpr std::uint32_t OUT_BUFFER_SIZE = 65535;

// The one output writer: bytes held for the file open through out_open.
struct OutBuffer {
    std::uint8_t *buffer; // OUT_BUFFER_SIZE bytes while a file is open, else null
    std::uint16_t fill;   // bytes held at the start of buffer
};

// Everything the run shares, all zero at start.
struct RunState {
    RunMode run_mode;
    std::int16_t show_geometry;
    // Where extracted files go: the destination's directory as the user
    // typed it (its first output_dir_typed bytes), then in tree extraction
    // the image's directory names, each with its separator.
    char output_dir[HOST_PATH_TEXT_SIZE];
    std::size_t output_dir_typed;
    // The deepest output directory this run found on the host or created,
    // without its trailing separator (its first known_output_dir_typed bytes
    // typed). It and every directory above it are taken as there from then
    // on: the host is asked again only when the output directory moves
    // somewhere else.
    char known_output_dir[HOST_PATH_TEXT_SIZE];
    std::size_t known_output_dir_typed;
    // Tree extraction: output_dir was found missing as the walk entered it,
    // and nothing has been asked or made since.
    bool output_dir_missing;
    std::uint32_t entry_counter; // 32 bits: a hostile image can hold more than 32767 entries
    std::int16_t dir_depth;
    BootParams boot;
    std::uint8_t *fat_buffer;
    std::uint8_t *transfer_buffer;
    OutBuffer out;
    // Clusters already walked as a directory: ends loops and cross-links.
    std::uint8_t dir_clusters_seen[FAT12_CLUSTERS / 8];
    // Clusters already copied into a file in this run: ends loops, and
    // keeps cross-linked files from copying the same data again and again.
    std::uint8_t file_clusters_copied[FAT12_CLUSTERS / 8];
    // What an extraction could not do, for its summary: files left
    // incomplete or not written, directories whose entries were lost.
    std::uint32_t damaged_files;
    std::uint32_t damaged_dirs;
    // Files that matched the pattern.
    std::uint32_t matched_files;
    // The image directory being walked, for warnings ("\SUB\DEEP").
    char walk_path[WALK_PATH_SIZE];
    std::uint16_t walk_path_hidden; // levels that did not fit walk_path
    // Long names (/n): the slots met since the directory's last 8.3 entry,
    // and the long name of the entry being handled (length 0: none).
    std::int16_t show_long_names;
    bool met_long_name_slots; // for the hint that /n would show them
    LongNameSlots slots;
    LongName long_name;
};

extern RunState run_state;

inline bool is_extract_mode() {
    return run_state.run_mode == MODE_EXTRACT || run_state.run_mode == MODE_EXTRACT_TREE;
}

// The cluster sets of RunState: one bit per 12-bit cluster number.
inline bool cluster_seen(const std::uint8_t *set, std::uint16_t cluster) {
    return (set[cluster / 8 % (FAT12_CLUSTERS / 8)] >> (cluster % 8)) & 1u;
}
inline void mark_cluster(std::uint8_t *set, std::uint16_t cluster) {
    set[cluster / 8 % (FAT12_CLUSTERS / 8)] |= static_cast<std::uint8_t>(1u << (cluster % 8));
}
