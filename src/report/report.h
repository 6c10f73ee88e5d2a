// Reports for archives and scripts, written to standard output in place of
// the listing: Digital Forensics XML as The Sleuth Kit's fiwalk writes it for
// a FAT volume, JSON lines (one object per entry), and a manifest of SHA-256
// digests in the form sha256sum writes. Each file's bytes are read along its
// chain as the extraction reads them, and digested by the host. Standard
// output carries the report alone; the console's text goes to standard error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/chain.h"
#include "media/media.h"
#include "platform/platform.h"
#include "records/records.h"
#include "run/run_state.h"

// The option's word ("--dfxml", "--json", "--manifest"), REPORT_NONE for any
// other argument.
ReportKind report_kind_of(const char *argument);
// The opening of the report (DFXML's creator, source and volume blocks),
// once the volume's geometry is known. argv is the command line as typed.
void report_begin(MediaStream *image, const char *image_path, int argc, char **argv);
// One entry the walk handled (no label and no "." or ".."): its record.
void report_entry(const DirEntry &entry, const char *display_name, MediaStream *image);
// Around the walk of a directory: its name joins the report's paths, and
// leaves them again. enter returns what leave needs to restore.
struct ReportLevel {
    std::size_t path_length;
    std::size_t output_length;
    std::uint32_t path_hidden;
    std::uint32_t skipped_levels;
};
ReportLevel report_enter_dir(const DirEntry &entry, const char *display_name);
void report_leave_dir(const ReportLevel &level);
// The closing of the report, and its last bytes out.
void report_end();

// What the report modules share (report_text.cpp): the output buffer, and
// text as XML and JSON must carry it.
void report_put(const char *bytes, std::size_t length);
void report_put_text(const char *text);
void report_put_number(std::uint64_t value);
void report_flush();
// Text for XML character data or attribute values: & < > ' " as entities.
void report_put_xml(const char *utf8, std::size_t length);
// Text inside a JSON string: " \ and control characters escaped.
void report_put_json(const char *utf8, std::size_t length);
// Lower-case hexadecimal of bytes, as digests are written.
void report_put_hex(const std::uint8_t *bytes, std::size_t length);

// Names as UTF-8 text that XML and JSON can both carry. A code page 932 name:
// every character that has a Unicode form becomes it; a byte that is no such
// character (a single byte other than printable ASCII and the half-width
// katakana, a lead byte without its second byte), a control character and
// "/" or "\" inside a name become "\xNN" (two upper-case hexadecimal digits),
// so that no name is emitted raw and none can pass for a path of other names. The bytes
// written to out, which holds at least 4 x length + 1.
std::size_t name_to_utf8(const char *cp932, std::size_t length, char *out);
// Text that should be UTF-8 already (the command line, a long name's UTF-8):
// valid characters kept, other bytes and control characters as "\xNN".
std::size_t utf8_checked(const char *text, std::size_t length, char *out);

// The record of one file or directory, as report.cpp gathers it for the
// writers of each form.
struct ReportRecord {
    const DirEntry *entry;
    const char *path; // UTF-8, "/" between names
    std::size_t path_length;
    const char *short_name; // the 8.3 name, UTF-8
    const char *long_name;  // UTF-8, null when the entry has none
    bool directory;
    // A deleted entry (--deleted): its chain is gone from the FAT, so it has
    // no runs and no digests here.
    bool deleted;
    ChainDamage damage;
    ChainCursor chain; // where the copy stopped, for a damaged file
    bool has_digests;
    DigestSet digests;
};
void dfxml_begin(MediaStream *image, const char *image_path, int argc, char **argv);
void dfxml_entry(const ReportRecord &record, MediaStream *image);
void dfxml_end();
void json_entry(const ReportRecord &record);

// Times of an entry as ISO 8601 without a zone, as fiwalk writes FAT times:
// "YYYY-MM-DDThh:mm:ss" (seconds added for the creation time's hundredths)
// and the day alone "YYYY-MM-DD". 0 (nothing written) when the fields name
// no real moment (a zero date, month 13, 24:00, ...). out holds 20 bytes.
std::size_t format_dos_moment(std::uint16_t date, std::uint16_t time, unsigned extra_seconds,
                              char *out);
std::size_t format_dos_day(std::uint16_t date, char *out);
// The entry's creation and access fields, which DOS before 7 leaves zero.
inline std::uint16_t entry_created_time(const DirEntry &e) {
    return ld16(e.reserved + 2);
}
inline std::uint16_t entry_created_date(const DirEntry &e) {
    return ld16(e.reserved + 4);
}
inline unsigned entry_created_hundredths(const DirEntry &e) {
    return e.reserved[1];
}
inline std::uint16_t entry_accessed_date(const DirEntry &e) {
    return ld16(e.reserved + 6);
}
// The damage's word in a report ("broken", "loop", "unreadable",
// "sector_error").
const char *damage_word(ChainDamage damage);
// The letters of the attribute bits set, in the order R H S V D A; their
// number (out holds 6).
std::size_t attribute_letters(std::uint8_t attr, char *out);
