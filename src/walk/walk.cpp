// The directory walk: the root's fixed run of entries, then every
// subdirectory's cluster chain, depth first in directory order. No directory
// is held in memory; the FAT is the only part of the image that is.
#include <cstring>

#include "extract/extract.h"
#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/chain.h"
#include "image/fat_copies.h"
#include "image/image.h"
#include "names/long_name.h"
#include "names/names.h"
// So do the reports, which take the listing's place.
#include "report/report.h"
#include "run/run_state.h"
#include "walk/walk.h"

namespace {

// One line naming the directory whose walk was cut short, so that a damaged
// image never looks complete. It stands on a line of its own, also in the
// middle of a wide listing.
void warn_directory(const char *message, std::uint32_t cluster) {
    // Static: kept off the stack of a walk thousands of levels deep.
    static char shown[sizeof run_state.walk_path];
    con_begin_line();
    con_text(message);
    con_printf("[ %s%s ] cluster = %04lX\n",
               run_state.walk_path[0] == '\0' && run_state.dir_depth == 0
                   ? "\\"
                   : con_shown(run_state.walk_path, shown, sizeof shown),
               run_state.walk_path_hidden ? "\\..." : "", static_cast<unsigned long>(cluster));
}

// A directory whose entries came from a sector the container stored with an
// error status: read as stored, and said so after them (the root as "\").
void warn_sector_error(std::uint32_t cluster) {
    // Static: kept off the stack of a walk thousands of levels deep.
    static char shown[sizeof run_state.walk_path];
    con_begin_line();
    con_text(MSG_WARN_DIR_SECTOR_ERROR);
    con_printf("[ %s%s ] cluster = %04lX\n",
               run_state.walk_path[0] == '\0' ? "\\"
                                              : con_shown(run_state.walk_path, shown, sizeof shown),
               run_state.walk_path_hidden ? "\\..." : "", static_cast<unsigned long>(cluster));
}

// True when the entry just read came from a sector the container stored
// with an error status (the count stood at damaged_before before the read).
bool entry_read_damaged(std::uint32_t damaged_before, MediaStream *image) {
    return media_damaged_reads(image) != damaged_before;
}

// Walks the directory of an entry; false when damage cut its walk short.
bool walk_directory(char (&pattern)[PATH_TEXT_SIZE], DirEntry &entry, const char *display_name,
                    MediaStream *image) {
    // Cut back to the saved length: a name may hold a 0x5C second byte, so
    // the last "\" byte need not be the separator that was added.
    std::size_t saved = std::strlen(run_state.walk_path);
    bool pushed = push_walk_path(display_name);
    bool whole = walk_subdir(pattern, entry_cluster(entry), image);
    if (pushed) {
        run_state.walk_path[saved] = '\0';
    } else {
        --run_state.walk_path_hidden;
    }
    if (!whole && is_extract_mode()) {
        ++run_state.damaged_dirs;
    }
    return whole;
}

enum ClusterWalk { CLUSTER_FULL, CLUSTER_END, CLUSTER_UNREADABLE };

// Directory sectors that could not be read, one line for each run of them:
// the directory's other sectors are still walked.
struct LostSectors {
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t count; // sectors in the open run; 0 while none is open
};

void flush_lost_sectors(LostSectors &lost) {
    if (lost.count == 0) {
        return;
    }
    con_begin_line();
    con_text(MSG_WARN_DIR_SECTOR_UNREADABLE);
    con_printf("[ %s%s ] ", run_state.walk_path[0] == '\0' ? "\\" : run_state.walk_path,
               run_state.walk_path_hidden ? "\\..." : "");
    if (lost.first == lost.last) {
        con_printf("sector = %lu\n", static_cast<unsigned long>(lost.first));
    } else {
        con_printf("sectors = %lu-%lu\n", static_cast<unsigned long>(lost.first),
                   static_cast<unsigned long>(lost.last));
    }
    lost.count = 0;
}

// On sectors shorter than an entry, the skip past a lost sector passes over
// the next one unread: it belongs to the same run, or a hostile volume of
// tiny sectors gets one line per sector.
void note_lost_sector(LostSectors &lost, std::uint32_t sector) {
    const std::uint32_t unread = (DIR_ENTRY_SIZE - 1) / run_state.boot.bytes_per_sector;
    if (lost.count != 0 && sector > lost.last && sector - lost.last <= 1 + unread) {
        lost.last = sector;
        ++lost.count;
        return;
    }
    flush_lost_sectors(lost);
    lost = LostSectors{sector, sector, 1};
}

// After a short read of the entry at `position` (`got` bytes of it came):
// the sector holding the first byte missing, and where the first entry that
// starts past that sector lies, counted from `base`.
struct Skip {
    std::uint32_t sector;
    std::uint32_t next_offset;
};
Skip skip_lost_sector(std::int64_t base, std::uint32_t offset, std::size_t got) {
    const std::uint32_t bps = run_state.boot.bytes_per_sector;
    const std::uint64_t missing = static_cast<std::uint64_t>(base) + offset + got;
    const std::uint64_t sector = missing / bps;
    const std::uint64_t past = (sector + 1) * bps - static_cast<std::uint64_t>(base);
    const std::uint64_t next = (past + DIR_ENTRY_SIZE - 1) / DIR_ENTRY_SIZE * DIR_ENTRY_SIZE;
    return Skip{static_cast<std::uint32_t>(sector),
                next > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(next)};
}

// What a directory holds past its end mark. DOS reads the first 0x00 as
// the end of a directory; a zeroed sector in its middle hides what follows.
// A listing reads on to count the entries there that look live, and with
// --deleted every walk reads on and shows them, and the deleted ones.
struct DirScan {
    bool past_end;
    std::uint32_t found; // entries past the end mark that look like live ones
};

// Slots name only the entry right after them: any other entry, a lost
// sector, the end of a directory closes what is open.
void drop_open_slots() {
    slots_drop(run_state.slots);
    slots_drop(run_state.deleted_slots);
}

bool scans_past_end() {
    return !is_extract_mode() || run_state.show_deleted;
}

// At an entry: true when the directory ends here (its first end mark, and
// nothing past it is read).
bool ends_directory(const DirEntry &entry, DirScan &scan) {
    if (scan.past_end || entry.name[0] != ENTRY_END) {
        return false;
    }
    drop_open_slots();
    scan.past_end = true;
    return !scans_past_end();
}

// Fields a live entry could hold: a name of printable bytes that DOS allows,
// no unknown attribute bits, and a start cluster that a file of its size
// could have.
bool looks_like_live_entry(const DirEntry &e) {
    static const char forbidden[] = "\"*+,./:;<=>?[\\]|";
    if (e.name[0] == ENTRY_END || e.name[0] == ENTRY_DELETED || e.name[0] == ' ' ||
        e.name[0] == ENTRY_DOT || (e.attr & 0xC0) != 0 || e.attr == ATTR_LONG_NAME) {
        return false;
    }
    for (std::size_t i = 0; i < sizeof e.name + sizeof e.ext; ++i) {
        const std::uint8_t c = i < sizeof e.name ? e.name[i] : e.ext[i - sizeof e.name];
        if ((c < 0x20 && !(i == 0 && c == ENTRY_E5_ESCAPE)) || c == 0x7F ||
            (c < 0x80 && std::strchr(forbidden, c) != nullptr)) {
            return false;
        }
    }
    const std::uint32_t start = entry_cluster(e);
    if (e.attr & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL)) {
        return (e.attr & ATTR_VOLUME_LABEL) || is_data_cluster(start);
    }
    return entry_file_size(e) == 0 ? start == 0
                                   : is_data_cluster(start) && cluster_in_volume(start);
}

