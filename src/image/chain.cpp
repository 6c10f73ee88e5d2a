// Following a file's chain. The FAT is the only part of the image held in
// memory, so every check here is a lookup in it; none reads the image.
#include "image/chain.h"

#include "image/claims.h"

#include "guarded/messages.h"
#include "platform/platform.h"
#include "run/run_state.h"

ChainCursor chain_start(const DirEntry &entry) {
    ChainCursor c{};
    c.cluster = entry_cluster(entry);
    c.remaining = entry_file_size(entry);
    c.cluster_size = static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
                     run_state.boot.bytes_per_sector;
    return c;
}

std::uint32_t chain_chunk(const ChainCursor &c) {
    return c.cluster_size > c.remaining ? c.remaining : c.cluster_size;
}

ChainDamage chain_tail_damage(const DirEntry &entry, ChainCursor &c) {
    const ChainVerdict verdict = claims_verdict(entry);
    if (verdict.no_end) {
        c.cluster = verdict.after_last;
        return CHAIN_NO_END;
    }
    if (verdict.shared) {
        c.cluster = verdict.shared_at;
        return CHAIN_SHARED;
    }
    return CHAIN_INTACT;
}

ChainDamage chain_claim(ChainCursor &c) {
    // Nothing from outside the file's own clusters is taken: a value that is
    // no data cluster ends the chain, and so does a cluster claimed before
    // (a loop, or a cross-link with an earlier file or directory), so that
    // no image turns into more output than its data area holds.
    if (!is_data_cluster(c.cluster)) {
        return CHAIN_BROKEN;
    }
    if (!claim_file_cluster(c.cluster)) {
        return CHAIN_LOOP;
    }
    return CHAIN_INTACT;
}

void chain_advance(ChainCursor &c) {
    std::uint32_t chunk = chain_chunk(c);
    c.copied += chunk;
    c.remaining -= chunk;
    c.cluster = fat_next(c.cluster);
}

ChainDamage check_file_chain(const DirEntry &entry, ChainCursor &c) {
    c = chain_start(entry);
    // With clusters of no bytes nothing can be taken; the extraction ends
    // the run on such a volume, and the listing has nothing to say.
    if (c.cluster_size == 0 || c.remaining == 0) {
        return CHAIN_INTACT;
    }
    // The same checks as chain_claim, in one pass with the FAT held in
    // registers: a listing of a full disk follows every cluster of it.
    const FatView fat = loaded_fat();
    // Locals, written back once: the marks are bytes, which the compiler
    // must assume could alias the cursor.
    std::uint32_t cluster = c.cluster;
    const std::uint32_t whole_clusters = (c.remaining - 1) / c.cluster_size;
    ChainDamage damage = CHAIN_INTACT;
    std::uint32_t taken = 0;
    // Clusters it must leave to the chain that owns them.
    const std::uint32_t own = claims_verdict(entry).own_clusters;
    for (;; ++taken) {
        if (taken == own) {
            damage = CHAIN_LOOP;
            break;
        }
        if (!is_data_cluster(fat, cluster)) {
            damage = CHAIN_BROKEN;
            break;
        }
        if (!claim_file_cluster(cluster)) {
            damage = CHAIN_LOOP;
            break;
        }
        if (taken == whole_clusters) {
            break;
        }
        cluster = fat_next(fat, cluster);
    }
    std::uint32_t bytes = damage == CHAIN_INTACT ? c.remaining : taken * c.cluster_size;
    c.cluster = cluster;
    c.copied = bytes;
    c.remaining -= bytes;
    return damage;
}

void warn_file(ChainDamage damage, const char *display_name, const ChainCursor &c,
               std::uint32_t file_size) {
    const char *message = damage == CHAIN_LOOP           ? MSG_WARN_FILE_LOOP
                          : damage == CHAIN_UNREADABLE   ? MSG_WARN_FILE_UNREADABLE
                          : damage == CHAIN_SECTOR_ERROR ? MSG_WARN_FILE_SECTOR_ERROR
                          : damage == CHAIN_NO_END       ? MSG_WARN_FILE_NO_END
                          : damage == CHAIN_SHARED       ? MSG_WARN_FILE_SHARED
                                                         : MSG_WARN_FILE_BROKEN;
    // Static: kept off the stack of a walk thousands of levels deep.
    static char shown_path[sizeof run_state.walk_path];
    static char shown_name[80];
    con_begin_line();
    con_text(message);
    con_printf("[ %s%s\\%s ] size = %lu / %lu  cluster = %04lX\n",
               con_shown(run_state.walk_path, shown_path, sizeof shown_path),
               run_state.walk_path_hidden ? "\\..." : "",
               con_shown(display_name, shown_name, sizeof shown_name),
               static_cast<unsigned long>(c.copied), static_cast<unsigned long>(file_size),
               static_cast<unsigned long>(c.cluster));
}
