// The boot-sector geometry, the FAT type, and the FAT32 FAT's cache. The
// boot sector and the reserved sectors are read in order; the FAT copies
// (fat_copies.cpp) and the root directory lie where the volume's exact
// sector numbers put them.
#include <cstring>

#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/claims.h"
#include "image/fat_copies.h"
#include "image/image.h"
#include "run/run_state.h"

namespace {

// The smallest sector that holds the 24 bytes read before its rest.
constexpr std::uint16_t MIN_SECTOR_SIZE = 24;
// Fields behind the boot block, as offsets into the rest of the sector
// (which begins at byte 24).
constexpr std::uint32_t REST_AT = 24;
constexpr std::uint32_t TOTAL_32_AT = 32 - REST_AT;
constexpr std::uint32_t FAT_SIZE_32_AT = 36 - REST_AT;
constexpr std::uint32_t EXT_FLAGS_AT = 40 - REST_AT;
constexpr std::uint32_t ROOT_CLUSTER_AT = 44 - REST_AT;
// Extended flags: bit 7 set, only the FAT numbered in bits 0-3 is in use.
constexpr std::uint16_t ONE_FAT_ACTIVE = 0x80;
// FAT12 lookups never look past the entry of cluster 0xFFF.
constexpr std::uint32_t FAT12_MAX_BYTES = 0x1000 + 0x1000 / 2;

BootParams decode_boot_block(const BootBlock &block) {
    BootParams boot{};
    boot.bytes_per_sector = ld16(block.bytes_per_sector);
    boot.sectors_per_cluster = block.sectors_per_cluster;
    boot.reserved_sectors = ld16(block.reserved_sectors);
    boot.fat_count = block.fat_count;
    boot.root_entries = ld16(block.root_entries);
    boot.total_sectors = ld16(block.total_sectors);
    boot.media_descriptor = block.media_descriptor;
    boot.sectors_per_fat = ld16(block.sectors_per_fat);
    return boot;
}

// A 32-bit field of the rest of the sector, 0 when the sector ends first.
std::uint32_t rest32(const std::uint8_t *rest, std::uint32_t rest_length, std::uint32_t at) {
    return rest_length >= at + 4 ? ld32(rest + at) : 0;
}

// Reads past bytes nobody keeps, through transfer_buffer, in pieces that fit
// it: sectors larger than the buffer are read too.
void skip_or_die(std::uint64_t length, MediaStream *image) {
    while (length > 0) {
        std::uint32_t piece = length < TRANSFER_BUFFER_SIZE ? static_cast<std::uint32_t>(length)
                                                            : TRANSFER_BUFFER_SIZE;
        read_or_die(run_state.transfer_buffer, piece, 1, image);
        length -= piece;
    }
}

// Bytes one FAT copy gives entries of `clusters` clusters plus the two
// reserved ones in `bits`-bit entries.
std::uint64_t fat_bytes_for(std::uint64_t clusters, unsigned bits) {
    return ((clusters + 2) * bits + 7) / 8;
}

// The FAT type, from the cluster count, with the FAT's size where the count
// and the FAT disagree:
//  - a 16-bit FAT size of 0 with a 32-bit one: FAT32 whatever the count;
//  - below 4085 clusters FAT12;
//  - 4085 or more on a FAT too small for a FAT16 of 4085 clusters: FAT12.
//    This settles exactly 4085 clusters on a FAT sized for 12-bit entries
//    (its last cluster, 0xFF6, is still below the bad-cluster mark, and
//    older DOS formatted such volumes), and keeps a floppy whose total is
//    damaged a FAT12 floppy;
//  - below 65525 FAT16;
//  - exactly 65525 with a 16-bit FAT size (the FAT16 layout: a fixed root
//    and no root cluster): FAT16, its last cluster 0xFFF6 below 0xFFF7 in
//    the same way; so is more on a 16-bit-sized FAT too small for a FAT32 of
//    65525 clusters;
//  - else FAT32.
std::uint8_t decide_fat_bits(const BootParams &boot, std::uint32_t fat_size_32) {
    if (boot.sectors_per_fat == 0 && fat_size_32 != 0) {
        return 32;
    }
    const std::uint64_t fat_bytes =
        static_cast<std::uint64_t>(boot.fat_sectors) * boot.bytes_per_sector;
    const std::uint32_t clusters = boot.cluster_count;
    if (clusters < FAT16_MIN_CLUSTERS || fat_bytes < fat_bytes_for(FAT16_MIN_CLUSTERS, 16)) {
        return 12;
    }
    if (clusters < FAT32_MIN_CLUSTERS) {
        return 16;
    }
    if (boot.sectors_per_fat != 0 &&
        (clusters == FAT32_MIN_CLUSTERS || fat_bytes < fat_bytes_for(FAT32_MIN_CLUSTERS, 32))) {
        return 16;
    }
    return 32;
}

// The last data cluster of a FAT16 or FAT32 volume: the count's, cut to
// what one FAT copy holds and to what its entries can number (below the
// bad-cluster mark), with a warning when that leaves clusters out.
void set_last_cluster(BootParams &boot) {
    if (boot.fat_bits == 12) {
        boot.last_cluster = FAT12_LAST_DATA;
        return;
    }
    const std::uint64_t fat_bytes =
        static_cast<std::uint64_t>(boot.fat_sectors) * boot.bytes_per_sector;
    const std::uint64_t entries = fat_bytes * 8 / boot.fat_bits;
    const std::uint64_t counted = static_cast<std::uint64_t>(boot.cluster_count) + 1;
    std::uint64_t last = boot.fat_bits == 16 ? 0xFFF6 : 0x0FFFFFF6;
    last = counted < last ? counted : last;
    last = entries < last + 1 ? (entries >= 2 ? entries - 1 : 1) : last;
    if (last < counted) {
        con_begin_line();
        con_text(MSG_WARN_FAT_SHORT);
        con_printf("clusters = %llu / %lu\n", static_cast<unsigned long long>(last - 1),
                   static_cast<unsigned long>(boot.cluster_count));
    }
    boot.last_cluster = static_cast<std::uint32_t>(last);
}

} // namespace