void warn_past_end(const DirScan &scan) {
    if (is_extract_mode() || scan.found == 0) {
        return;
    }
    con_begin_line();
    con_text(MSG_WARN_PAST_END_MARK);
    con_printf("[ %s%s ] count = %lu\n",
               run_state.walk_path[0] == '\0' ? "\\" : run_state.walk_path,
               run_state.walk_path_hidden ? "\\..." : "", static_cast<unsigned long>(scan.found));
}

void handle_lost_entry(char (&pattern)[PATH_TEXT_SIZE], DirEntry &entry, MediaStream *image);

// One entry read from a directory, after its end mark or not.
void take_dir_entry(char (&pattern)[PATH_TEXT_SIZE], DirEntry &entry, DirScan &scan,
                    MediaStream *image) {
    if (entry.name[0] != ENTRY_DELETED || !run_state.show_deleted) {
        // Deleted slots name only a deleted entry right after them.
        slots_drop(run_state.deleted_slots);
    }
    if (scan.past_end && entry.name[0] == ENTRY_END) {
        return;
    }
    if (scan.past_end) {
        const bool live = looks_like_live_entry(entry);
        scan.found += live ? 1u : 0u;
        if (run_state.show_deleted && (live || entry.name[0] == ENTRY_DELETED)) {
            handle_lost_entry(pattern, entry, image);
        }
        return;
    }
    if (entry.name[0] == ENTRY_DELETED && run_state.show_deleted) {
        handle_lost_entry(pattern, entry, image);
        return;
    }
    handle_entry(pattern, entry, image);
}

