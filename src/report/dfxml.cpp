// Digital Forensics XML as The Sleuth Kit's fiwalk writes it for a FAT
// volume: its elements in its order, times zone-less with their precision,
// byte runs and digests per file. What fiwalk has no element for (the
// attributes, the 8.3 name, the start cluster, the container and the disk)
// goes in voxen's own namespace, where the schema lets other namespaces in.
#include <cstring>

#include "image/image.h"
#include "report/report.h"
#include "run/run_state.h"

namespace {

constexpr char VOXEN_NAMESPACE[] = "urn:voxen:dfxml:1";

void put_element(const char *indent, const char *name, std::uint64_t value) {
    report_put_text(indent);
    report_put_text("<");
    report_put_text(name);
    report_put_text(">");
    report_put_number(value);
    report_put_text("</");
    report_put_text(name);
    report_put_text(">\n");
}

void put_text_element(const char *indent, const char *name, const char *utf8, std::size_t length) {
    report_put_text(indent);
    report_put_text("<");
    report_put_text(name);
    report_put_text(">");
    report_put_xml(utf8, length);
    report_put_text("</");
    report_put_text(name);
    report_put_text(">\n");
}

void put_time(const char *name, const char *precision, const char *moment, std::size_t length) {
    if (length == 0) {
        return; // no real moment: fiwalk leaves such a time out too
    }
    report_put_text("      <");
    report_put_text(name);
    report_put_text(" prec=\"");
    report_put_text(precision);
    report_put_text("\">");
    report_put(moment, length);
    report_put_text("</");
    report_put_text(name);
    report_put_text(">\n");
}

std::uint32_t cluster_bytes() {
    return static_cast<std::uint32_t>(run_state.boot.sectors_per_cluster) *
           run_state.boot.bytes_per_sector;
}

// One byte run: where the bytes lie in the file, on the volume, and in the
// image file itself (a container's own bytes); a run of filled bytes has no
// place in the image file, only its fill byte, and one the reader decoded
// (a compressed container) neither.
struct ByteRun {
    std::uint64_t file_offset;
    std::uint64_t fs_offset;
    std::uint64_t img_offset;
    std::uint64_t length;
    SectorSource source;
    std::uint8_t fill;
};

void put_run(const ByteRun &run) {
    if (run.length == 0) {
        return;
    }
    report_put_text("       <byte_run file_offset='");
    report_put_number(run.file_offset);
    report_put_text("' fs_offset='");
    report_put_number(run.fs_offset);
    if (run.source == SOURCE_FILE) {
        report_put_text("' img_offset='");
        report_put_number(run.img_offset);
    } else if (run.source == SOURCE_FILL) {
        report_put_text("' fill='");
        report_put_number(run.fill);
    }
    report_put_text("' len='");
    report_put_number(run.length);
    report_put_text("'/>\n");
}

// Adds `length` bytes at volume offset `position` to the runs: a run grows
// while the next bytes follow it on the volume and in the image file alike.
void add_bytes(ByteRun &run, std::uint64_t file_offset, std::uint64_t position,
               std::uint64_t length, MediaStream *image) {
    while (length > 0) {
        MediaPlace place = media_place(image, position);
        if (place.source == SOURCE_MISSING || place.length == 0) {
            return;
        }
        std::uint64_t take = place.length < length ? place.length : length;
        const bool follows =
            run.length != 0 && run.fs_offset + run.length == position &&
            run.source == place.source &&
            (place.source == SOURCE_FILE ? run.img_offset + run.length == place.file_offset
                                         : run.fill == place.fill);
        if (!follows) {
            put_run(run);
            run = ByteRun{file_offset, position, place.file_offset, 0, place.source, place.fill};
        }
        run.length += take;
        file_offset += take;
        position += take;
        length -= take;
    }
}

// The runs of the bytes the digests were taken of: the chain again from its
// start, in the loaded FAT, for as many bytes as the copy took.
void put_byte_runs(const ReportRecord &record, MediaStream *image) {
    ChainCursor c = chain_start(*record.entry);
    std::uint64_t left = record.chain.copied;
    if (left == 0 || c.cluster_size == 0) {
        return;
    }
    report_put_text("      <byte_runs>\n");
    ByteRun run{};
    std::uint64_t file_offset = 0;
    while (left > 0 && is_data_cluster(c.cluster)) {
        std::uint64_t take = c.cluster_size < left ? c.cluster_size : left;
        add_bytes(run, file_offset, cluster_position(c.cluster), take, image);
        file_offset += take;
        left -= take;
        c.cluster = fat_next(c.cluster);
    }
    put_run(run);
    report_put_text("      </byte_runs>\n");
}

void put_digest(const char *type, const std::uint8_t *bytes, std::size_t length) {
    report_put_text("      <hashdigest type='");
    report_put_text(type);
    report_put_text("'>");
    report_put_hex(bytes, length);
    report_put_text("</hashdigest>\n");
}

void put_error(const ReportRecord &record) {
    report_put_text("      <error>");
    report_put_text(damage_word(record.damage));
    report_put_text(": ");
    report_put_number(record.chain.copied);
    report_put_text(" of ");
    report_put_number(entry_file_size(*record.entry));
    report_put_text(" bytes read, cluster ");
    report_put_number(record.chain.cluster);
    report_put_text("; the digests are of the bytes read</error>\n");
}

// Where the volume starts on its disk: the chosen partition's first byte, 0
// for a floppy.
std::uint64_t partition_start(const MediaStream *image, const MediaInfo &info) {
    MediaPartition partition;
    for (std::uint16_t k = 0; info.partition != 0 && media_partition(image, k, &partition); ++k) {
        if (partition.number == info.partition) {
            return partition.start;
        }
    }
    return 0;
}

// Typed text (an argument, the image path) as XML text, checked as UTF-8
// piece by piece; a piece never ends inside a character.
void put_checked_xml(const char *text) {
    constexpr std::size_t PIECE = 256;
    char checked[4 * PIECE + 1];
    for (std::size_t left = std::strlen(text); left > 0;) {
        std::size_t piece = left < PIECE ? left : PIECE;
        for (int back = 0; back < 3 && piece < left && piece > 1 &&
                           (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80;
             ++back) {
            --piece;
        }
        report_put_xml(checked, utf8_checked(text, piece, checked));
        text += piece;
        left -= piece;
    }
}

} // namespace

void dfxml_begin(MediaStream *image, const char *image_path, int argc, char **argv) {
    report_put_text("<?xml version='1.0' encoding='UTF-8'?>\n"
                    "<dfxml\n"
                    "  xmlns='http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'\n"
                    "  xmlns:dc='http://purl.org/dc/elements/1.1/'\n"
                    "  xmlns:voxen='");
    report_put_text(VOXEN_NAMESPACE);
    report_put_text("'\n"
                    "  version='1.0'>\n"
                    "  <metadata>\n"
                    "    <dc:type>Disk Image</dc:type>\n"
                    "  </metadata>\n"
                    "  <creator version='1.0'>\n"
                    "    <program>voxen</program>\n"
                    "    <version>1.00</version>\n"
                    "    <execution_environment>\n"
                    "      <command_line>");
    for (int i = 0; i < argc; ++i) {
        put_checked_xml(i == 0 ? "voxen" : argv[i]);
        report_put_text(i + 1 < argc ? " " : "");
    }
    report_put_text("</command_line>\n"
                    "    </execution_environment>\n"
                    "  </creator>\n"
                    "  <source>\n");
    report_put_text("    <image_filename>");
    put_checked_xml(image_path);
    report_put_text("</image_filename>\n"
                    "  </source>\n"
                    "  <volume offset='");
    MediaInfo info;
    media_info(image, &info);
    const std::uint64_t partition_offset = partition_start(image, info);
    report_put_number(partition_offset);
    report_put_text("'>\n");
    const BootParams &boot = run_state.boot;
    const std::uint32_t block_size = cluster_bytes();
    const std::uint64_t volume_bytes =
        static_cast<std::uint64_t>(boot.volume_sectors) * boot.bytes_per_sector;
    const std::uint64_t blocks = block_size == 0 ? 0 : volume_bytes / block_size;
    put_element("    ", "partition_offset", partition_offset);
    put_element("    ", "sector_size", boot.bytes_per_sector);
    put_element("    ", "block_size", block_size);
    // fiwalk's codes: The Sleuth Kit's file-system types FAT12, FAT16, FAT32.
    const bool fat32 = boot.fat_bits == 32;
    const bool fat16 = boot.fat_bits == 16;
    put_element("    ", "ftype", fat32 ? 8 : fat16 ? 4 : 2);
    put_text_element("    ", "ftype_str", fat32 ? "fat32" : fat16 ? "fat16" : "fat12", 5);
    put_element("    ", "block_count", blocks);
    put_element("    ", "first_block", 0);
    if (blocks != 0) {
        put_element("    ", "last_block", blocks - 1);
    }
    const char *container = media_format_name(info.format);
    if (container[0] != '\0') {
        put_text_element("    ", "voxen:container", container, std::strlen(container));
        put_element("    ", "voxen:disk", info.disk);
        put_element("    ", "voxen:disk_count", info.disk_count);
    }
    if (info.partition != 0) {
        put_element("    ", "voxen:partition", info.partition);
    }
}

void dfxml_entry(const ReportRecord &record, MediaStream *image) {
    const DirEntry &entry = *record.entry;
    Report &r = run_state.report;
    report_put_text("    <fileobject>\n");
    put_text_element("      ", "filename", record.path, record.path_length);
    if (record.damage != CHAIN_INTACT) {
        put_error(record);
    }
    put_element("      ", "partition", 1);
    put_element("      ", "id", ++r.objects);
    put_text_element("      ", "name_type", record.directory ? "d" : "r", 1);
    // A directory's size is its clusters', as fiwalk gives it.
    put_element("      ", "filesize",
                record.directory ? record.chain.copied : entry_file_size(entry));
    if (record.deleted) {
        put_element("      ", "unalloc", 1); // as fiwalk marks a deleted entry
    }
    put_element("      ", "alloc", record.deleted ? 0 : 1);
    put_element("      ", "used", 1);
    put_element("      ", "meta_type", record.directory ? 2 : 1);
    char moment[20];
    put_time("mtime", "2", moment,
             format_dos_moment(entry_date(entry), entry_time(entry), 0, moment));
    std::size_t day = format_dos_day(entry_accessed_date(entry), moment);
    if (day != 0) {
        std::memcpy(moment + day, "T00:00:00", 10);
        day += 9;
    }
    put_time("atime", "86400", moment, day);
    put_time("crtime", "2", moment,
             format_dos_moment(entry_created_date(entry), entry_created_time(entry),
                               entry_created_hundredths(entry) / 100, moment));
    char attributes[6];
    put_text_element("      ", "voxen:attributes", attributes,
                     attribute_letters(entry.attr, attributes));
    put_text_element("      ", "voxen:short_name", record.short_name,
                     std::strlen(record.short_name));
    put_element("      ", "voxen:start_cluster", entry_cluster(entry));
    if (!record.deleted) {
        put_byte_runs(record, image);
    }
    if (record.has_digests) {
        put_digest("md5", record.digests.md5, sizeof record.digests.md5);
        put_digest("sha1", record.digests.sha1, sizeof record.digests.sha1);
        put_digest("sha256", record.digests.sha256, sizeof record.digests.sha256);
    }
    report_put_text("    </fileobject>\n");
}

void dfxml_end() {
    report_put_text("  </volume>\n"
                    "</dfxml>\n");
}
