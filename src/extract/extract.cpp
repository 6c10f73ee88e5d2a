// Copying one file out of the image along its cluster chain, then giving the
// copy the entry's date, time and attributes.
#include <cstdio>
#include <cstring>

#include "extract/extract.h"
#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/chain.h"
#include "image/claims.h"
#include "image/fat_copies.h"
#include "image/image.h"
#include "names/long_name.h"
#include "names/names.h"
#include "run/run_state.h"
#include "text/text.h"

namespace {

// Copies up to `size` bytes from the image's position; the bytes that could
// be read reach the file (and the digests, for a report) even when the read
// comes up short, so a damaged copy holds every byte of its own chain that
// the image gives.
std::uint32_t copy_piece(std::uint32_t size, MediaStream *image, HostStream *output) {
    std::size_t got = read_item_bytes(run_state.transfer_buffer, size, image);
    if (output != nullptr) {
        out_write(run_state.transfer_buffer, static_cast<std::uint32_t>(got), 1, output);
    }
    if (run_state.digest_copies) {
        run_state.digests_failed =
            !host_digests_add(run_state.transfer_buffer, got) || run_state.digests_failed;
    }
    return static_cast<std::uint32_t>(got);
}

// With --fill: the byte ranges of the file written as zeros, the first
// HOLES_NAMED of them kept for the warning.
constexpr std::uint32_t HOLES_NAMED = 8;
struct Holes {
    std::uint32_t first[HOLES_NAMED];
    std::uint32_t last[HOLES_NAMED];
    std::uint32_t count; // every hole, named or not
};

void note_hole(Holes &holes, std::uint32_t first, std::uint32_t length) {
    const std::uint32_t last = first + length - 1;
    if (holes.count != 0 && holes.count <= HOLES_NAMED &&
        holes.last[holes.count - 1] + 1 == first) {
        holes.last[holes.count - 1] = last; // the next sector of the same hole
        return;
    }
    if (holes.count < HOLES_NAMED) {
        holes.first[holes.count] = first;
        holes.last[holes.count] = last;
    }
    ++holes.count;
}

// Writes `length` zero bytes, in pieces of the transfer buffer.
void write_zeros(std::uint32_t length, HostStream *output) {
    std::memset(run_state.transfer_buffer, 0, TRANSFER_BUFFER_SIZE);
    while (length > 0) {
        std::uint32_t piece = length < TRANSFER_BUFFER_SIZE ? length : TRANSFER_BUFFER_SIZE;
        if (output != nullptr) {
            out_write(run_state.transfer_buffer, piece, 1, output);
        }
        if (run_state.digest_copies) {
            run_state.digests_failed =
                !host_digests_add(run_state.transfer_buffer, piece) || run_state.digests_failed;
        }
        length -= piece;
    }
}

// Copies the current cluster's chunk, in pieces of the transfer buffer when
// the cluster is larger; the bytes copied, the whole chunk unless the image
// ends or fails inside it. With `holes` (--fill), a sector the image does not
// give is written as zeros, named in holes from the file's byte `at`, and
// the copy goes on after it: the whole chunk always comes.
std::uint32_t copy_chunk(std::uint32_t chunk, MediaStream *image, HostStream *output,
                         std::uint64_t position, std::uint32_t at, Holes *holes) {
    const std::uint32_t sector_size = run_state.boot.bytes_per_sector;
    std::uint32_t done = 0;
    while (done < chunk) {
        std::uint32_t piece =
            chunk - done < TRANSFER_BUFFER_SIZE ? chunk - done : TRANSFER_BUFFER_SIZE;
        std::uint32_t got = copy_piece(piece, image, output);
        done += got;
        if (got == piece) {
            continue;
        }
        // The rest of the sector holding the first byte missing, when that
        // sector is one of the disk's: a container lacks it. Past the end of
        // the disk (a raw image cut short) there is nothing to fill.
        const std::uint64_t here = static_cast<std::uint64_t>(position) + done;
        const std::uint64_t disk_end =
            static_cast<std::uint64_t>(media_sector_size(image)) * media_sector_count(image);
        if (holes == nullptr || here >= disk_end) {
            break;
        }
        const std::uint64_t sector_end = (here / sector_size + 1) * sector_size;
        const auto gap = static_cast<std::uint32_t>(
            sector_end - here < chunk - done ? sector_end - here : chunk - done);
        write_zeros(gap, output);
        note_hole(*holes, at + done, gap);
        done += gap;
        if (done < chunk) {
            seek_or_die(image, static_cast<std::int64_t>(position) + done);
        }
    }
    return done;
}

// Copies the file's chain up to its size; CHAIN_INTACT when all of it came.
// error_cluster becomes the first cluster whose bytes the container stored
// with an error status.
ChainDamage copy_chain_bytes(const DirEntry &entry, MediaStream *image, HostStream *output,
                             ChainCursor &c, std::uint32_t &error_cluster, Holes *holes) {
    c = chain_start(entry);
    if (c.remaining != 0 && c.cluster_size == 0) {
        // A volume whose clusters hold no bytes: no file on it can be read.
        if (output != nullptr) {
            out_flush(output);
        }
        read_failed(0, 0);
    }
    // Clusters it must leave to the chain that owns them.
    const std::uint32_t own = claims_verdict(entry).own_clusters;
    for (std::uint32_t taken = 0; c.remaining != 0; ++taken) {
        if (taken == own) {
            return CHAIN_LOOP;
        }
        ChainDamage damage = chain_claim(c);
        if (damage != CHAIN_INTACT) {
            return damage;
        }
        std::uint32_t chunk = chain_chunk(c);
        const std::uint64_t position = cluster_position(c.cluster);
        seek_or_die(image, static_cast<std::int64_t>(position));
        std::uint32_t damaged_before = media_damaged_reads(image);
        std::uint32_t got = copy_chunk(chunk, image, output, position, c.copied, holes);
        if (error_cluster == 0 && media_damaged_reads(image) != damaged_before) {
            error_cluster = c.cluster;
        }
        if (got != chunk) {
            c.copied += got;
            return CHAIN_UNREADABLE;
        }
        chain_advance(c);
    }
    if (holes != nullptr && holes->count != 0) {
        return CHAIN_UNREADABLE;
    }
    return chain_tail_damage(entry, c);
}

// The copy of a file, as copy_chain in extract.h, with `holes` (--fill): a
// sector the image does not give is written as zeros and named there.
ChainDamage copy_file_chain(const DirEntry &entry, MediaStream *image, HostStream *output,
                            ChainCursor &c, Holes *holes) {
    std::uint32_t error_cluster = 0; // no data cluster has the number 0
    ChainDamage damage = copy_chain_bytes(entry, image, output, c, error_cluster, holes);
    if (damage == CHAIN_INTACT && error_cluster != 0) {
        c.cluster = error_cluster;
        return CHAIN_SECTOR_ERROR;
    }
    return damage;
}

// The warning of a file copied whole with holes: each hole as the first and
// last byte of the file it spans.
void warn_filled_file(const char *display_name, std::uint32_t copied, std::uint32_t size,
                      const Holes &holes) {
    con_begin_line();
    con_text(MSG_WARN_FILE_FILLED);
    con_printf("[ %s%s\\%s ] size = %lu / %lu  holes =", run_state.walk_path,
               run_state.walk_path_hidden ? "\\..." : "", display_name,
               static_cast<unsigned long>(copied), static_cast<unsigned long>(size));
    const std::uint32_t named = holes.count < HOLES_NAMED ? holes.count : HOLES_NAMED;
    for (std::uint32_t k = 0; k < named; ++k) {
        con_printf("%s %lu-%lu", k == 0 ? "" : ",", static_cast<unsigned long>(holes.first[k]),
                   static_cast<unsigned long>(holes.last[k]));
    }
    if (holes.count > named) {
        con_printf(", ... (%lu)", static_cast<unsigned long>(holes.count));
    }
    con_text("\n");
}

} // namespace

