// The run record: the one RunState every module of the run shares, what it
// is sized by, and its sets of clusters already used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "records/records.h"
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
inline constexpr std::uint32_t OUT_BUFFER_SIZE = 65535;
// FAT copies read and kept: every copy a volume can name (the count is a
// byte), as many of them as FAT_COPIES_BYTES hold; the rest are passed over.
inline constexpr unsigned FAT_COPIES_MAX = 255;
inline constexpr std::uint32_t FAT_COPIES_BYTES = 2u << 20;
// Clusters of the volume, one bit each. Sector positions are exact, so no
// two cluster numbers name the same bytes and a cluster's number is its
// place. The bits lie in leaves of CLUSTER_LEAF_BITS clusters, each
// allocated when one of its clusters is first marked: a set costs what the
// run touches, plus one pointer per leaf of the volume, however many
// clusters the volume claims.
inline constexpr std::uint32_t CLUSTER_LEAF_SHIFT = 15;
inline constexpr std::uint32_t CLUSTER_LEAF_BITS = 1u << CLUSTER_LEAF_SHIFT;
struct ClusterSet {
    std::uint8_t **leaves; // leaf_count pointers, null until the volume is mounted
    std::uint32_t leaf_count;
};
inline bool cluster_in_set(const ClusterSet &set, std::uint32_t cluster) {
    const std::uint32_t leaf = cluster >> CLUSTER_LEAF_SHIFT;
    if (leaf >= set.leaf_count || set.leaves[leaf] == nullptr) {
        return false;
    }
    const std::uint32_t bit = cluster & (CLUSTER_LEAF_BITS - 1);
    return (set.leaves[leaf][bit / 8] >> (bit % 8)) & 1u;
}

// The FAT32 FAT is read in blocks as chains need them, FAT32_CACHE_SLOTS of
// them held, each where its number modulo the slot count puts it: a chain
// laid out in order reads each block once.
inline constexpr std::uint32_t FAT32_BLOCK_SIZE = 4096;
inline constexpr std::uint32_t FAT32_CACHE_SLOTS = 32;
// FAT32 copies given a cache of their own: the count is a byte, but a volume
// names two; the copies past this many are passed over.
inline constexpr unsigned FAT32_COPIES_MAX = 4;
struct Fat32Cache {
    std::uint8_t *bytes;                    // FAT32_CACHE_SLOTS blocks; null unless FAT32
    std::uint32_t block[FAT32_CACHE_SLOTS]; // the block each slot holds, plus 1 (0: none)
    std::uint64_t position;                 // the copy's first byte in the image
    std::uint64_t size;                     // bytes of it that hold entries read
};

struct MediaStream;

// The one output writer: bytes held for the file open through out_open.
struct OutBuffer {
    std::uint8_t *buffer; // OUT_BUFFER_SIZE bytes while a file is open, else null
    std::uint16_t fill;   // bytes held at the start of buffer
};

// The files an extraction wrote, by the host's identity of each, with the
// image path of the entry that wrote it: a later entry that would replace
// one of them is told. An open-addressed table (capacity a power of two, at
// most half full) and the paths one after another, both grown as needed.
struct WrittenSlot {
    HostFileId id;
    std::uint32_t path_at; // 1 + offset of the entry's path in `paths`; 0: empty
};
struct WrittenFiles {
    WrittenSlot *slots;
    std::uint32_t capacity;
    std::uint32_t count;
    char *paths;
    std::uint32_t paths_size;
    std::uint32_t paths_used;
};

