// JSON lines: one object per entry, on one line, fields under plain names.
#include <cstring>

#include "report/report.h"

namespace {

// The first key opens the object with a brace and every later one brings its own leading comma, so
// the first call for an entry must pass true. Keys go out unescaped, so they must be plain
// literals.
void put_key(const char *key, bool first = false) {
    report_put_text(first ? "{\"" : ",\"");
    report_put_text(key);
    report_put_text("\":");
}

void put_string(const char *utf8, std::size_t length) {
    report_put("\"", 1);
    report_put_json(utf8, length);
    report_put("\"", 1);
}

// A length of 0 stands for no value, and text is then not read, so it may be null or unfilled.
void put_string_or_null(const char *text, std::size_t length) {
    if (length == 0) {
        report_put_text("null");
    } else {
        put_string(text, length);
    }
}

// Directories and deleted entries reach the JSON form without digests and get null. A damaged file
// still has them, taken over the bytes that could be read.
void put_digest(const char *key, const ReportRecord &record, const std::uint8_t *bytes,
                std::size_t length) {
    put_key(key);
    if (!record.has_digests) {
        report_put_text("null");
        return;
    }
    report_put("\"", 1);
    report_put_hex(bytes, length);
    report_put("\"", 1);
}

} // namespace

void json_entry(const ReportRecord &record) {
    const DirEntry &entry = *record.entry;
    put_key("path", true);
    put_string(record.path, record.path_length);
    put_key("name");
    put_string(record.short_name, std::strlen(record.short_name));
    put_key("long_name");
    // The null test keeps strlen off a null pointer; the resulting 0 becomes JSON null.
    put_string_or_null(record.long_name, record.long_name ? std::strlen(record.long_name) : 0);
    put_key("type");
    report_put_text(record.directory ? "\"directory\"" : "\"file\"");
    put_key("size");
    report_put_number(entry_file_size(entry));
    put_key("attributes");
    char letters[6];
    // With all six attribute bits set the letters fill the array, leaving no room for a
    // terminator, so the returned count is the length.
    put_string(letters, attribute_letters(entry.attr, letters));
    // One buffer serves all three times, since each is written out before the next is formatted.
    char moment[20];
    put_key("modified");
    put_string_or_null(moment, format_dos_moment(entry_date(entry), entry_time(entry), 0, moment));
    put_key("created");
    // Whole seconds come from the hundredths: 150 / 100 adds 1 second, 99 / 100 adds none.
    put_string_or_null(moment,
                       format_dos_moment(entry_created_date(entry), entry_created_time(entry),
                                         entry_created_hundredths(entry) / 100, moment));
    put_key("accessed");
    put_string_or_null(moment, format_dos_day(entry_accessed_date(entry), moment));
    put_key("start_cluster");
    report_put_number(entry_cluster(entry));
    put_key("deleted");
    report_put_text(record.deleted ? "true" : "false");
    put_key("damage");
    if (record.damage == CHAIN_INTACT) {
        report_put_text("null");
    } else {
        report_put_text("{\"kind\":\"");
        report_put_text(damage_word(record.damage));
        report_put_text("\",\"bytes_read\":");
        report_put_number(record.chain.copied);
        report_put_text(",\"cluster\":");
        report_put_number(record.chain.cluster);
        report_put_text("}");
    }
    put_digest("md5", record, record.digests.md5, sizeof record.digests.md5);
    put_digest("sha1", record, record.digests.sha1, sizeof record.digests.sha1);
    put_digest("sha256", record, record.digests.sha256, sizeof record.digests.sha256);
    // The only raw line end of the record, as control characters inside strings are escaped.
    report_put_text("}\n");
}
