// Copying one file out of the image along its cluster chain, then giving the
// copy the entry's date, time and attributes.
#include <cstring>

#include "extract/extract.h"
#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/chain.h"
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

// Copies the current cluster's chunk, in pieces of the transfer buffer when
// the cluster is larger; the bytes copied, the whole chunk unless the image
// ends or fails inside it.
std::uint32_t copy_chunk(std::uint32_t chunk, MediaStream *image, HostStream *output) {
    std::uint32_t done = 0;
    while (done < chunk) {
        std::uint32_t piece =
            chunk - done < TRANSFER_BUFFER_SIZE ? chunk - done : TRANSFER_BUFFER_SIZE;
        std::uint32_t got = copy_piece(piece, image, output);
        done += got;
        if (got != piece) {
            break;
        }
    }
    return done;
}

// Copies the file's chain up to its size; CHAIN_INTACT when all of it came.
// error_cluster becomes the first cluster whose bytes the container stored
// with an error status.
ChainDamage copy_chain_bytes(const DirEntry &entry, MediaStream *image, HostStream *output,
                             ChainCursor &c, std::uint16_t &error_cluster) {
    c = chain_start(entry);
    if (c.remaining != 0 && c.cluster_size == 0) {
        // A volume whose clusters hold no bytes: no file on it can be read.
        if (output != nullptr) {
            out_flush(output);
        }
        read_failed(0, 0);
    }
    while (c.remaining != 0) {
        ChainDamage damage = chain_claim(c);
        if (damage != CHAIN_INTACT) {
            return damage;
        }
        std::uint32_t chunk = chain_chunk(c);
        seek_or_die(image, cluster_position(c.cluster));
        std::uint32_t damaged_before = media_damaged_reads(image);
        std::uint32_t got = copy_chunk(chunk, image, output);
        if (error_cluster == 0 && media_damaged_reads(image) != damaged_before) {
            error_cluster = c.cluster;
        }
        if (got != chunk) {
            c.copied += got;
            return CHAIN_UNREADABLE;
        }
        chain_advance(c);
    }
    return CHAIN_INTACT;
}

} // namespace

ChainDamage copy_chain(const DirEntry &entry, MediaStream *image, HostStream *output,
                       ChainCursor &c) {
    std::uint16_t error_cluster = 0; // no data cluster has the number 0
    ChainDamage damage = copy_chain_bytes(entry, image, output, c, error_cluster);
    if (damage == CHAIN_INTACT && error_cluster != 0) {
        c.cluster = error_cluster;
        return CHAIN_SECTOR_ERROR;
    }
    return damage;
}

namespace {

// The output directory and the name, when the host can name the result.
bool output_path_for(const char *display_name, char (&path)[HOST_PATH_TEXT_SIZE]) {
    return copy_text(path, run_state.output_dir) && append_text(path, display_name) &&
           host_path_fits(path, run_state.output_dir_typed);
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
           host_path_fits(path, run_state.output_dir_typed);
}

// The extraction line; a long name given as a span is filled to the
// columns it takes, as the 8.3 name is to its bytes.
void print_extraction_line(const DirEntry &entry, const char *output_name) {
    char shown[OUTPUT_NAME_SIZE];
    output_name = con_shown(output_name, shown, sizeof shown);
    if (output_name[0] == HOST_SPAN_OPEN[0]) {
        std::size_t columns = long_name_columns(run_state.long_name);
        con_text("  ");
        con_text(output_name);
        for (; columns < 12; ++columns) {
            con_text(" ");
        }
        con_printf(" %9lu %04X\n", static_cast<unsigned long>(entry_file_size(entry)),
                   entry_start_cluster(entry));
        return;
    }
    con_printf("  %-12s %9lu %04X\n", output_name,
               static_cast<unsigned long>(entry_file_size(entry)), entry_start_cluster(entry));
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

bool enter_output_dir_named(const DirEntry &entry, bool &existed) {
    char name[OUTPUT_NAME_SIZE];
    const bool escaped = output_name_of(entry, "\\", name);
    char display_name[14];
    format_entry_name(entry, display_name);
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

bool enter_output_dir_escaped(const char *display_name, bool &existed) {
    char name[OUTPUT_NAME_SIZE];
    std::strcpy(name, display_name);
    const bool escaped = escape_output_name(name, sizeof name);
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
    const bool escaped = output_name_of(entry, "", name);
    if (match != 0) {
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
    const std::size_t typed = run_state.output_dir_typed;
    if (!output_path_for(output_name, path)) {
        // Never cut and written elsewhere: the run ends naming the path.
        fail(EXIT_OPEN, MSG_ERR_OUTPUT_PATH_LONG,
             ShownPath{run_state.output_dir, typed, output_name});
    }
    check_output_dir(run_state.output_dir, typed);
    ++run_state.matched_files;
    if (host_same_file(media_host_stream(image), path, typed)) {
        // The image would be truncated while it is read: never opened.
        con_begin_line();
        con_text(MSG_WARN_IMAGE_ITSELF);
        con_text("[ ");
        con_path(ShownPath{path, typed});
        con_text(" ]\n");
        ++run_state.damaged_files;
        return;
    }
    print_extraction_line(entry, output_name);
    if (escaped) {
        warn_escaped_name(display_name, output_name);
    }
    warn_chain_copy(display_name);

    HostStream *output = out_open(path, typed);
    ChainCursor chain;
    ChainDamage damage = copy_chain(entry, image, output, chain);
    if (damage != CHAIN_INTACT) {
        out_close(output);
        // A damaged copy keeps the moment it was made and no attributes:
        // with the entry's stamp it would pass for the whole file.
        warn_file(damage, display_name, chain, entry_file_size(entry));
        ++run_state.damaged_files;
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
