// Inside the media layer: the open stream, its sector index, and what every
// container reader shares. Only src/media/ includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/media.h"
#include "platform/platform.h"
#include "records/bytes.h"

// The largest sector any reader accepts (size code 6).
inline constexpr std::uint32_t MEDIA_MAX_SECTOR = 8192;
inline constexpr std::uint8_t MEDIA_MAX_SIZE_CODE = 6;
// Sector numbers are one byte, so a track holds at most this many distinct ones.
inline constexpr std::uint32_t MEDIA_MAX_RECORDS = 256;

enum RecordState : std::uint8_t {
    RECORD_STORED = 1,  // data in the file
    RECORD_FILLED = 2,  // one byte throughout
    RECORD_DECODED = 3, // decoded by the reader: `offset` lies in the stream's DecodedStore
};

// One sector the container holds, as its reader found it.
struct SectorRecord {
    std::uint32_t offset; // file offset of its data
    std::uint32_t length; // data bytes stored there
    std::uint8_t record;  // R of its ID
    std::uint8_t size_code;
    std::uint8_t state;
    std::uint8_t fill;
    std::uint8_t damaged; // stored with an error status
    std::uint8_t unused[3];
};
static_assert(sizeof(SectorRecord) == 16);

// The sectors of one physical track: a run of the record array, sorted by R.
struct TrackRecord {
    std::uint32_t first;
    std::uint32_t count;
    std::uint8_t pending; // not read yet: read when a sector of it is first needed
    std::uint8_t scanned; // a sequential scan (IMD) has reached it
    std::uint8_t unused[2];
};
static_assert(sizeof(TrackRecord) == 12);

struct SectorIndex {
    // The plain run, set by a reader that knows it, otherwise found from the
    // sectors when the index is finished.
    std::uint32_t sector_size;
    std::uint32_t sectors_per_track;
    std::uint32_t tracks; // in the plain run
    std::uint8_t first_record;
    std::uint8_t heads;
    // Filled by the reader.
    std::uint32_t track_slots;
    TrackRecord *track;
    SectorRecord *sector;
    std::uint32_t sector_count;
    std::uint32_t sector_capacity;
    std::uint32_t open_track; // the track sectors are being added to
    // The reader's data offsets come from a table and may point anywhere
    // (FDD); every other layout stores sectors one after another.
    bool offsets_from_table;
    // Plain track t lies in slot t x stride (an IMD disk of one side read
    // lazily keeps its cylinder x 2 + head slots); 0 counts as 1.
    std::uint32_t slot_stride;
};

// A window on the file for readers that walk many small headers: one read
// brings in a whole track's worth, and the headers are taken from memory.
inline constexpr std::size_t READ_WINDOW_SIZE = 16384;
struct ReadWindow {
    std::uint64_t start;
    std::size_t length;
    // Bytes read at a time, at most READ_WINDOW_SIZE. Below the host's
    // cache block, reads go through its cache, where the sector data read
    // next is found again.
    std::size_t span;
    std::uint8_t bytes[READ_WINDOW_SIZE];
};
// A D88 disk whose boot sector gave the plain run's geometry: its tracks are
// read when first needed, so that a listing reads only the tracks it uses.
inline constexpr std::uint32_t D88_TRACK_SLOTS = 164;
struct LazyTracks {
    std::uint64_t base; // the disk's offset in the file
    std::uint32_t from[D88_TRACK_SLOTS];
    std::uint32_t to[D88_TRACK_SLOTS];
    ReadWindow *window;
};

// A scan of a container whose tracks are found one after another (IMD, TD0,
// CQM, HFE), track slots at cylinder x 2 + head. Once the boot sector gave
// the geometry it goes only as far as reads need; the run's length is an
// upper bound until the scan ends.
struct TrackScan {
    bool lazy;
    bool complete;
    bool has_head_1;
    std::uint64_t at;         // where the next track starts (the reader's own unit)
    std::uint32_t slots_used; // highest cylinder x 2 + 2
};

// Sector data that a reader decoded (a compressed stream, bit cells): kept
// in memory, appended as tracks are decoded, never more than the disk.
inline constexpr std::uint32_t DECODED_LIMIT = 16u << 20;
struct DecodedStore {
    std::uint8_t *bytes;
    std::uint32_t length;
    std::uint32_t capacity;
    // The disk's size as its boot sector gives it (0: unknown): the store
    // grows to it at once rather than past it by doubling.
    std::uint32_t disk_size;
};

struct Td0State;
struct CqmState;
struct HfeState;
// A dynamic VHD's block allocation table: the file sector of each block, or
// VHD_UNUSED for a block never written (it reads as zeros).
inline constexpr std::uint32_t VHD_UNUSED = 0xFFFFFFFF;
// A table entry whose block lies outside the file or on another block: the
// block reads as missing.
inline constexpr std::uint32_t VHD_BROKEN = 0xFFFFFFFE;
struct VhdBlocks {
    std::uint32_t *table;
    std::uint32_t entries;
    std::uint32_t block_size;   // bytes of data in a block
    std::uint32_t bitmap_bytes; // the sector bitmap before each block's data
};

