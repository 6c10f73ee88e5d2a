// Disks without a BPB: DOS 1 wrote none, and a damaged boot sector may hold
// none any more. The media byte that starts the FAT and the image's size
// then name one of the standard formats, whose layout is known.
#include <cstring>

#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/image.h"
#include "run/run_state.h"

namespace {

// The standard formats, as DOS and PC-98 MS-DOS formatted them: one reserved
// sector and two FAT copies each.
struct KnownLayout {
    std::uint16_t bytes_per_sector;
    std::uint8_t sectors_per_cluster;
    std::uint16_t root_entries;
    std::uint16_t total_sectors;
    std::uint8_t media;
    std::uint16_t sectors_per_fat;
};
constexpr KnownLayout KNOWN_LAYOUTS[] = {
    {512, 1, 64, 320, 0xFE, 1},    // 160 KB: 5.25", one side, 8 sectors a track
    {512, 1, 64, 360, 0xFC, 2},    // 180 KB: one side, 9 sectors
    {512, 2, 112, 640, 0xFF, 1},   // 320 KB: two sides, 8 sectors
    {512, 2, 112, 720, 0xFD, 2},   // 360 KB: two sides, 9 sectors
    {512, 2, 112, 1280, 0xFB, 2},  // 640 KB: PC-98 2DD, 8 sectors
    {512, 2, 112, 1440, 0xF9, 3},  // 720 KB: 3.5" 2DD
    {512, 1, 224, 2400, 0xF9, 7},  // 1.2 MB: 5.25" 2HD, 15 sectors
    {1024, 1, 192, 1232, 0xFE, 2}, // 1.25 MB: PC-98 2HD, 8 sectors of 1024 bytes
    {512, 1, 224, 2880, 0xF0, 9},  // 1.44 MB: 3.5" 2HD
};

bool is_power_of_two(unsigned v, unsigned low, unsigned high) {
    return v >= low && v <= high && (v & (v - 1)) == 0;
}

bool byte_at(MediaStream *image, std::uint64_t at, std::uint8_t &value) {
    return media_seek(image, at) == 0 && read_item_bytes(&value, 1, image) == 1;
}

// The image holds exactly `size` bytes: its last byte is there, the next is
// not.
bool image_size_is(MediaStream *image, std::uint32_t size) {
    std::uint8_t b;
    return byte_at(image, size - 1, b) && !byte_at(image, size, b);
}

// The FAT starts right after the one boot sector with the media byte and two
// 0xFF bytes.
bool fat_starts_with(MediaStream *image, std::uint32_t at, std::uint8_t media) {
    std::uint8_t head[3];
    return media_seek(image, at) == 0 && read_item_bytes(head, 3, image) == 3 && head[0] == media &&
           head[1] == 0xFF && head[2] == 0xFF;
}

} // namespace

bool infer_layout_without_bpb(MediaStream *image) {
    BootBlock block;
    if (media_seek(image, 11) != 0 ||
        read_item_bytes(&block, sizeof block, image) != sizeof block) {
        seek_or_die(image, 0);
        return false;
    }
    // A BPB whose sector size and cluster size are both real ones is the
    // volume's own, however damaged, and so is one whose media byte is the
    // FAT's: such a boot sector is read as it stands.
    const bool sizes_real = is_power_of_two(ld16(block.bytes_per_sector), 128, 4096) &&
                            is_power_of_two(block.sectors_per_cluster, 1, 128);
    for (const KnownLayout &k : KNOWN_LAYOUTS) {
        if (sizes_real || block.media_descriptor == k.media ||
            !fat_starts_with(image, k.bytes_per_sector, k.media) ||
            !image_size_is(image,
                           static_cast<std::uint32_t>(k.total_sectors) * k.bytes_per_sector)) {
            continue;
        }
        BootParams &boot = run_state.boot;
        boot = BootParams{};
        boot.bytes_per_sector = k.bytes_per_sector;
        boot.sectors_per_cluster = k.sectors_per_cluster;
        boot.reserved_sectors = 1;
        boot.fat_count = 2;
        boot.root_entries = k.root_entries;
        boot.total_sectors = k.total_sectors;
        boot.media_descriptor = k.media;
        boot.sectors_per_fat = k.sectors_per_fat;
        decode_volume(boot, nullptr, 0);
        run_state.layout_inferred = true;
        print_geometry();
        if (run_state.show_geometry) {
            con_text(MSG_NOTE_LAYOUT_INFERRED);
        }
        print_container(image);
        mount_volume();
        seek_or_die(image, k.bytes_per_sector);
        return true;
    }
    seek_or_die(image, 0);
    return false;
}