ChainDamage copy_chain(const DirEntry &entry, MediaStream *image, HostStream *output,
                       ChainCursor &c) {
    Holes holes{};
    return copy_file_chain(entry, image, output, c, run_state.fill_holes ? &holes : nullptr);
}

namespace {

// A deleted file's clusters, counted from its start cluster as DOS's own
// undelete counted them: contiguous, passing over clusters in use. The
// clusters it would take, in `next` order; false when its start cluster is
// in use, or the free clusters run out inside the volume.
struct Recovery {
    std::uint32_t start;
    std::uint32_t needed;
};

// A cluster is recovered at most once in a run, and never one a file was
// copied from: deleted entries that name the same clusters cannot multiply
// the image into the output.
bool next_free_cluster(const FatView &fat, std::uint32_t &cluster) {
    while (is_data_cluster(fat, cluster) && cluster_in_volume(cluster) &&
           fat_next(fat, cluster) != 0) {
        ++cluster;
    }
    return is_data_cluster(fat, cluster) && cluster_in_volume(cluster) &&
           !cluster_in_set(run_state.file_clusters_copied, cluster);
}

bool recoverable(const DirEntry &entry, Recovery &r) {
    const std::uint32_t cluster_size =
        static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
        run_state.boot.bytes_per_sector;
    const std::uint32_t size = entry_file_size(entry);
    r.start = entry_cluster(entry);
    r.needed = size == 0 || cluster_size == 0 ? 0 : (size - 1) / cluster_size + 1;
    if (r.needed == 0) {
        return size == 0;
    }
    const FatView fat = loaded_fat();
    if (!is_data_cluster(fat, r.start) || fat_next(fat, r.start) != 0) {
        return false;
    }
    std::uint32_t cluster = r.start;
    for (std::uint32_t i = 0; i < r.needed; ++i, ++cluster) {
        if (!next_free_cluster(fat, cluster)) {
            return false;
        }
    }
    return true;
}

// Copies a recoverable file's clusters; false when the image does not give
// all their bytes.
bool copy_recovered(const DirEntry &entry, const Recovery &r, MediaStream *image,
                    HostStream *output) {
    const FatView fat = loaded_fat();
    const std::uint32_t cluster_size =
        static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
        run_state.boot.bytes_per_sector;
    std::uint32_t remaining = entry_file_size(entry);
    std::uint32_t cluster = r.start;
    for (std::uint32_t i = 0; i < r.needed; ++i, ++cluster) {
        next_free_cluster(fat, cluster);
        mark_cluster(run_state.file_clusters_copied, cluster);
        const std::uint32_t chunk = remaining < cluster_size ? remaining : cluster_size;
        const std::uint64_t position = cluster_position(cluster);
        seek_or_die(image, static_cast<std::int64_t>(position));
        if (copy_chunk(chunk, image, output, position, 0, nullptr) != chunk) {
            return false;
        }
        remaining -= chunk;
    }
    return true;
}

void warn_lost_file(const char *message, const char *name) {
    con_begin_line();
    con_text(message);
    con_printf("[ %s%s\\%s ]", run_state.walk_path, run_state.walk_path_hidden ? "\\..." : "",
               name);
}

// The output directory and the name, when the host can name the result.
bool output_path_for(const char *display_name, char (&path)[HOST_PATH_TEXT_SIZE]) {
    return copy_text(path, run_state.output_dir) && append_text(path, display_name) &&
           host_path_fits(path_below_output_dir(path));
}

// The long name's path component, when the host can name a file so, it is
// safe, and the host can name the output path with it (and `after`, the
// separator a directory gets).
bool long_output_name(const char *after, char (&name)[OUTPUT_NAME_SIZE]) {
    char utf8[LONG_NAME_UTF8_SIZE];
    if (run_state.long_name.length == 0 || !long_name_file_utf8(run_state.long_name, utf8) ||
        !host_file_name(utf8, name, sizeof name) || !is_safe_output_name(name)) {
        return false;
    }
    char path[HOST_PATH_TEXT_SIZE];
    return output_path_for(name, path) && append_text(path, after) &&
           host_path_fits(path_below_output_dir(path));
}

// The extraction line; a long name given as a span is filled to the
// columns it takes, as the 8.3 name is to its bytes.
void print_extraction_line(const DirEntry &entry, const char *output_name) {
    // Static: this runs at the bottom of a walk that may be thousands of
    // directories deep, and inlined into it a buffer on the stack would grow
    // every level.
    static char shown[OUTPUT_NAME_SIZE];
    output_name = con_shown(output_name, shown, sizeof shown);
    if (output_name[0] == HOST_SPAN_OPEN[0]) {
        std::size_t columns = long_name_columns(run_state.long_name);
        con_text("  ");
        con_text(output_name);
        for (; columns < 12; ++columns) {
            con_text(" ");
        }
        con_printf(" %9lu %04lX\n", static_cast<unsigned long>(entry_file_size(entry)),
                   static_cast<unsigned long>(entry_cluster(entry)));
        return;
    }
    con_printf("  %-12s %9lu %04lX\n", output_name,
               static_cast<unsigned long>(entry_file_size(entry)),
               static_cast<unsigned long>(entry_cluster(entry)));
}

// A copy that met damage: the holes are named, and so is any other damage
// after them; the file counts as damaged.
void report_copy_damage(ChainDamage damage, const char *display_name, const ChainCursor &chain,
                        const DirEntry &entry, const Holes &holes) {
    const bool only_holes = damage == CHAIN_UNREADABLE && chain.remaining == 0;
    if (!only_holes) {
        warn_file(damage, display_name, chain, entry_file_size(entry));
    }
    if (holes.count != 0) {
        warn_filled_file(display_name, chain.copied, entry_file_size(entry), holes);
    }
    ++run_state.damaged_files;
}

// The entry as warnings name it: its image directory and 8.3 name.
constexpr std::size_t ENTRY_PATH_SIZE = WALK_PATH_SIZE + 5 + 14;
void entry_path_of(const char *display_name, char (&path)[ENTRY_PATH_SIZE]) {
    std::snprintf(path, sizeof path, "%s%s\\%s", run_state.walk_path,
                  run_state.walk_path_hidden ? "\\..." : "", display_name);
}

void warn_output_path(const char *message, HostPath path) {
    con_begin_line();
    con_text(message);
    con_text("[ ");
    con_path(path);
    con_text(" ]\n");
}

// Whether the file can go to its name: a directory there is this entry's
// warning (the file is not written, and the run goes on); a file an earlier
// entry of this run wrote there is replaced, and the warning names both.
bool output_name_free(HostPath path, const char *entry_path) {
    HostFileId there{};
    HostNameKind kind = host_name_kind(path, &there);
    if (kind == HOST_NAME_DIRECTORY) {
        warn_output_path(MSG_WARN_NAME_IS_DIRECTORY, path);
        ++run_state.damaged_files;
        return false;
    }
    const char *earlier = kind == HOST_NAME_FILE ? written_earlier(there) : nullptr;
    if (earlier != nullptr) {
        con_begin_line();
        con_text(MSG_WARN_REPLACES_EARLIER);
        con_printf("[ %s ] [ %s ]\n", entry_path, earlier);
    }
    return true;
}

} // namespace

