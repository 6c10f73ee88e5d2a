// The command line and the run: the one RunState, DOS path splitting and
// merging, the Shift-JIS byte classes, bounded text copies, and voxen_main.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "extract/extract.h"
#include "image/image.h"
#include "platform/platform.h"

enum RunMode : std::int16_t {
    MODE_LIST = 0,
    MODE_LIST_PATHS = 1,
    MODE_LIST_WIDE = 2,
    MODE_EXTRACT = 3,
    MODE_EXTRACT_TREE = 4,
};

inline constexpr std::size_t PATH_TEXT_SIZE = 100; // 99 bytes and a NUL
inline constexpr std::size_t TRANSFER_BUFFER_SIZE = 2000;
inline constexpr std::size_t WALK_PATH_SIZE = 256;
inline constexpr std::uint32_t FAT12_CLUSTERS = 4096;

// Everything the run shares, all zero at start.
struct RunState {
    RunMode run_mode;
    std::int16_t show_geometry;
    char output_dir[PATH_TEXT_SIZE];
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
    // The image directory being walked, for warnings ("\SUB\DEEP").
    char walk_path[WALK_PATH_SIZE];
    std::uint16_t walk_path_hidden; // levels that did not fit walk_path
};

extern RunState run_state;

// The cluster sets of RunState: one bit per 12-bit cluster number.
inline bool cluster_seen(const std::uint8_t *set, std::uint16_t cluster) {
    return (set[cluster / 8 % (FAT12_CLUSTERS / 8)] >> (cluster % 8)) & 1u;
}
inline void mark_cluster(std::uint8_t *set, std::uint16_t cluster) {
    set[cluster / 8 % (FAT12_CLUSTERS / 8)] |= static_cast<std::uint8_t>(1u << (cluster % 8));
}

// Copies text into a fixed buffer; false (and an empty buffer) when it does
// not fit: a path is never silently cut.
template <std::size_t N> bool copy_text(char (&dst)[N], const char *src) {
    std::size_t length = std::strlen(src);
    if (length >= N) {
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, src, length + 1);
    return true;
}
// Appends text; false (buffer unchanged) when the result would not fit.
template <std::size_t N> bool append_text(char (&dst)[N], const char *src) {
    std::size_t have = std::strlen(dst);
    std::size_t length = std::strlen(src);
    if (have + length >= N) {
        return false;
    }
    std::memcpy(dst + have, src, length + 1);
    return true;
}

// Shift-JIS byte classes: 0 single byte, 1 first byte, 2 second byte, -1
// neither (or at or past the end of the text).
std::int16_t sjis_byte_type(const char *text, int position);
bool is_sjis_first_byte(unsigned char byte);
bool is_sjis_second_byte(unsigned char byte);

inline constexpr std::size_t DRIVE_SIZE = 3;
inline constexpr std::size_t DIRECTORY_SIZE = 66;
inline constexpr std::size_t NAME_SIZE = 9;
inline constexpr std::size_t EXTENSION_SIZE = 5;
inline constexpr std::size_t PATH_EXAMINED = 80;

// Splits a DOS path into drive (2), directory (65), name (8) and extension
// (4, with its dot). directory_cut, when given, tells whether the directory
// was longer than its 65 bytes or the path longer than the 80 examined.
void split_path(const char *path, char *drive, char *directory, char *name, char *extension,
                bool *cut = nullptr);
// Joins the four components; path holds at least 81 bytes.
void merge_path(char *path, const char *drive, const char *directory, const char *name,
                const char *extension);

[[noreturn]] void print_usage();
void set_command(char letter);
void set_option(const char *argument);
void add_default_extension(char *path);
void split_destination(char *destination);

// The whole run; returns the exit status of a complete run (0).
int voxen_main(int argc, char **argv);
