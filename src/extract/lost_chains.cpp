// With --deleted, after the walk: the chains of the FAT that no entry the
// run met claims (an entry lost with its directory sector, a deleted
// directory's files) are written into the output directory as files of
// their own, as fsck.fat's repair keeps them, named "=LOSTnnnn" (the "="
// keeps the name from ever being a real one).
#include <cstdio>
#include <cstring>

#include "extract/extract.h"
#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/claims.h"
#include "image/fat_copies.h"
#include "image/image.h"
#include "run/run_state.h"

namespace {

bool in_use_by_the_run(std::uint32_t cluster) {
    return cluster_claimed(cluster) || cluster_in_set(run_state.file_clusters_copied, cluster) ||
           cluster_in_set(run_state.dir_clusters_walked, cluster);
}

// Writes one chain from `head`; the clusters it took.
std::uint32_t write_chain(std::uint32_t head, const char *path, std::uint8_t *taken,
                          MediaStream *image) {
    const FatView fat = loaded_fat();
    const std::uint32_t cluster_size =
        static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
        run_state.boot.bytes_per_sector;
    HostStream *output = out_open(path_below_output_dir(path));
    std::uint32_t count = 0;
    for (std::uint32_t c = head; c < run_state.claim_clusters && is_data_cluster(fat, c) &&
                                 cluster_in_volume(c) && !taken[c] && !in_use_by_the_run(c);
         c = fat_next(fat, c)) {
        taken[c] = 1;
        ++count;
        seek_or_die(image, static_cast<std::int64_t>(cluster_position(c)));
        for (std::uint32_t done = 0; done < cluster_size;) {
            const std::uint32_t piece = cluster_size - done < TRANSFER_BUFFER_SIZE
                                            ? cluster_size - done
                                            : TRANSFER_BUFFER_SIZE;
            const std::size_t got = read_item_bytes(run_state.transfer_buffer, piece, image);
            out_write(run_state.transfer_buffer, static_cast<std::uint32_t>(got), 1, output);
            done += piece;
            if (got != piece) {
                break;
            }
        }
    }
    out_close(output);
    return count;
}

} // namespace

void recover_lost_chains(MediaStream *image) {
    if (!claims_kept() || run_state.boot.sectors_per_cluster == 0) {
        return;
    }
    use_first_fat_copy();
    const FatView fat = loaded_fat();
    // The clusters the claims record covers (every FAT12 and FAT16 volume's).
    const std::uint32_t clusters = run_state.claim_clusters;
    const std::uint32_t bad = fat_end_first() - 1;
    auto *marks = static_cast<std::uint8_t *>(alloc_or_die(2 * clusters));
    std::uint8_t *has_previous = marks;
    std::uint8_t *taken = marks + clusters;
    std::memset(marks, 0, 2 * clusters);
    for (std::uint32_t c = 2; c < clusters; ++c) {
        const std::uint32_t cluster = c;
        if (is_data_cluster(fat, cluster)) {
            const std::uint32_t next = fat_next(fat, cluster);
            if (next >= 2 && next < clusters) {
                has_previous[next] = 1;
            }
        }
    }
    unsigned number = 0;
    check_output_dir(output_dir_path());
    for (std::uint32_t c = 2; c < clusters; ++c) {
        const std::uint32_t head = c;
        if (!is_data_cluster(fat, head) || !cluster_in_volume(head) || has_previous[c] ||
            fat_next(fat, head) == 0 || fat_next(fat, head) == bad || taken[c] ||
            in_use_by_the_run(head)) {
            continue;
        }
        char name[16];
        std::snprintf(name, sizeof name, "=LOST%04u", ++number);
        char path[HOST_PATH_TEXT_SIZE];
        if (!copy_text(path, run_state.output_dir) || !append_text(path, name)) {
            break;
        }
        const std::uint32_t count = write_chain(head, path, taken, image);
        con_begin_line();
        con_text(MSG_WARN_LOST_CHAIN);
        con_printf("[ %s ] cluster = %04lX  clusters = %lu\n", name,
                   static_cast<unsigned long>(head), static_cast<unsigned long>(count));
    }
    host_free(marks);
}