// Reports on standard output in place of the listing: DFXML, JSON lines, or
// a digest manifest in the form sha256sum writes.
enum ReportKind : std::uint8_t {
    REPORT_NONE = 0,
    REPORT_DFXML,
    REPORT_JSON,
    REPORT_MANIFEST,
};
// A path in a report, UTF-8 with "/" between its names, and the bytes held
// for standard output. Levels whose names no longer fit are counted instead.
inline constexpr std::size_t REPORT_PATH_SIZE = 8192;
inline constexpr std::size_t REPORT_OUT_SIZE = 65536;
struct Report {
    ReportKind kind;
    char path[REPORT_PATH_SIZE]; // the directory being walked, "" at the root
    std::size_t path_length;
    std::uint32_t path_hidden;
    // The manifest: the image's part of the path the extraction would write
    // into (names as the output tree has them, each with its "\"), and how
    // many levels up a directory lies that the extraction would not enter.
    char output_path[HOST_PATH_TEXT_SIZE];
    std::uint32_t skipped_levels;
    char *out; // REPORT_OUT_SIZE bytes once the report has begun
    std::size_t out_fill;
    std::uint32_t objects; // fileobjects written, for their ids
    // Directory clusters already read into a directory's digests: no byte
    // is digested as a directory twice, however its chains cross.
    ClusterSet dir_clusters_digested;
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
    bool layout_inferred; // no BPB: boot holds a standard format's layout
    // FAT12 and FAT16: the FAT whose chain is being followed, its first
    // fat_size bytes: one of fat_copies, the first unless a chain is intact
    // only in another.
    std::uint8_t *fat_buffer;
    std::uint32_t fat_size;
    // FAT32: the blocks read of the active FAT, and the image they are read
    // from.
    // FAT32: one cache per copy read. With mirroring on, cache k is copy k
    // and every one counts (fat_copy_count); with one active FAT, cache 0
    // is the active copy and the others only stand in for its unreadable
    // sectors.
    Fat32Cache fat32[FAT32_COPIES_MAX];
    std::uint8_t fat32_caches;
    MediaStream *fat_image;
    // Every FAT copy read, the first first; the count read; whether any two
    // of them differ once each sector none could read was taken from another.
    std::uint8_t *fat_copies[FAT_COPIES_MAX];
    std::uint8_t fat_copy_count;
    bool fat_copies_differ;
    // The copy the entry being handled has its chain taken from, and whether
    // the copies disagree about that chain.
    std::uint8_t chain_copy;
    bool chain_copies_differ;
    // The clusters every chain claims, gathered before the walk (claims.h):
    // per cluster of the FAT a byte of marks and the last chain's number;
    // null when not gathered. The steps left before the record gives up.
    std::uint8_t *claim_marks;
    std::uint32_t *claim_ids;
    std::uint32_t claim_clusters;
    std::uint32_t claim_next_id;
    std::uint32_t claim_steps_left;
    // The light check before it (claims.h): two bits per cluster, its
    // successor bit and its start bit; null when not made.
    std::uint8_t *claim_light_bits;
    std::uint32_t claim_light_clusters;
    // The pre-pass is the light one (only the starts taken), and it found
    // two chains that meet.
    bool claim_light_pass;
    bool claim_light_met;
    std::uint8_t *transfer_buffer;
    OutBuffer out;
    // Clusters already walked as a directory (a FAT32 root's too): ends
    // loops and cross-links, so no byte of the image is walked twice.
    ClusterSet dir_clusters_walked;
    // Clusters already copied into a file in this run: ends loops, and keeps
    // cross-linked files from copying the same bytes again and again.
    ClusterSet file_clusters_copied;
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
    // --deleted: the deleted slots met since the last entry of another kind.
    LongNameSlots deleted_slots;
    LongName long_name;

    // What the long options of the command line set (the table in
    // src/cli/command_line.cpp): flags, and values as typed, which are
    // argv's own text and live as long as the process.
    bool banner_shown; // the first line of the run is out
    bool answer_yes;   // --yes, /y: every create-directory question is a yes
    bool fill_holes;   // --fill, /z: an unreadable sector of a file is written as zeros
    bool show_deleted; // --deleted, /u: deleted entries listed, and recovered where they can be
    // The entry being handled is a deleted one (or one past its directory's
    // end mark): its row is marked, its name has the lost first byte escaped.
    bool entry_lost;
    // The next directory walked is a deleted one: its first cluster only,
    // its chain being gone from the FAT.
    bool walk_one_cluster;
    const char *from_dir; // --from=DIR: the image directory to start at; null without
    bool to_stdout;       // --stdout: the one matched file's bytes to standard output
    WrittenFiles written;
    // --stdout: the one matching entry, found by the walk and copied after
    // it (two would be an error, found only once the walk is over), with the
    // image directory it lies in.
    DirEntry stdout_entry;
    char stdout_walk_path[WALK_PATH_SIZE];
    std::uint16_t stdout_walk_path_hidden;
    // --dfxml, --json, --manifest: the report in the listing's place (one).
    bool report_dfxml;
    bool report_json;
    bool report_manifest;
    // Reports: the copy of a file feeds the host's digests too, and whether
    // the host failed to compute them.
    Report report;
    bool digest_copies;
    bool digests_failed;
};

extern RunState run_state;

// The output directory as the host takes it.
inline HostPath output_dir_path() {
    return HostPath{run_state.output_dir, run_state.output_dir_typed};
}
// A path that begins with the whole output directory (a file below it): its
// typed part is the output directory's.
inline HostPath path_below_output_dir(const char *text) {
    return HostPath{text, run_state.output_dir_typed};
}

inline bool is_extract_mode() {
    return run_state.run_mode == MODE_EXTRACT || run_state.run_mode == MODE_EXTRACT_TREE;
}