bool output_name_of(const DirEntry &entry, const char *after, char (&name)[OUTPUT_NAME_SIZE]) {
    if (!run_state.show_long_names) {
        format_entry_name(entry, name);
    } else if (!long_output_name(after, name)) {
        format_case_name(entry, name);
    } else {
        return false;
    }
    return escape_output_name(name, sizeof name);
}

void lost_output_name(const char *display_name, const char *after, char (&name)[OUTPUT_NAME_SIZE]) {
    if (!run_state.show_long_names || !long_output_name(after, name)) {
        std::strcpy(name, display_name);
        return;
    }
    // A file deleted and written again under its name (as editors save): the
    // best guess never replaces what this run wrote there, and keeps its
    // 8.3 form instead, which no live name can take.
    char path[HOST_PATH_TEXT_SIZE];
    HostFileId there{};
    if (output_path_for(name, path) &&
        host_name_kind(HostPath{path, run_state.output_dir_typed}, &there) == HOST_NAME_FILE &&
        written_earlier(there) != nullptr) {
        std::strcpy(name, display_name);
    }
}

namespace {

void warn_about_name(const char *message, const char *display_name) {
    con_begin_line();
    con_text(message);
    con_printf("[ %s%s\\%s ]", run_state.walk_path, run_state.walk_path_hidden ? "\\..." : "",
               display_name);
}

} // namespace