void decode_volume(BootParams &boot, const std::uint8_t *rest, std::uint32_t rest_length) {
    boot.volume_sectors =
        boot.total_sectors != 0 ? boot.total_sectors : rest32(rest, rest_length, TOTAL_32_AT);
    std::uint32_t fat_size_32 = 0;
    if (boot.sectors_per_fat == 0) {
        // Those bytes are a FAT size only where it leaves a data area inside
        // the volume: on a FAT12 or FAT16 boot sector they hold the drive
        // number, the signature and the serial number.
        boot.fat_sectors = rest32(rest, rest_length, FAT_SIZE_32_AT);
        if (compute_data_start_sector(boot) < boot.volume_sectors) {
            fat_size_32 = boot.fat_sectors;
        }
    }
    boot.fat_sectors = boot.sectors_per_fat != 0 ? boot.sectors_per_fat : fat_size_32;
    boot.data_start_sector = compute_data_start_sector(boot);
    boot.cluster_count = 0;
    if (boot.sectors_per_cluster != 0 && boot.volume_sectors > boot.data_start_sector) {
        boot.cluster_count = static_cast<std::uint32_t>(
            (boot.volume_sectors - boot.data_start_sector) / boot.sectors_per_cluster);
    }
    boot.fat_bits = decide_fat_bits(boot, fat_size_32);
    if (boot.fat_bits == 32) {
        boot.root_cluster = rest32(rest, rest_length, ROOT_CLUSTER_AT) & FAT32_ENTRY_MASK;
        const std::uint16_t flags = rest_length >= EXT_FLAGS_AT + 2 ? ld16(rest + EXT_FLAGS_AT) : 0;
        const unsigned active = flags & 0x0F;
        boot.one_fat_active = (flags & ONE_FAT_ACTIVE) != 0;
        boot.active_fat = boot.one_fat_active && active < boot.fat_count ? active : 0;
    }
}