struct ClusterResult {
    ClusterWalk walked;
    bool lost_some; // some of its sectors could not be read
};

// Handles the entries of one directory cluster. On a volume whose clusters
// hold no bytes a directory has no entries: it ends at its first cluster.
// A sector that cannot be read is named and passed over; a cluster none of
// whose bytes can be read is CLUSTER_UNREADABLE, named by its caller.
ClusterResult walk_cluster(char (&pattern)[PATH_TEXT_SIZE], std::uint32_t cluster, DirScan &scan,
                           MediaStream *image) {
    const std::uint32_t cluster_bytes =
        static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
        run_state.boot.bytes_per_sector;
    if (cluster_bytes == 0) {
        return ClusterResult{CLUSTER_END, false};
    }
    const auto base = static_cast<std::int64_t>(cluster_position(cluster));
    seek_or_die(image, base);
    bool sector_error = false;
    bool read_any = false;
    LostSectors lost{};
    ClusterResult result{CLUSTER_FULL, false};
    for (std::uint32_t offset = 0; offset < cluster_bytes; offset += DIR_ENTRY_SIZE) {
        DirEntry entry;
        std::uint32_t damaged_before = media_damaged_reads(image);
        std::size_t got = read_item_bytes(&entry, sizeof entry, image);
        if (got != sizeof entry) {
            Skip skip = skip_lost_sector(base, offset, got);
            note_lost_sector(lost, skip.sector);
            result.lost_some = true;
            if (skip.next_offset >= cluster_bytes) {
                break;
            }
            offset = skip.next_offset - DIR_ENTRY_SIZE;
            seek_or_die(image, base + skip.next_offset);
            continue;
        }
        read_any = true;
        flush_lost_sectors(lost);
        sector_error = sector_error || entry_read_damaged(damaged_before, image);
        if (ends_directory(entry, scan)) {
            result.walked = CLUSTER_END;
            break;
        }
        take_dir_entry(pattern, entry, scan, image);
    }
    if (result.lost_some && !read_any) {
        // Nothing of it came: one line for the cluster, as its caller says.
        lost.count = 0;
        result.walked = CLUSTER_UNREADABLE;
    }
    flush_lost_sectors(lost);
    if (sector_error) {
        warn_sector_error(cluster);
    }
    return result;
}

// A listing shows a damaged file as an extraction would meet it.
void check_listed_file(const DirEntry &entry, const char *display_name) {
    if (is_extract_mode() || (entry.attr & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL))) {
        return;
    }
    ChainCursor chain;
    ChainDamage damage = check_file_chain(entry, chain);
    if (damage != CHAIN_INTACT) {
        warn_file(damage, display_name, chain, entry_file_size(entry));
    }
}

} // namespace