void warn_escaped_name(const char *display_name, const char *written) {
    warn_about_name(MSG_WARN_NAME_ESCAPED, display_name);
    con_printf(" name = %s\n", written);
}

void warn_name_not_written(const char *display_name) {
    warn_about_name(MSG_WARN_NAME_NOT_WRITTEN, display_name);
    con_text("\n");
}

namespace {

// Enters the output directory `name` (the escaped form of display_name
// when `escaped`), or counts the directory lost when no host name can hold it.
bool enter_output_dir_as(const char *name, bool escaped, const char *display_name, bool &existed) {
    if (!is_safe_output_name(name)) {
        warn_name_not_written(display_name);
        ++run_state.damaged_dirs;
        return false;
    }
    if (escaped) {
        warn_escaped_name(display_name, name);
    }
    existed = enter_output_dir(name);
    return true;
}

} // namespace

bool enter_output_dir_named(const DirEntry &entry, bool &existed) {
    char name[OUTPUT_NAME_SIZE];
    const bool escaped = output_name_of(entry, "\\", name);
    char display_name[14];
    format_entry_name(entry, display_name);
    return enter_output_dir_as(name, escaped, display_name, existed);
}

bool enter_output_dir_escaped(const char *display_name, bool &existed) {
    char name[OUTPUT_NAME_SIZE];
    std::strcpy(name, display_name);
    const bool escaped = escape_output_name(name, sizeof name);
    return enter_output_dir_as(name, escaped, display_name, existed);
}

