// The boot-sector geometry. The boot sector and the reserved sectors are
// read in order, without a seek; the FAT copies follow (fat_copies.cpp).
#include <cstring>

#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/image.h"
#include "run/run_state.h"

namespace {

// The smallest sector that holds the 24 bytes read before its rest.
constexpr std::uint16_t MIN_SECTOR_SIZE = 24;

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

// Reads past bytes nobody keeps, through transfer_buffer, in pieces that fit
// it: sectors larger than the buffer are read too.
void skip_or_die(std::uint32_t length, MediaStream *image) {
    while (length > 0) {
        std::uint32_t piece = length < TRANSFER_BUFFER_SIZE ? length : TRANSFER_BUFFER_SIZE;
        read_or_die(run_state.transfer_buffer, piece, 1, image);
        length -= piece;
    }
}

// Clusters in the data area, counted in 32 bits as the volume's own numbers
// mean them; the total is the 32-bit count at offset 32 when the 16-bit one
// is 0.
std::uint32_t count_data_clusters(const BootParams &boot, const std::uint8_t *rest,
                                  std::uint32_t rest_length) {
    std::uint32_t total = boot.total_sectors;
    if (total == 0 && rest_length >= 32 - 24 + 4) {
        total = ld32(rest + (32 - 24));
    }
    std::uint32_t root_sectors = (static_cast<std::uint32_t>(boot.root_entries) * DIR_ENTRY_SIZE +
                                  boot.bytes_per_sector - 1) /
                                 boot.bytes_per_sector;
    std::uint32_t before_data = boot.reserved_sectors +
                                static_cast<std::uint32_t>(boot.fat_count) * boot.sectors_per_fat +
                                root_sectors;
    if (boot.sectors_per_cluster == 0 || total <= before_data) {
        return 0;
    }
    return (total - before_data) / boot.sectors_per_cluster;
}

// Only FAT12 is read as FAT12: a volume of 4085 clusters or more whose FAT
// holds 16-bit entries for all of them is FAT16, and one without a 16-bit FAT
// size that calls itself FAT32 is FAT32. A large total alone refuses
// nothing: odd FAT12 geometries keep what they give.
void refuse_other_fat_types(const std::uint8_t *rest, std::uint32_t rest_length) {
    constexpr std::uint32_t FAT16_MIN_CLUSTERS = 4085;
    constexpr std::uint32_t FAT32_TYPE_AT = 82 - 24;
    const BootParams &boot = run_state.boot;
    if (boot.sectors_per_fat == 0 && rest_length >= FAT32_TYPE_AT + 5 &&
        std::memcmp(rest + FAT32_TYPE_AT, "FAT32", 5) == 0) {
        fail(EXIT_READ, MSG_ERR_FAT32);
    }
    std::uint32_t clusters = count_data_clusters(boot, rest, rest_length);
    std::uint32_t fat_size =
        static_cast<std::uint32_t>(boot.bytes_per_sector) * boot.sectors_per_fat;
    if (clusters >= FAT16_MIN_CLUSTERS &&
        fat_size >= (static_cast<std::uint64_t>(clusters) + 2) * 2) {
        fail(EXIT_READ, MSG_ERR_FAT16);
    }
}

void print_geometry_line(const char *label, unsigned value) {
    con_text(label);
    con_printf("%u\n", value);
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

} // namespace

std::uint16_t compute_data_start_sector(const BootParams &boot) {
    // 16-bit arithmetic throughout, as the volume's own numbers are.
    std::uint16_t root_bytes = static_cast<std::uint16_t>(boot.root_entries * DIR_ENTRY_SIZE);
    std::uint16_t sector =
        static_cast<std::uint16_t>(boot.fat_count * boot.sectors_per_fat + boot.reserved_sectors +
                                   root_bytes / boot.bytes_per_sector);
    if (root_bytes % boot.bytes_per_sector != 0) {
        ++sector;
    }
    return sector;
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
    boot.data_start_sector = compute_data_start_sector(boot);
    print_geometry();
    print_container(image);

    // The rest of the sector, its first piece kept long enough to tell a
    // FAT16 or FAT32 volume. One read, even of 0 bytes: a 24-byte sector
    // fails here.
    std::uint32_t rest = boot.bytes_per_sector - 11u - sizeof block;
    std::uint32_t first = rest < TRANSFER_BUFFER_SIZE ? rest : TRANSFER_BUFFER_SIZE;
    read_or_die(run_state.transfer_buffer, first, 1, image);
    refuse_other_fat_types(run_state.transfer_buffer, first);
    skip_or_die(rest - first, image);
    // Extra reserved sectors lie between the boot sector and the first FAT.
    if (boot.reserved_sectors > 1) {
        skip_or_die((boot.reserved_sectors - 1u) * boot.bytes_per_sector, image);
    }
}

void print_geometry() {
    if (!run_state.show_geometry) {
        return;
    }
    const BootParams &boot = run_state.boot;
    print_geometry_line(MSG_GEO_BYTES_PER_SECTOR, boot.bytes_per_sector);
    print_geometry_line(MSG_GEO_SECTORS_PER_CLUSTER, boot.sectors_per_cluster);
    print_geometry_line(MSG_GEO_RESERVED, boot.reserved_sectors);
    print_geometry_line(MSG_GEO_FAT_COUNT, boot.fat_count);
    print_geometry_line(MSG_GEO_ROOT_ENTRIES, boot.root_entries);
    print_geometry_line(MSG_GEO_TOTAL_SECTORS, boot.total_sectors);
    print_geometry_line(MSG_GEO_MEDIA, boot.media_descriptor);
    print_geometry_line(MSG_GEO_SECTORS_PER_FAT, boot.sectors_per_fat);
    print_geometry_line(MSG_GEO_DATA_START, boot.data_start_sector);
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

std::uint32_t cluster_position(std::uint16_t cluster) {
    return static_cast<std::uint32_t>(cluster_to_sector(cluster)) * run_state.boot.bytes_per_sector;
}