void walk_root(char (&pattern)[PATH_TEXT_SIZE], MediaStream *image) {
    if (run_state.boot.fat_bits == 32) {
        // A chain like any directory's, from the boot sector's root cluster;
        // the walk counts it as the top level.
        --run_state.dir_depth;
        bool whole = walk_subdir(pattern, run_state.boot.root_cluster, image);
        ++run_state.dir_depth;
        if (!whole && is_extract_mode()) {
            ++run_state.damaged_dirs;
        }
        return;
    }
    // FAT12 and FAT16: the fixed run of entries after the FATs. With exact
    // sector positions no cluster lies on it.
    const auto base = static_cast<std::int64_t>(fat_copy_position(run_state.boot.fat_count));
    seek_or_die(image, base);
    bool sector_error = false;
    LostSectors lost{};
    bool lost_some = false;
    DirScan scan{};
    const std::uint32_t root_entries = root_entries_walked();
    for (std::uint32_t i = 0; i < root_entries; ++i) {
        DirEntry entry;
        std::uint32_t damaged_before = media_damaged_reads(image);
        std::size_t got = read_item_bytes(&entry, sizeof entry, image);
        if (got != sizeof entry) {
            // The rest of that sector is lost; the root goes on after it.
            Skip skip = skip_lost_sector(base, i * DIR_ENTRY_SIZE, got);
            note_lost_sector(lost, skip.sector);
            lost_some = true;
            drop_open_slots();
            i = skip.next_offset / DIR_ENTRY_SIZE - 1;
            if (i + 1 < root_entries) {
                seek_or_die(image, base + skip.next_offset);
            }
            continue;
        }
        flush_lost_sectors(lost);
        sector_error = sector_error || entry_read_damaged(damaged_before, image);
        if (ends_directory(entry, scan)) {
            break;
        }
        take_dir_entry(pattern, entry, scan, image);
    }
    flush_lost_sectors(lost);
    if (lost_some && is_extract_mode()) {
        ++run_state.damaged_dirs;
    }
    // Slots at the end of a directory name nothing.
    drop_open_slots();
    if (sector_error) {
        warn_sector_error(0);
    }
    warn_past_end(scan);
}

bool walk_subdir(char (&pattern)[PATH_TEXT_SIZE], std::uint32_t first_cluster, MediaStream *image) {
    std::int64_t saved = media_tell(image);
    ++run_state.dir_depth;
    bool whole = true;
    // The copy chosen for this directory's chain; the entries inside choose
    // their own.
    const FatView fat = loaded_fat();
    // A deleted directory: its first cluster, all that is known of it.
    const bool one_cluster = run_state.walk_one_cluster;
    run_state.walk_one_cluster = false;
    DirScan scan{};
    const std::uint32_t end_first = fat_end_first();
    std::uint32_t cluster = first_cluster;
    for (bool first = true;; first = false) {
        if (!first && one_cluster) {
            break;
        }
        // Past the end mark the directory is whole whatever its chain does.
        if (!first && scan.past_end &&
            (!is_data_cluster(fat, cluster) ||
             cluster_in_set(run_state.dir_clusters_walked, cluster))) {
            break;
        }
        // An end marker after at least one cluster is a directory whose
        // clusters are all full; anything else that is no data cluster, and
        // any cluster walked before (a loop, a cross-link, a directory inside
        // itself or inside a FAT32 root), is damage. Only the broken chain
        // loses entries: a loop comes back to entries already walked.
        if (!first && cluster >= end_first) {
            break;
        }
        if (!is_data_cluster(fat, cluster)) {
            warn_directory(MSG_WARN_DIR_BROKEN, cluster);
            whole = false;
            break;
        }
        if (cluster_in_set(run_state.dir_clusters_walked, cluster)) {
            warn_directory(MSG_WARN_DIR_LOOP, cluster);
            break;
        }
        mark_cluster(run_state.dir_clusters_walked, cluster);
        ClusterResult walked = walk_cluster(pattern, cluster, scan, image);
        if (walked.walked == CLUSTER_UNREADABLE) {
            // Its entries are lost; the chain, held in the FAT, goes on.
            warn_directory(MSG_WARN_DIR_UNREADABLE, cluster);
        }
        whole = whole && !walked.lost_some;
        if (walked.walked == CLUSTER_END) {
            break;
        }
        cluster = fat_next(fat, cluster);
    }
    drop_open_slots();
    warn_past_end(scan);
    seek_or_die(image, saved);
    --run_state.dir_depth;
    return whole;
}