namespace {

void print_geometry_line(const char *label, unsigned long long value) {
    con_text(label);
    con_printf("%llu\n", value);
}

const char *table_name(PartitionTable table) {
    return table == TABLE_PC98 ? "PC-98" : "IBM";
}

// A hard disk's geometry (cylinders/heads/sectors, the sector size) and the
// partition read, after its container's line.
void print_hard_disk(const MediaStream *image, const MediaInfo &info) {
    if (info.sector_size == 0) {
        return;
    }
    con_text(MSG_GEO_DISK);
    if (info.heads != 0) {
        con_printf("%lu/%u/%u  ", static_cast<unsigned long>(info.cylinders), info.heads,
                   info.sectors);
    }
    con_printf("%lu\n", static_cast<unsigned long>(info.sector_size));
    MediaPartition p;
    for (std::uint16_t i = 0; info.partition != 0 && media_partition(image, i, &p); ++i) {
        if (p.number != info.partition) {
            continue;
        }
        con_text(MSG_GEO_PARTITION);
        con_printf("%s  #%u/%u  %s  %llu+%llu", table_name(info.table), p.number,
                   info.partition_count, media_kind_name(p.kind),
                   static_cast<unsigned long long>(p.start),
                   static_cast<unsigned long long>(p.length));
        con_printf(p.name[0] != '\0' ? "  %s\n" : "\n", p.name);
    }
}

// FAT12 and FAT16: the part of one copy that holds entries read, as it is
// kept in memory.
std::uint32_t fat_copy_bytes(const BootParams &boot) {
    if (boot.fat_bits == 32) {
        return 0;
    }
    std::uint64_t size = static_cast<std::uint64_t>(boot.fat_sectors) * boot.bytes_per_sector;
    const std::uint64_t needed =
        boot.fat_bits == 12 ? FAT12_MAX_BYTES : fat_bytes_for(boot.last_cluster - 1u, 16);
    return static_cast<std::uint32_t>(size < needed ? size : needed);
}

} // namespace

std::uint64_t fat_copy_position(unsigned copy) {
    // The boot sector is there even when no sector is reserved for it: the
    // first FAT follows it then.
    const BootParams &boot = run_state.boot;
    const std::uint32_t before = boot.reserved_sectors != 0 ? boot.reserved_sectors : 1;
    return (before + static_cast<std::uint64_t>(copy) * boot.fat_sectors) * boot.bytes_per_sector;
}

std::uint32_t root_entries_walked() {
    const BootParams &boot = run_state.boot;
    const std::uint64_t root = fat_copy_position(boot.fat_count);
    const std::uint64_t data = boot.data_start_sector * boot.bytes_per_sector;
    if (data <= root || (data - root) / DIR_ENTRY_SIZE >= boot.root_entries) {
        return boot.root_entries;
    }
    return static_cast<std::uint32_t>((data - root) / DIR_ENTRY_SIZE);
}

namespace {

// Allocates a cluster set's leaf pointers for every cluster number the
// volume can name as data.
void size_cluster_set(ClusterSet &set) {
    set.leaf_count = (run_state.boot.last_cluster >> CLUSTER_LEAF_SHIFT) + 1;
    const std::uint32_t bytes = set.leaf_count * static_cast<std::uint32_t>(sizeof(std::uint8_t *));
    set.leaves = static_cast<std::uint8_t **>(alloc_or_die(bytes));
    std::memset(set.leaves, 0, bytes);
}

void free_cluster_set(ClusterSet &set) {
    empty_cluster_set(set);
    host_free(set.leaves);
    set = ClusterSet{};
}

// FAT32: the active FAT must lie in the image up to the last entry read, or
// a volume claiming millions of clusters in a small file would be followed
// through reads that all fail. One byte read there tells.
void check_fat32_in_image(MediaStream *image) {
    Fat32Cache &cache = run_state.fat32[0];
    std::uint8_t last = 0;
    if (cache.size == 0 ||
        seek_or_die(image, static_cast<std::int64_t>(cache.position + cache.size - 1)) != 0 ||
        read_item_bytes(&last, 1, image) != 1) {
        fail(EXIT_READ, MSG_ERR_FAT_PAST_END, "clusters = %lu\n",
             static_cast<unsigned long>(run_state.boot.cluster_count));
    }
}

} // namespace

