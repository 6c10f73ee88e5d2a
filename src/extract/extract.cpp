// Copying one file out of the image along its cluster chain, then giving the
// copy the entry's date, time and attributes.
#include <cstring>

#include "extract/extract.h"
#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/image.h"
#include "names/names.h"
#include "run/run_state.h"
#include "text/text.h"

namespace {

// Ends a copy that cannot go on. What was read before the failure reaches
// the file first: a partial copy of a damaged file holds every byte that
// could be read.
[[noreturn]] void copy_failed(HostStream *output, std::uint32_t size, std::uint32_t items_read) {
    out_flush(output);
    read_failed(size, items_read);
}

void copy_piece(std::uint32_t size, HostStream *image, HostStream *output) {
    std::size_t got = host_read(run_state.transfer_buffer, size, 1, image);
    if (got != 1 || size == 0) {
        copy_failed(output, size, static_cast<std::uint32_t>(got));
    }
    out_write(run_state.transfer_buffer, size, 1, output);
}

// Copies `chunk` bytes of the current cluster. A cluster larger than the
// transfer buffer is read in pieces from its own position.
void copy_chunk(std::uint32_t chunk, HostStream *image, HostStream *output) {
    if (chunk <= TRANSFER_BUFFER_SIZE) {
        copy_piece(chunk, image, output);
        return;
    }
    for (std::uint32_t done = 0; done < chunk;) {
        std::uint32_t piece =
            chunk - done < TRANSFER_BUFFER_SIZE ? chunk - done : TRANSFER_BUFFER_SIZE;
        copy_piece(piece, image, output);
        done += piece;
    }
}

void copy_chain(const DirEntry &entry, HostStream *image, HostStream *output) {
    std::uint32_t remaining = entry_file_size(entry);
    // 32 bits: a cluster of 64 KiB or more kept in 16 would copy a slice of
    // every cluster, or nothing.
    const std::uint32_t cluster_size =
        static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
        run_state.boot.bytes_per_sector;
    std::uint16_t cluster = entry_start_cluster(entry);
    seek_or_die(image, cluster_position(cluster));
    while (remaining != 0) {
        std::uint32_t chunk = cluster_size > remaining ? remaining : cluster_size;
        // A chain that ends or leaves the data clusters before file_size
        // bytes, or reaches a cluster already copied (a loop, or a cluster
        // cross-linked with an earlier file): nothing from outside the file's
        // own clusters is copied, and no image turns into more output than
        // its data area holds.
        if (chunk != 0 &&
            (!is_data_cluster(cluster) || cluster_seen(run_state.file_clusters_copied, cluster))) {
            copy_failed(output, chunk, 0);
        }
        mark_cluster(run_state.file_clusters_copied, cluster);
        copy_chunk(chunk, image, output);
        cluster = fat12_next(cluster);
        seek_or_die(image, cluster_position(cluster));
        remaining -= chunk;
    }
}

// The output directory and the name, when the host can name the result.
bool output_path_for(const char *display_name, char (&path)[HOST_PATH_TEXT_SIZE]) {
    return copy_text(path, run_state.output_dir) && append_text(path, display_name) &&
           host_path_fits(path, run_state.output_dir_typed);
}

} // namespace

void extract_step(char (&pattern)[PATH_TEXT_SIZE], const DirEntry &entry, char *display_name,
                  HostStream *image) {
    std::int16_t match = match_pattern(pattern, display_name);
    if (!is_safe_output_name(display_name)) {
        return;
    }
    if (match == 0) {
        extract_file(entry, image);
    }
}

void extract_file(const DirEntry &entry, HostStream *image) {
    if (entry.attr & (ATTR_VOLUME_LABEL | ATTR_DIRECTORY)) {
        return;
    }
    std::int64_t saved = host_tell(image);
    char display_name[14];
    format_entry_name(entry, display_name);
    char path[HOST_PATH_TEXT_SIZE];
    const std::size_t typed = run_state.output_dir_typed;
    if (!output_path_for(display_name, path)) {
        // Never cut and written elsewhere: the run ends naming the path.
        fail(EXIT_OPEN, MSG_ERR_OUTPUT_PATH_LONG,
             ShownPath{run_state.output_dir, typed, display_name});
    }
    check_output_dir(run_state.output_dir, typed);
    con_printf("  %-12s %9lu %04X\n", display_name,
               static_cast<unsigned long>(entry_file_size(entry)), entry_start_cluster(entry));

    HostStream *output = out_open(path, typed);
    copy_chain(entry, image, output);
    out_close(output);

    // The stamp goes on through a second opening, after the data is closed.
    HostStream *stamp = open_or_die(path, typed, "ab");
    set_time_or_die(host_handle(stamp), entry_time(entry), entry_date(entry));
    host_close(stamp);
    host_set_attributes(path, typed, entry.attr);
    seek_or_die(image, saved);
}