namespace {

// With /n: slots are gathered instead of handled, and an 8.3 entry takes
// the set in front of it as its long name when the set names it. False for
// an entry that is done with here.
bool take_long_name(const DirEntry &entry) {
    run_state.long_name.length = 0;
    // A report names long names in a field of their own also without /n.
    const bool gather = run_state.show_long_names || run_state.report.kind != REPORT_NONE;
    if (is_long_name_slot(entry)) {
        run_state.met_long_name_slots = true;
        if (gather) {
            slots_add(run_state.slots, entry);
            return false;
        }
    }
    if (!gather) {
        return true;
    }
    if ((entry.attr & ATTR_VOLUME_LABEL) && !(entry.attr & ATTR_DIRECTORY)) {
        slots_drop(run_state.slots);
    } else {
        slots_take_name(run_state.slots, entry, run_state.long_name);
    }
    return true;
}

} // namespace

void handle_entry(char (&pattern)[PATH_TEXT_SIZE], DirEntry &entry, MediaStream *image) {
    if (entry.name[0] == ENTRY_DELETED || entry.name[0] == ENTRY_DOT) {
        slots_drop(run_state.slots);
        return;
    }
    // The checksum covers the name as stored, a 0x05 first byte included.
    if (!take_long_name(entry)) {
        return;
    }
    if (entry.name[0] == ENTRY_E5_ESCAPE) {
        entry.name[0] = ENTRY_DELETED;
    }
    char display_name[80];
    format_entry_name(entry, display_name);
    std::uint32_t number = run_state.entry_counter++;
    const bool reporting = run_state.report.kind != REPORT_NONE;
    if (!reporting) {
        print_entry(entry, display_name, number);
    }
    choose_fat_copy(entry);
    // A file's line comes with its copy's; a directory's before its walk.
    if (!is_extract_mode() || (entry.attr & ATTR_DIRECTORY)) {
        warn_chain_copy(display_name);
    }
    if (reporting) {
        report_entry(entry, display_name, image);
    } else {
        check_listed_file(entry, display_name);
    }
    if (is_extract_mode()) {
        extract_step(pattern, entry, display_name, image);
    }
    if (!(entry.attr & ATTR_DIRECTORY)) {
        use_first_fat_copy();
        return;
    }
    if (run_state.run_mode == MODE_EXTRACT_TREE) {
        // With /n the name's buffers stay out of the frame every level keeps.
        bool existed = false;
        if (run_state.show_long_names) {
            if (!enter_output_dir_named(entry, existed)) {
                return;
            }
        } else {
            if (!enter_output_dir_escaped(display_name, existed)) {
                return;
            }
        }
        bool whole = walk_directory(pattern, entry, display_name, image);
        leave_output_dir(entry, !existed && whole);
    } else if (reporting) {
        ReportLevel level = report_enter_dir(entry, display_name);
        walk_directory(pattern, entry, display_name, image);
        report_leave_dir(level);
    } else {
        walk_directory(pattern, entry, display_name, image);
    }
}