void extract_step(char (&pattern)[PATH_TEXT_SIZE], const DirEntry &entry, char *display_name,
                  MediaStream *image) {
    // Upper-cases the display name in place, as directories' names in x
    // rely on.
    std::int16_t match = match_pattern(pattern, display_name);
    // A "*" in a name is a byte like any other, no wildcard, and so are the
    // bytes its escaped form replaces: each stands as "?" for one byte, so
    // that the name keeps its 8.3 places.
    char matched[OUTPUT_NAME_SIZE];
    std::strcpy(matched, display_name);
    bool literal = false;
    if (run_state.entry_lost && std::strncmp(matched, "=E5", 3) == 0) {
        // The lost first byte matches as "?".
        std::memmove(matched + 1, matched + 3, std::strlen(matched + 3) + 1);
        matched[0] = '?';
        match = match_pattern(pattern, matched);
    }
    for (int i = 0; matched[i] != '\0'; ++i) {
        if (matched[i] == '*' || needs_name_escape(display_name, i)) {
            matched[i] = '?';
            literal = true;
        }
    }
    if (literal) {
        match = match_pattern(pattern, matched);
    }
    if (entry.attr & (ATTR_VOLUME_LABEL | ATTR_DIRECTORY)) {
        return;
    }
    char name[OUTPUT_NAME_SIZE];
    // A lost entry's display name is its output name already, escaped.
    const bool escaped = !run_state.entry_lost && output_name_of(entry, "", name);
    if (run_state.entry_lost) {
        lost_output_name(display_name, "", name);
    }
    if (match != 0) {
        return;
    }
    if (run_state.to_stdout) {
        // Only noted: the bytes go out once the walk has shown it is the one.
        if (run_state.matched_files++ == 0) {
            run_state.stdout_entry = entry;
            std::memcpy(run_state.stdout_walk_path, run_state.walk_path, WALK_PATH_SIZE);
            run_state.stdout_walk_path_hidden = run_state.walk_path_hidden;
        }
        return;
    }
    if (!is_safe_output_name(name)) {
        warn_name_not_written(display_name);
        ++run_state.matched_files;
        ++run_state.damaged_files;
        return;
    }
    extract_file(entry, name, image, escaped);
}

void extract_to_stdout(const char *pattern, MediaStream *image) {
    if (run_state.matched_files != 1) {
        fail(EXIT_OPEN,
             run_state.matched_files == 0 ? MSG_ERR_STDOUT_NO_MATCH : MSG_ERR_STDOUT_MANY,
             "[ %s ]  count = %lu\n", pattern, static_cast<unsigned long>(run_state.matched_files));
    }
    const DirEntry &entry = run_state.stdout_entry;
    std::memcpy(run_state.walk_path, run_state.stdout_walk_path, WALK_PATH_SIZE);
    run_state.walk_path_hidden = run_state.stdout_walk_path_hidden;
    char display_name[14];
    format_entry_name(entry, display_name);
    warn_chain_copy(display_name);
    HostStream *output = out_open_stdout();
    ChainCursor chain;
    Holes holes{};
    ChainDamage damage =
        copy_file_chain(entry, image, output, chain, run_state.fill_holes ? &holes : nullptr);
    out_close(output);
    if (damage != CHAIN_INTACT) {
        report_copy_damage(damage, display_name, chain, entry, holes);
    }
}