// The partitions a table may name: 16 PC-98 entries, or 4 IBM primary ones
// and the logical ones of the extended chain.
inline constexpr std::uint16_t MAX_PARTITIONS = 64;

struct MediaStream {
    MediaStream *next_open; // every open stream, so that an early end can free them
    HostStream *host;
    MediaInfo info;
    std::uint64_t file_size;
    // Raw images go straight to the host stream; a linear container is the
    // raw sectors at a fixed offset; the others are read through the index.
    bool raw;
    bool linear;
    std::uint64_t base; // linear: file offset of the first sector
    std::uint64_t length;
    std::uint32_t linear_sector_size;
    std::uint64_t position; // linear and indexed: in the plain run
    std::uint32_t damaged_reads;
    std::uint32_t disk_asked; // the 1-based disk media_open was asked for, or MEDIA_DISK_DEFAULT
    std::uint64_t area_start; // where sector data may lie
    std::uint64_t area_end;
    SectorIndex index;
    LazyTracks lazy;
    TrackScan scan;
    DecodedStore decoded;
    // The state of the reader decoding the tracks, when it has one.
    Td0State *td0;
    CqmState *cqm;
    HfeState *hfe;
    VhdBlocks vhd;
    // A partitioned disk presents one volume: the window [window_start,
    // window_start + window_length) of its plain run.
    bool windowed;
    std::uint64_t window_start;
    std::uint64_t window_length;
    MediaPartition partitions[MAX_PARTITIONS];
    std::uint16_t partition_count;
};

// Room for `length` more decoded bytes at the end of the store, or null when
// memory or the limit runs out; the bytes count once store_commit says so.
std::uint8_t *store_reserve(MediaStream *m, std::uint32_t length);
void store_commit(MediaStream *m, std::uint32_t length);

// Where the bytes from `offset` of the disk's plain run lie: `length` bytes
// of the file from `file_offset` (for SOURCE_DECODED, of the decoded store),
// or of `fill`, or nothing (missing). `short_stored`: the sector is stored
// shorter than its size, so a read ends after it.
struct Extent {
    SectorSource source;
    std::uint8_t fill;
    bool damaged;
    bool short_stored;
    std::uint64_t file_offset;
    std::uint64_t length;
};
Extent media_extent(MediaStream *m, std::uint64_t offset);
// Sector `sector` of an indexed container's plain run, whatever the window.
MediaSector media_sector_of_run(MediaStream *m, std::uint32_t sector);
// Reads `length` bytes at `offset` of the plain run; false when they are not
// all there.
bool media_disk_read(MediaStream *m, std::uint64_t offset, void *dst, std::size_t length);

// Reads `length` bytes at `offset` of the file; false when the file ends first.
bool media_read_at(MediaStream *m, std::uint64_t offset, void *dst, std::size_t length);

// The `length` bytes at `offset` (at most READ_WINDOW_SIZE), or null when the
// file ends first.
const std::uint8_t *window_at(MediaStream *m, ReadWindow *w, std::uint64_t offset,
                              std::size_t length);

// Index building. A reader starts with index_begin, then for each track in
// any order calls index_track with the sectors it holds in file order; a
// sector whose data would leave [area_start, area_end) is dropped (it reads
// as missing). index_finish sorts, removes repeated IDs (the first stored
// wins) and data that overlaps another sector's, and settles the plain run.
MediaProblem index_begin(MediaStream *m, std::uint32_t track_slots, std::uint8_t heads);
void index_open_track(MediaStream *m, std::uint32_t track);
// false when memory ran out.
bool index_add(MediaStream *m, const SectorRecord &record);
MediaProblem index_finish(MediaStream *m);
// The plain run's geometry from the volume's own boot sector (sector size,
// sectors per track; its heads in *heads for the caller to check), when
// track 0 holds exactly the sectors it describes: then the other tracks need
// not be read before they are used. False leaves the geometry to all tracks.
bool index_geometry_from_boot(MediaStream *m, std::uint16_t *heads);
// Sorts one track's records by R and drops repeated IDs (the first stored
// wins); index_finish does it for every track.
void index_settle_track(MediaStream *m, std::uint32_t track);
// Frees what the index holds.
void index_release(MediaStream *m);

// Label text for MediaInfo: printable bytes of `text` up to a NUL, a line end
// or `length`, blanks at the end trimmed.
void media_set_label(MediaInfo *info, const std::uint8_t *text, std::size_t length);