namespace {

// A deleted entry's name: its lost first byte as "=E5", the rest in its
// escaped form; an entry found past an end mark keeps its whole name,
// escaped where it must be.
void lost_display_name(const DirEntry &entry, char (&name)[80]) {
    char shown[80];
    format_entry_name(entry, shown);
    if (entry.name[0] != ENTRY_DELETED) {
        if (shown[0] == static_cast<char>(ENTRY_E5_ESCAPE)) {
            shown[0] = static_cast<char>(ENTRY_DELETED);
        }
        std::strcpy(name, shown);
        escape_output_name(name, sizeof name);
        return;
    }
    char rest[80];
    std::strcpy(rest, shown + 1);
    escape_output_name(rest, sizeof rest);
    std::strcpy(name, "=E5");
    std::strcat(name, rest);
}

// A deleted directory is walked when its first cluster is free and still
// starts with a "." entry; one found past an end mark, along its own chain,
// when its first cluster starts so.
bool lost_directory_walkable(const DirEntry &entry, bool deleted, MediaStream *image) {
    const std::uint32_t start = entry_cluster(entry);
    if (!is_data_cluster(start) || (deleted && fat_next(start) != 0) || !cluster_in_volume(start)) {
        return false;
    }
    const std::int64_t saved = media_tell(image);
    seek_or_die(image, static_cast<std::int64_t>(cluster_position(start)));
    DirEntry dot;
    const bool read = read_item_bytes(&dot, sizeof dot, image) == sizeof dot;
    seek_or_die(image, saved);
    return read && dot.name[0] == ENTRY_DOT && dot.name[1] == ' ' && (dot.attr & ATTR_DIRECTORY);
}

// With /n (or a report) a deleted entry takes the deleted slots right in
// front of it as its long name when they name it; false for a slot, which
// is gathered and done with here.
bool take_deleted_long_name(const DirEntry &entry) {
    run_state.long_name.length = 0;
    const bool gather = run_state.show_long_names || run_state.report.kind != REPORT_NONE;
    if (entry.name[0] != ENTRY_DELETED || !gather) {
        slots_drop(run_state.deleted_slots);
        return !is_long_name_slot(entry);
    }
    if (is_long_name_slot(entry)) {
        deleted_slots_add(run_state.deleted_slots, entry);
        return false;
    }
    deleted_slots_take_name(run_state.deleted_slots, entry, run_state.long_name);
    return true;
}

void handle_lost_entry(char (&pattern)[PATH_TEXT_SIZE], DirEntry &entry, MediaStream *image) {
    slots_drop(run_state.slots);
    if (!take_deleted_long_name(entry) || entry.name[0] == ENTRY_DOT) {
        return;
    }
    char display_name[80];
    lost_display_name(entry, display_name);
    run_state.entry_lost = true;
    const bool reporting = run_state.report.kind != REPORT_NONE;
    if (reporting) {
        ++run_state.entry_counter;
        report_entry(entry, display_name, image);
    } else {
        print_entry(entry, display_name, run_state.entry_counter++);
    }
    if (is_extract_mode()) {
        extract_step(pattern, entry, display_name, image);
    }
    run_state.entry_lost = false;
    const bool deleted = entry.name[0] == ENTRY_DELETED;
    if (!(entry.attr & ATTR_DIRECTORY) || (entry.attr & ATTR_VOLUME_LABEL) ||
        !lost_directory_walkable(entry, deleted, image)) {
        return;
    }
    bool existed = false;
    if (run_state.run_mode == MODE_EXTRACT_TREE) {
        // Static: copied by the call, before the walk goes a level down.
        static char output_name[OUTPUT_NAME_SIZE];
        lost_output_name(display_name, "\\", output_name);
        existed = enter_output_dir(output_name);
    }
    run_state.walk_one_cluster = deleted;
    if (reporting) {
        ReportLevel level = report_enter_dir(entry, display_name);
        walk_directory(pattern, entry, display_name, image);
        report_leave_dir(level);
        return;
    }
    bool whole = walk_directory(pattern, entry, display_name, image);
    if (run_state.run_mode == MODE_EXTRACT_TREE) {
        leave_output_dir(entry, !existed && whole);
    }
}

} // namespace

bool push_walk_path(const char *display_name) {
    std::size_t have = std::strlen(run_state.walk_path);
    if (run_state.walk_path_hidden == 0 && have + 1 + std::strlen(display_name) < WALK_PATH_SIZE) {
        run_state.walk_path[have] = '\\';
        std::strcpy(run_state.walk_path + have + 1, display_name);
        return true;
    }
    ++run_state.walk_path_hidden;
    return false;
}