void extract_file(const DirEntry &entry, const char *output_name, MediaStream *image,
                  bool escaped) {
    if (entry.attr & (ATTR_VOLUME_LABEL | ATTR_DIRECTORY)) {
        return;
    }
    std::int64_t saved = media_tell(image);
    // Warnings name the entry by its 8.3 name, as its directory's path does.
    char display_name[14];
    format_entry_name(entry, display_name);
    char path[HOST_PATH_TEXT_SIZE];
    const HostPath out_path = path_below_output_dir(path);
    if (!output_path_for(output_name, path)) {
        // Never cut and written elsewhere: the run ends naming the path.
        fail(EXIT_OPEN, MSG_ERR_OUTPUT_PATH_LONG, output_dir_path(), output_name);
    }
    check_output_dir(output_dir_path());
    ++run_state.matched_files;
    if (host_same_file(media_host_stream(image), out_path)) {
        // The image would be truncated while it is read: never opened.
        warn_output_path(MSG_WARN_IMAGE_ITSELF, out_path);
        ++run_state.damaged_files;
        return;
    }
    char entry_path[ENTRY_PATH_SIZE];
    entry_path_of(display_name, entry_path);
    // A name of blanks only names no file: its open fails as it always did.
    if (output_name[0] != '\0' && !output_name_free(out_path, entry_path)) {
        return;
    }
    // A deleted entry's chain is gone from the FAT; one found past its
    // directory's end mark still has its own.
    const bool deleted = run_state.entry_lost && entry.name[0] == ENTRY_DELETED;
    Recovery recovery{};
    if (deleted && !recoverable(entry, recovery)) {
        warn_lost_file(MSG_WARN_DELETED_LOST, output_name);
        con_printf(" cluster = %04lX\n", static_cast<unsigned long>(entry_cluster(entry)));
        return;
    }
    print_extraction_line(entry, output_name);
    if (deleted) {
        // Written under its name, the lost first byte escaped; its bytes are
        // the clusters DOS's undelete would have taken.
        HostStream *output = out_open(out_path);
        const bool whole = copy_recovered(entry, recovery, image, output);
        warn_lost_file(whole ? MSG_WARN_DELETED_GUESS : MSG_WARN_FILE_UNREADABLE, output_name);
        con_printf(" name = %s\n", output_name);
        out_flush(output);
        if (whole) {
            set_time_or_die(output, entry_time(entry), entry_date(entry));
            host_set_attributes(output, entry.attr);
        } else {
            ++run_state.damaged_files;
        }
        out_close(output);
        seek_or_die(image, saved);
        return;
    }
    if (escaped) {
        warn_escaped_name(display_name, output_name);
    }
    warn_chain_copy(display_name);

    HostStream *output = out_open(out_path);
    HostFileId written{};
    if (host_stream_file_id(output, &written)) {
        remember_written(written, entry_path);
    }
    ChainCursor chain;
    Holes holes{};
    ChainDamage damage =
        copy_file_chain(entry, image, output, chain, run_state.fill_holes ? &holes : nullptr);
    if (damage != CHAIN_INTACT) {
        out_close(output);
        // A damaged copy keeps the moment it was made and no attributes:
        // with the entry's stamp it would pass for the whole file.
        report_copy_damage(damage, display_name, chain, entry, holes);
        seek_or_die(image, saved);
        return;
    }
    // The stamp and the attributes go on through the stream the copy was
    // written with, once its last byte is out: no second opening of the file.
    out_flush(output);
    set_time_or_die(output, entry_time(entry), entry_date(entry));
    host_set_attributes(output, entry.attr);
    out_close(output);
    seek_or_die(image, saved);
}
