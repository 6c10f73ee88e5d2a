// The disk inside the image file. A floppy image may be the sectors alone
// (raw) or wrapped in an emulator's or copy tool's container; the media layer
// recognises the container from the file's bytes, never from its name, and
// presents the disk it holds as the plain run of its sectors in cylinder,
// head, sector order, behind the same stream operations the host offers:
// whole-item reads, the position, and a seek from the start.
//
// A container is read through an index: for every sector, where its data
// lies in the file (or the byte that fills it), or that the container does
// not hold it. It is built at open, or track by track as reads first need
// them when the volume's boot sector gives the geometry. No sector data is
// copied, so memory stays bounded by the container's own tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

enum MediaFormat : std::uint8_t {
    MEDIA_RAW = 0,
    MEDIA_D88,
    MEDIA_FDI,
    MEDIA_NFD_R0,
    MEDIA_NFD_R1,
    MEDIA_FDD,
    MEDIA_DIM,
    MEDIA_DCP,
    MEDIA_IMD,
    MEDIA_TD0,
    MEDIA_CQM,
    MEDIA_HFE,
    // Hard-disk containers: after every floppy format (media.cpp tells them
    // by their place here).
    MEDIA_HDI,
    MEDIA_NHD,
    MEDIA_THD,
    MEDIA_HDD,
    MEDIA_SLH,
    MEDIA_VHD_FIXED,
    MEDIA_VHD_DYNAMIC,
    MEDIA_RAW_DISK, // a raw hard-disk dump: no header, a partition table
};

// Why a recognised container cannot be read at all.
enum MediaProblem : std::uint8_t {
    MEDIA_OK = 0,
    MEDIA_NO_FILE,           // the file cannot be opened (no container involved)
    MEDIA_NO_MEMORY,         // the index does not fit in memory
    MEDIA_HEADER_PAST_FILE,  // the header, or a table it names, runs past the file
    MEDIA_BAD_HEADER,        // a header field outside what the format allows
    MEDIA_NO_SECTORS,        // the container holds no readable sector
    MEDIA_NO_SUCH_DISK,      // the disk asked for is not in the file
    MEDIA_UNSUPPORTED,       // a revision of the format this reader does not read
    MEDIA_NO_SUCH_PARTITION, // the partition asked for is not in the table
    MEDIA_DIFFERENCING,      // a VHD that holds only changes to a parent disk
    MEDIA_NOT_FAT,           // the chosen partition (or every one) holds no FAT volume
    MEDIA_PAST_END,          // the chosen partition starts past the end of the image
    MEDIA_TABLE_SELF,        // a partition table names its own sector as a partition
    MEDIA_TABLE_LOOP,        // an extended-partition chain comes back on itself
};

// The disk number media_open takes when the user named none: the first disk,
// or on a partitioned disk its first FAT volume.
inline constexpr std::uint32_t MEDIA_DISK_DEFAULT = 0x10000;

// The partition tables a hard disk may carry.
enum PartitionTable : std::uint8_t {
    TABLE_NONE = 0, // a volume at sector 0, or a floppy
    TABLE_PC98,
    TABLE_MBR,
};

// What a hard-disk header says that the file or the table contradicts; the
// better source was used.
enum HeaderNote : std::uint8_t {
    HEADER_AGREES = 0,
    HEADER_DATA_SIZE, // the data size is neither the file's nor the geometry's
    HEADER_GEOMETRY,  // the heads and sectors do not fit the partition table
    HEADER_CHECKSUM,  // a VHD footer's checksum is wrong
};

inline constexpr std::size_t MEDIA_LABEL_SIZE = 64;

// What the container says about itself, for the geometry listing.
struct MediaInfo {
    MediaFormat format;
    std::uint16_t disk;       // 1-based disk in the file
    std::uint16_t disk_count; // disks in the file
    // The disk's name or the image's comment: printable Shift-JIS bytes,
    // NUL-terminated, empty when the container has none.
    char label[MEDIA_LABEL_SIZE];
    // A hard disk: its geometry (0 for a floppy container or a raw floppy),
    // the table read, and the partition chosen (0 for none).
    std::uint32_t cylinders;
    std::uint16_t heads;
    std::uint16_t sectors;
    std::uint32_t sector_size;
    PartitionTable table;
    std::uint16_t partition;       // the number a user sees it by
    std::uint16_t partition_count; // partitions in the table
    HeaderNote header_note;
    bool partition_cut;       // the chosen partition runs past the end of the image
    std::uint64_t disk_bytes; // the disk's plain run as the file holds it
};