std::uint64_t compute_data_start_sector(const BootParams &boot) {
    const std::uint64_t root_bytes = static_cast<std::uint64_t>(boot.root_entries) * DIR_ENTRY_SIZE;
    return boot.reserved_sectors + static_cast<std::uint64_t>(boot.fat_count) * boot.fat_sectors +
           (root_bytes + boot.bytes_per_sector - 1) / boot.bytes_per_sector;
}

void read_boot_params(MediaStream *image) {
    read_or_die(run_state.transfer_buffer, 1, 11, image);
    BootBlock block;
    read_or_die(&block, sizeof block, 1, image);
    run_state.boot = decode_boot_block(block);
    BootParams &boot = run_state.boot;
    if (boot.bytes_per_sector < MIN_SECTOR_SIZE) {
        // Nothing may divide by it, and the rest of the sector has no length.
        fail(EXIT_READ, MSG_ERR_SECTOR_SIZE, "size = %u\n", boot.bytes_per_sector);
    }
    // The rest of the sector, its first piece kept: the 32-bit fields there
    // decide the type. The geometry is shown before a failed read of it, as
    // a 24-byte sector's read of 0 bytes fails.
    std::uint32_t rest = boot.bytes_per_sector - 11u - sizeof block;
    std::uint32_t first = rest < TRANSFER_BUFFER_SIZE ? rest : TRANSFER_BUFFER_SIZE;
    bool rest_read =
        first != 0 && read_item_bytes(run_state.transfer_buffer, first, image) == first;
    decode_volume(boot, run_state.transfer_buffer, rest_read ? first : 0);
    print_geometry();
    print_container(image);
    if (!rest_read) {
        read_failed(first, 0);
    }
    skip_or_die(rest - first, image);
    // Extra reserved sectors lie between the boot sector and the first FAT.
    if (boot.reserved_sectors > 1) {
        skip_or_die((boot.reserved_sectors - 1u) *
                        static_cast<std::uint64_t>(boot.bytes_per_sector),
                    image);
    }
    mount_volume();
}

void mount_volume() {
    set_last_cluster(run_state.boot);
    run_state.boot.volume_cluster_end = volume_cluster_end(run_state.boot);
    run_state.fat_size = fat_copy_bytes(run_state.boot);
    size_cluster_set(run_state.dir_clusters_walked);
    size_cluster_set(run_state.file_clusters_copied);
    size_cluster_set(run_state.report.dir_clusters_digested);
}

void print_geometry() {
    if (!run_state.show_geometry) {
        return;
    }
    const BootParams &boot = run_state.boot;
    // FAT12 shows the fields as they lie; FAT16 and FAT32 the totals that
    // count, and their type.
    const bool fat12 = boot.fat_bits == 12;
    print_geometry_line(MSG_GEO_BYTES_PER_SECTOR, boot.bytes_per_sector);
    print_geometry_line(MSG_GEO_SECTORS_PER_CLUSTER, boot.sectors_per_cluster);
    print_geometry_line(MSG_GEO_RESERVED, boot.reserved_sectors);
    print_geometry_line(MSG_GEO_FAT_COUNT, boot.fat_count);
    print_geometry_line(MSG_GEO_ROOT_ENTRIES, boot.root_entries);
    print_geometry_line(MSG_GEO_TOTAL_SECTORS, fat12 ? boot.total_sectors : boot.volume_sectors);
    print_geometry_line(MSG_GEO_MEDIA, boot.media_descriptor);
    print_geometry_line(MSG_GEO_SECTORS_PER_FAT, fat12 ? boot.sectors_per_fat : boot.fat_sectors);
    print_geometry_line(MSG_GEO_DATA_START, boot.data_start_sector);
    if (fat12) {
        return;
    }
    con_text(MSG_GEO_FAT_TYPE);
    con_printf("FAT%u\n", boot.fat_bits);
    print_geometry_line(MSG_GEO_CLUSTERS, boot.cluster_count);
    if (boot.fat_bits == 32) {
        print_geometry_line(MSG_GEO_ROOT_CLUSTER, boot.root_cluster);
    }
}

