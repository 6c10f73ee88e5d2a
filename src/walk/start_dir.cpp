// --from=DIR: the image directory a run starts at, found by its path before
// the walk, without printing or extracting anything on the way.
#include <cstring>

#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/image.h"
#include "names/long_name.h"
#include "names/names.h"
#include "run/run_state.h"
#include "text/text.h"
#include "walk/walk.h"

namespace {

bool is_dir_separator(char c) {
    return c == '/' || c == '\\';
}

char fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names are compared as DOS compares them: single-byte letters in either
// case, a two-byte character (whose second byte may be a letter) exactly.
bool same_name(const char *a, const char *b) {
    for (;;) {
        if (is_sjis_first_byte(static_cast<unsigned char>(*a)) && a[1] != '\0') {
            if (a[0] != b[0] || a[1] != b[1]) {
                return false;
            }
            a += 2;
            b += 2;
            continue;
        }
        if (fold(*a) != fold(*b)) {
            return false;
        }
        if (*a == '\0') {
            return true;
        }
        ++a;
        ++b;
    }
}

// One component of the typed path: as code page 932 text to meet 8.3 names,
// and as typed to meet long names (UTF-8 under a UTF-8 locale).
struct Component {
    char cp932[PATH_TEXT_SIZE];
    const char *typed;
};

// Whether the entry is the subdirectory the component names: its 8.3 name,
// or with /n its long name.
bool names_subdir(const DirEntry &entry, const LongName &long_name, const Component &wanted) {
    if ((entry.attr & ATTR_DIRECTORY) == 0 || (entry.attr & ATTR_VOLUME_LABEL) != 0 ||
        entry.name[0] == ENTRY_DELETED || entry.name[0] == ENTRY_DOT) {
        return false;
    }
    char display_name[80];
    format_entry_name(entry, display_name);
    if (same_name(wanted.cp932, display_name)) {
        return true;
    }
    char utf8[LONG_NAME_UTF8_SIZE];
    return run_state.show_long_names && long_name.length != 0 &&
           long_name_file_utf8(long_name, utf8) && same_name(wanted.typed, utf8);
}

// The entries of one directory, from the image's position, until the wanted
// subdirectory, the end marker, or `count` entries; true when found.
bool scan_entries(std::uint32_t count, const Component &wanted, LongNameSlots &slots,
                  DirEntry &found, MediaStream *image) {
    for (std::uint32_t i = 0; i < count; ++i) {
        DirEntry entry;
        if (read_item_bytes(&entry, sizeof entry, image) != sizeof entry ||
            entry.name[0] == ENTRY_END) {
            return false;
        }
        LongName long_name{};
        if (is_long_name_slot(entry)) {
            slots_add(slots, entry);
            continue;
        }
        if (entry.name[0] == ENTRY_DELETED) {
            slots_drop(slots);
            continue;
        }
        slots_take_name(slots, entry, long_name);
        if (names_subdir(entry, long_name, wanted)) {
            found = entry;
            return true;
        }
    }
    return false;
}

// The subdirectory of the directory at dir_cluster (0: the fixed root of a
// FAT12 or FAT16 volume) that the component names. A chain is followed for
// at most as many clusters as the FAT can name, so a loop ends.
bool find_subdir(std::uint32_t dir_cluster, const Component &wanted, DirEntry &found,
                 MediaStream *image) {
    LongNameSlots slots{};
    if (dir_cluster == 0) {
        seek_or_die(image, static_cast<std::int64_t>(fat_copy_position(run_state.boot.fat_count)));
        return scan_entries(root_entries_walked(), wanted, slots, found, image);
    }
    const std::uint32_t cluster_entries =
        static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
        run_state.boot.bytes_per_sector / DIR_ENTRY_SIZE;
    std::uint32_t cluster = dir_cluster;
    for (std::uint32_t step = 0; step <= run_state.boot.last_cluster && is_data_cluster(cluster);
         ++step) {
        seek_or_die(image, static_cast<std::int64_t>(cluster_position(cluster)));
        if (scan_entries(cluster_entries, wanted, slots, found, image)) {
            return true;
        }
        cluster = fat_next(cluster);
    }
    return false;
}

[[noreturn]] void no_such_dir(const char *typed) {
    fail(EXIT_OPEN, MSG_ERR_FROM_NOT_FOUND, typed_host_path(typed));
}

} // namespace

void walk_from(char (&pattern)[PATH_TEXT_SIZE], const char *typed, MediaStream *image) {
    std::int64_t root_at = media_tell(image);
    // The root: FAT32's chain from its root cluster, else the fixed run.
    const std::uint32_t root = run_state.boot.fat_bits == 32 ? run_state.boot.root_cluster : 0;
    std::uint32_t cluster = root;
    char component_typed[PATH_TEXT_SIZE];
    for (const char *at = typed; *at != '\0';) {
        while (is_dir_separator(*at)) {
            ++at;
        }
        std::size_t length = 0;
        while (at[length] != '\0' && !is_dir_separator(at[length])) {
            length += host_text_is_cp932() &&
                              is_sjis_first_byte(static_cast<unsigned char>(at[length])) &&
                              at[length + 1] != '\0'
                          ? 2
                          : 1;
        }
        if (length == 0) {
            break;
        }
        if (length >= sizeof component_typed) {
            no_such_dir(typed);
        }
        std::memcpy(component_typed, at, length);
        component_typed[length] = '\0';
        at += length;
        if (std::strcmp(component_typed, ".") == 0) {
            continue;
        }
        Component wanted;
        wanted.typed = component_typed;
        // Text without a code page 932 form can still be a long name.
        if (!host_text_to_cp932(component_typed, wanted.cp932, sizeof wanted.cp932)) {
            wanted.cp932[0] = '\0';
        }
        DirEntry found;
        if (std::strcmp(component_typed, "..") == 0 ||
            !find_subdir(cluster, wanted, found, image)) {
            no_such_dir(typed);
        }
        // Warnings name entries by the whole image path.
        char display_name[80];
        format_entry_name(found, display_name);
        push_walk_path(display_name);
        cluster = entry_cluster(found);
    }
    seek_or_die(image, root_at);
    if (cluster == root) {
        walk_root(pattern, image);
        return;
    }
    // The start directory's entries are the listing's first level.
    run_state.dir_depth = -1;
    if (!walk_subdir(pattern, cluster, image) && is_extract_mode()) {
        ++run_state.damaged_dirs;
    }
    run_state.dir_depth = 0;
}