// The readers, one row each in the table of media.cpp. Each `*_matches`
// looks at the first bytes of the file (the probe, up to MEDIA_PROBE_SIZE of
// them) and its size and says whether the file is that container; `*_build`
// then fills the index (or the linear layout) and the info.
inline constexpr std::size_t MEDIA_PROBE_SIZE = 0x2B0;
struct MediaProbe {
    std::uint8_t bytes[MEDIA_PROBE_SIZE];
    std::size_t length; // bytes the file holds of the probe
    std::uint64_t file_size;
    std::uint8_t tail[512]; // the file's last 512 bytes (a VHD footer)
    bool has_tail;
};

// Anex86's header, the same for its floppy (FDI) and hard-disk (HDI)
// images: eight little-endian dwords (reserved, media type, header size,
// data size, sector size, sectors, surfaces, cylinders).
struct Anex86Header {
    std::uint32_t header_size;
    std::uint32_t data_size;
    std::uint32_t sector_size;
    std::uint32_t sectors;
    std::uint32_t surfaces;
    std::uint32_t cylinders;
};
inline Anex86Header decode_anex86(const std::uint8_t *h) {
    return Anex86Header{ld32(h + 8),  ld32(h + 12), ld32(h + 16),
                        ld32(h + 20), ld32(h + 24), ld32(h + 28)};
}

bool d88_matches(const MediaProbe &probe);
// The disk built is m->disk_asked, of the disks the file holds.
MediaProblem d88_build(MediaStream *m);
// Reads a pending track of a lazily read D88 disk into the index.
void d88_load_track(MediaStream *m, std::uint32_t track);
bool fdi_matches(const MediaProbe &probe);
MediaProblem fdi_build(MediaStream *m);
bool nfd_r0_matches(const MediaProbe &probe);
bool nfd_r1_matches(const MediaProbe &probe);
MediaProblem nfd_build(MediaStream *m);
bool fdd_matches(const MediaProbe &probe);
MediaProblem fdd_build(MediaStream *m);
bool dim_matches(const MediaProbe &probe);
MediaProblem dim_build(MediaStream *m);
bool dcp_matches(const MediaProbe &probe);
MediaProblem dcp_build(MediaStream *m);
bool imd_matches(const MediaProbe &probe);
MediaProblem imd_build(MediaStream *m);
bool td0_matches(const MediaProbe &probe);
MediaProblem td0_build(MediaStream *m);
bool cqm_matches(const MediaProbe &probe);
MediaProblem cqm_build(MediaStream *m);
// HXCPICFE (revision 0 in its header); HXCHFEV3 is told apart to be refused.
bool hfe_matches(const MediaProbe &probe);
bool hfe_v3_matches(const MediaProbe &probe);
MediaProblem hfe_v3_build(MediaStream *m); // refuses it: MEDIA_UNSUPPORTED
// Decodes the cylinder of a pending track of an HFE file read as needed.
void hfe_load_track(MediaStream *m, std::uint32_t track);
MediaProblem hfe_build(MediaStream *m);

// Each scanning reader's next track at m->scan.at: false when the scan has
// ended (the end of the tracks, or a track cut or out of range).
bool imd_scan_track(MediaStream *m);
bool td0_scan_track(MediaStream *m);
bool cqm_scan_track(MediaStream *m);
bool hfe_scan_track(MediaStream *m);
// Scans on until the slot's track has been seen or the scan ends.
void scan_until(MediaStream *m, std::uint32_t slot);
// After the reader's header: scans track 0, then either the rest lazily
// (when the boot sector gives the geometry) or all of it, and settles the
// plain run. `heads` is what the container says (0: unknown).
MediaProblem scan_tracks(MediaStream *m);
// Adds a decoded sector's bytes to the store and the open track; false when
// memory ran out (the sector then reads as missing).
bool index_add_decoded(MediaStream *m, SectorRecord record, const std::uint8_t *data,
                       std::uint32_t length);

// Hard-disk containers: the sectors at a fixed offset (linear), except the
// dynamic VHD's blocks. `tail` is the file's last 512 bytes.
inline constexpr std::size_t VHD_FOOTER_SIZE = 512;
bool hdi_matches(const MediaProbe &probe);
MediaProblem hdi_build(MediaStream *m);
bool nhd_matches(const MediaProbe &probe);
MediaProblem nhd_build(MediaStream *m);
bool thd_matches(const MediaProbe &probe);
MediaProblem thd_build(MediaStream *m);
bool hdd_matches(const MediaProbe &probe);
MediaProblem hdd_build(MediaStream *m);
bool slh_matches(const MediaProbe &probe);
MediaProblem slh_build(MediaStream *m);
bool vhd_fixed_matches(const MediaProbe &probe);
bool vhd_dynamic_matches(const MediaProbe &probe);
MediaProblem vhd_build(MediaStream *m);
void vhd_release(MediaStream *m);

// Partition tables: reads the disk's table, if it has one, and narrows the
// stream to the chosen volume. `partition` as media_open's disk; *chosen is
// the partition chosen or refused.
MediaProblem partition_choose(MediaStream *m, std::uint32_t partition, MediaPartition *chosen);