void print_container(const MediaStream *image) {
    MediaInfo info;
    media_info(image, &info);
    if (!run_state.show_geometry || info.format == MEDIA_RAW) {
        return;
    }
    con_text(MSG_GEO_CONTAINER);
    con_printf("%s  %u/%u", media_format_name(info.format), info.disk, info.disk_count);
    if (info.label[0] != '\0') {
        con_text("  ");
        con_image_text(info.label);
    }
    con_text("\n");
    print_hard_disk(image, info);
}

void prepare_fat32_cache(MediaStream *image) {
    const BootParams &boot = run_state.boot;
    run_state.fat_image = image;
    const unsigned caches = boot.fat_count < FAT32_COPIES_MAX ? boot.fat_count : FAT32_COPIES_MAX;
    run_state.fat32_caches = static_cast<std::uint8_t>(caches < 1 ? 1 : caches);
    for (unsigned c = 0; c < run_state.fat32_caches; ++c) {
        Fat32Cache &cache = run_state.fat32[c];
        // Cache 0 the active copy, then the others in their order. With
        // mirroring on the active one is copy 0, so cache c is copy c.
        unsigned copy = boot.active_fat;
        if (c != 0) {
            copy = c <= boot.active_fat ? c - 1 : c;
        }
        cache.position = fat_copy_position(copy);
        cache.size = fat_bytes_for(boot.last_cluster - 1u, 32);
        cache.bytes =
            static_cast<std::uint8_t *>(alloc_or_die(FAT32_BLOCK_SIZE * FAT32_CACHE_SLOTS));
        std::memset(cache.block, 0, sizeof cache.block);
    }
    if (boot.fat_count != 0) {
        check_fat32_in_image(image);
    }
}

namespace {

// Reads `length` bytes of a cache's copy from `start` into `bytes`, sector by
// sector past the first short read; returns the bits of the sectors (from
// `start`) it could not give, zeroed.
std::uint32_t read_fat32_range(const Fat32Cache &cache, std::uint64_t start, std::uint8_t *bytes,
                               std::uint32_t length) {
    MediaStream *image = run_state.fat_image;
    seek_or_die(image, static_cast<std::int64_t>(cache.position + start));
    std::uint32_t got = read_item_bytes(bytes, length, image);
    if (got == length) {
        return 0;
    }
    const std::uint32_t sector = fat32_lost_unit();
    std::uint32_t lost = 0;
    for (std::uint32_t at = got / sector * sector, s = got / sector; at < length;
         at += sector, ++s) {
        const std::uint32_t piece = length - at < sector ? length - at : sector;
        seek_or_die(image, static_cast<std::int64_t>(cache.position + start + at));
        if (read_item_bytes(bytes + at, piece, image) != piece) {
            std::memset(bytes + at, 0, piece);
            lost |= 1u << s;
        }
    }
    return lost;
}

} // namespace