// One partition of a hard disk's table, for the note that names them all.
enum PartitionKind : std::uint8_t {
    KIND_FAT12 = 0,
    KIND_FAT16,
    KIND_FAT32,
    KIND_NTFS,
    KIND_EXFAT,
    KIND_BSD,
    KIND_LINUX,
    KIND_FAT8,
    KIND_GPT, // an IBM table's protective entry: the disk's GUID table is not read
    KIND_UNKNOWN,
};
inline constexpr std::size_t PARTITION_NAME_SIZE = 17;
struct MediaPartition {
    std::uint16_t number;           // as a user sees it (the table's slot; logicals from 5)
    std::uint8_t type;              // the table's system byte (PC-98: without the active bit)
    PartitionKind kind;             // what its first sector holds, else what the type says
    std::uint64_t start;            // byte offset in the disk
    std::uint64_t length;           // bytes
    char name[PARTITION_NAME_SIZE]; // PC-98: the name, blanks trimmed; else ""
};

struct MediaStream;

struct MediaOpenResult {
    MediaStream *stream; // null on failure
    MediaProblem problem;
    MediaFormat format;       // the container recognised, also on failure
    std::uint16_t disk_count; // for MEDIA_NO_SUCH_DISK (partitions: MEDIA_NO_SUCH_PARTITION)
    std::uint64_t disk_bytes; // for MEDIA_PAST_END
    // The partition chosen or the one refused (MEDIA_NOT_FAT, MEDIA_PAST_END).
    MediaPartition partition;
};

// Opens the image file (the path as host_open takes it) and
// recognises its container. disk is the 1-based disk of a multi-disk
// container or the partition of a partitioned disk, or MEDIA_DISK_DEFAULT.
// A partitioned disk's stream is the chosen volume alone: reads, seeks and
// the sectors below count from its first byte.
MediaOpenResult media_open(HostPath path, std::uint32_t disk);
// The plain run: as host_read, host_tell and host_seek, on the disk's bytes.
// A read stops short at a sector the container does not hold, or at the end
// of the disk.
std::size_t media_read(void *dst, std::size_t size, std::size_t count, MediaStream *stream);
std::int64_t media_tell(MediaStream *stream);
int media_seek(MediaStream *stream, std::uint64_t offset);
int media_close(MediaStream *stream);
// The host stream of the image file, for the checks that compare files.
HostStream *media_host_stream(MediaStream *stream);
// Frees every stream still open (the host closes their files at exit).
void media_release_all();

void media_info(const MediaStream *stream, MediaInfo *info);
// The partitions of a hard disk's table, in the order of their numbers; false
// past the last.
bool media_partition(const MediaStream *stream, std::uint16_t index, MediaPartition *out);
// The kind's short name ("FAT16", "NTFS", ...).
const char *media_kind_name(PartitionKind kind);
// Where byte `offset` of the volume lies in the image file; false when the
// file does not store it (a sector the container fills or does not hold).
bool media_file_offset(MediaStream *stream, std::uint64_t offset, std::uint64_t *file_offset);
// How many reads so far returned bytes of a sector that the container stored
// with an error status (a CRC or data error, a deleted-data mark): a reader
// compares the count before and after a copy to learn whether it was damaged.
std::uint32_t media_damaged_reads(const MediaStream *stream);
// The container's short name ("D88", "FDI", ...); "" for a raw image.
const char *media_format_name(MediaFormat format);

// Where one sector of the plain run comes from, for tools that check the
// index against the file (the fuzz target).
enum SectorSource : std::uint8_t {
    SOURCE_MISSING = 0, // the container does not hold it: reads stop there
    SOURCE_FILE,        // `length` bytes at `offset`; reads stop after them
    SOURCE_FILL,        // every byte is `fill`
    SOURCE_DECODED,     // `length` bytes the reader decoded into memory (at `offset` there)
};
struct MediaSector {
    SectorSource source;
    std::uint8_t fill;
    bool damaged;
    std::uint64_t offset; // a hard disk's sectors may lie past 4 GiB of the file
    std::uint32_t length;
};
// The sector size and count of the plain run (0 and 0 for a raw image, which
// has no index), and each sector's source.
std::uint32_t media_sector_size(const MediaStream *stream);
std::uint32_t media_sector_count(MediaStream *stream);
// Sectors per track of the plain run (0 for a raw image).
std::uint32_t media_sectors_per_track(const MediaStream *stream);
// (Not const: a container's tracks may be read when first needed.)
MediaSector media_sector(MediaStream *stream, std::uint32_t sector);
// The bytes of the file that hold sector data: no sector's data lies outside.
void media_data_area(const MediaStream *stream, std::uint64_t *start, std::uint64_t *end);

// Where byte `offset` of the volume lies, for reports that name offsets in
// the image file itself (a container's bytes, not the disk's), as
// media_file_offset with the rest of the answer: the byte's source, and how
// many bytes from there follow it in the file just as they follow it on the
// volume (the rest of its sector; for a raw image the rest of the file).
// SOURCE_FILL: `length` bytes of `fill`; SOURCE_DECODED: bytes the reader
// decoded, which have no place in the file.
struct MediaPlace {
    SectorSource source;
    std::uint8_t fill;
    std::uint64_t file_offset;
    std::uint64_t length;
};
MediaPlace media_place(MediaStream *stream, std::uint64_t offset);