const std::uint8_t *fat32_block(unsigned copy, std::uint64_t at, std::uint32_t *lost) {
    Fat32Cache &cache = run_state.fat32[copy];
    const auto block = static_cast<std::uint32_t>(at / FAT32_BLOCK_SIZE);
    const std::uint32_t slot = block % FAT32_CACHE_SLOTS;
    std::uint8_t *bytes = cache.bytes + static_cast<std::size_t>(slot) * FAT32_BLOCK_SIZE;
    if (lost != nullptr) {
        *lost = 0;
    }
    if (cache.block[slot] == block + 1) {
        return bytes;
    }
    // Read where the block lies, then back to where the walk or the copy
    // was: the FAT is read between their own reads.
    MediaStream *image = run_state.fat_image;
    const std::int64_t saved = media_tell(image);
    const std::uint64_t start = static_cast<std::uint64_t>(block) * FAT32_BLOCK_SIZE;
    const auto length = static_cast<std::uint32_t>(
        cache.size - start < FAT32_BLOCK_SIZE ? cache.size - start : FAT32_BLOCK_SIZE);
    // What the image does not hold reads as free entries: chains end there.
    std::memset(bytes, 0, FAT32_BLOCK_SIZE);
    std::uint32_t missing = ~0u;
    if (run_state.boot.fat_count != 0) {
        missing = read_fat32_range(cache, start, bytes, length);
        // A sector the copy lacks is taken from the first other copy that holds it.
        const std::uint32_t sector = fat32_lost_unit();
        std::uint8_t spare[FAT32_BLOCK_SIZE];
        for (unsigned other = 0; other < run_state.fat32_caches && missing != 0; ++other) {
            if (other == copy) {
                continue;
            }
            const std::uint32_t other_lost =
                read_fat32_range(run_state.fat32[other], start, spare, length);
            for (std::uint32_t s = 0; s * sector < length; ++s) {
                if ((missing >> s & 1u) && !(other_lost >> s & 1u)) {
                    const std::uint32_t piece =
                        length - s * sector < sector ? length - s * sector : sector;
                    std::memcpy(bytes + s * sector, spare + s * sector, piece);
                    missing &= ~(1u << s);
                }
            }
        }
    }
    if (lost != nullptr) {
        *lost = missing;
    }
    cache.block[slot] = block + 1;
    seek_or_die(image, saved);
    return bytes;
}

std::uint32_t fat32_next(unsigned copy, std::uint32_t cluster) {
    const Fat32Cache &cache = run_state.fat32[copy];
    const std::uint64_t at = static_cast<std::uint64_t>(cluster) * 4;
    if (cache.bytes == nullptr || at + 4 > cache.size) {
        return 0;
    }
    return ld32(fat32_block(copy, at, nullptr) + at % FAT32_BLOCK_SIZE) & FAT32_ENTRY_MASK;
}

void release_volume() {
    claims_free();
    free_fat_copies();
    host_free(run_state.fat_copies[0]);
    run_state.fat_copies[0] = nullptr;
    run_state.fat_buffer = nullptr;
    run_state.fat_size = 0;
    for (Fat32Cache &cache : run_state.fat32) {
        host_free(cache.bytes);
        cache = Fat32Cache{};
    }
    run_state.fat32_caches = 0;
    free_cluster_set(run_state.dir_clusters_walked);
    free_cluster_set(run_state.file_clusters_copied);
    free_cluster_set(run_state.report.dir_clusters_digested);
}

void empty_cluster_set(ClusterSet &set) {
    for (std::uint32_t i = 0; i < set.leaf_count; ++i) {
        host_free(set.leaves[i]);
        set.leaves[i] = nullptr;
    }
}

void add_cluster_leaf(ClusterSet &set, std::uint32_t leaf) {
    set.leaves[leaf] = static_cast<std::uint8_t *>(alloc_or_die(CLUSTER_LEAF_BITS / 8));
    std::memset(set.leaves[leaf], 0, CLUSTER_LEAF_BITS / 8);
}

std::uint64_t cluster_position(std::uint32_t cluster) {
    return cluster_to_sector(cluster) * run_state.boot.bytes_per_sector;
}
