// The report's walk: each entry the walk hands over becomes one record (its
// path in the report, its names, its bytes read along the chain into the
// host's digests), written in the form the run asked for.
#include <cstring>

#include "extract/extract.h"
#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/image.h"
#include "names/long_name.h"
#include "names/names.h"
#include "report/report.h"
#include "run/run_state.h"

namespace {

// One name in a report: 12 bytes of an 8.3 name at most 4 each, or a long
// name's report form.
constexpr std::size_t REPORT_NAME_SIZE = LONG_NAME_REPORT_SIZE;
static_assert(REPORT_NAME_SIZE >= 4 * 12 + 1);

bool is_label(const DirEntry &entry) {
    return (entry.attr & ATTR_VOLUME_LABEL) && !(entry.attr & ATTR_DIRECTORY);
}

// The entry's name in a report's path: with /n its long name, else its 8.3
// name in the case its lower-case flags give; without /n its 8.3 name.
std::size_t path_name(const DirEntry &entry, const char *display_name,
                      char (&name)[REPORT_NAME_SIZE]) {
    if (run_state.show_long_names && run_state.long_name.length != 0) {
        return long_name_report_utf8(run_state.long_name, name);
    }
    char cased[80];
    if (run_state.show_long_names) {
        format_case_name(entry, cased);
        display_name = cased;
    }
    return name_to_utf8(display_name, std::strlen(display_name), name);
}

// Appends "/" and a name to the report's directory path; false (the level
// counted instead) when it does not fit.
bool push_path(const char *name, std::size_t length) {
    Report &r = run_state.report;
    const std::size_t separator = r.path_length == 0 ? 0 : 1;
    if (r.path_hidden != 0 || r.path_length + separator + length >= REPORT_PATH_SIZE) {
        ++r.path_hidden;
        return false;
    }
    if (separator != 0) {
        r.path[r.path_length++] = '/';
    }
    std::memcpy(r.path + r.path_length, name, length);
    r.path_length += length;
    r.path[r.path_length] = '\0';
    return true;
}

// The bytes of a file read along its chain, as the extraction reads them,
// into the host's digests.
void digest_file(ReportRecord &record, MediaStream *image) {
    const DirEntry &entry = *record.entry;
    if (!host_digests_begin()) {
        fail(EXIT_MEMORY, MSG_ERR_DIGESTS);
    }
    ChainCursor &chain = record.chain;
    chain = chain_start(entry);
    if (chain.remaining != 0 && chain.cluster_size == 0) {
        // A volume whose clusters hold no bytes: nothing of the file can be read.
        record.damage = CHAIN_UNREADABLE;
    } else {
        std::int64_t saved = media_tell(image);
        run_state.digest_copies = true;
        run_state.digests_failed = false;
        record.damage = copy_chain(entry, image, nullptr, chain);
        run_state.digest_copies = false;
        seek_or_die(image, saved);
    }
    if (!host_digests_end(&record.digests) || run_state.digests_failed) {
        fail(EXIT_MEMORY, MSG_ERR_DIGESTS);
    }
    record.has_digests = true;
}

// A directory's bytes, as fiwalk gives them: its clusters from the first to
// the end mark, read into the digests (the walk that follows checks them and
// warns of damage). The chain ends, without a word, where it leaves the data
// clusters, where the image gives no more bytes, and at a cluster already
// read as a directory's here or walked: no directory byte is digested twice.
void digest_directory(ReportRecord &record, MediaStream *image) {
    if (!host_digests_begin()) {
        fail(EXIT_MEMORY, MSG_ERR_DIGESTS);
    }
    ChainCursor &c = record.chain;
    c = chain_start(*record.entry);
    ClusterSet &digested = run_state.report.dir_clusters_digested;
    std::int64_t saved = media_tell(image);
    bool failed = false;
    while (c.cluster_size != 0 && is_data_cluster(c.cluster) &&
           !cluster_in_set(run_state.dir_clusters_walked, c.cluster) &&
           !cluster_in_set(digested, c.cluster)) {
        mark_cluster(digested, c.cluster);
        seek_or_die(image, static_cast<std::int64_t>(cluster_position(c.cluster)));
        std::uint32_t got = 0;
        while (got < c.cluster_size) {
            std::uint32_t piece = c.cluster_size - got < TRANSFER_BUFFER_SIZE
                                      ? c.cluster_size - got
                                      : static_cast<std::uint32_t>(TRANSFER_BUFFER_SIZE);
            std::size_t read = read_item_bytes(run_state.transfer_buffer, piece, image);
            failed = !host_digests_add(run_state.transfer_buffer, read) || failed;
            got += static_cast<std::uint32_t>(read);
            if (read != piece) {
                break;
            }
        }
        c.copied += got;
        std::uint32_t next = fat_next(c.cluster);
        if (got != c.cluster_size || next >= fat_end_first()) {
            break;
        }
        c.cluster = next;
    }
    seek_or_die(image, saved);
    if (!host_digests_end(&record.digests) || failed) {
        fail(EXIT_MEMORY, MSG_ERR_DIGESTS);
    }
    record.has_digests = true;
}

// The manifest's line for a file the extraction would write: its SHA-256,
// two blanks and its path below the destination, in the host's own bytes. A
// path holding "\" or a line end is escaped, its line marked with a leading
// "\", as sha256sum does.
void manifest_line(const ReportRecord &record) {
    const Report &r = run_state.report;
    const DirEntry &entry = *record.entry;
    char name[OUTPUT_NAME_SIZE];
    output_name_of(entry, "", name);
    char path[HOST_PATH_TEXT_SIZE];
    char host[HOST_PATH_TEXT_SIZE];
    if (r.skipped_levels != 0 || !is_safe_output_name(name) || !copy_text(path, r.output_path) ||
        !append_text(path, name) || !host_path_text(path, host, sizeof host)) {
        return;
    }
    const bool escaped = std::strpbrk(host, "\\\n") != nullptr;
    if (escaped) {
        report_put("\\", 1);
    }
    report_put_hex(record.digests.sha256, sizeof record.digests.sha256);
    report_put("  ", 2);
    for (const char *p = host; *p != '\0'; ++p) {
        if (*p == '\\') {
            report_put("\\\\", 2);
        } else if (*p == '\n') {
            report_put("\\n", 2);
        } else {
            report_put(p, 1);
        }
    }
    report_put("\n", 1);
}

} // namespace

ReportKind report_kind_of(const char *argument) {
    return std::strcmp(argument, "--dfxml") == 0      ? REPORT_DFXML
           : std::strcmp(argument, "--json") == 0     ? REPORT_JSON
           : std::strcmp(argument, "--manifest") == 0 ? REPORT_MANIFEST
                                                      : REPORT_NONE;
}

void report_begin(MediaStream *image, const char *image_path, int argc, char **argv) {
    Report &r = run_state.report;
    r.out = static_cast<char *>(alloc_or_die(REPORT_OUT_SIZE));
    r.out_fill = 0;
    if (r.kind == REPORT_DFXML) {
        dfxml_begin(image, image_path, argc, argv);
    }
}

void report_entry(const DirEntry &entry, const char *display_name, MediaStream *image) {
    if (is_label(entry)) {
        return;
    }
    const Report &r = run_state.report;
    char name[REPORT_NAME_SIZE];
    std::size_t name_length = path_name(entry, display_name, name);
    // The directory's path, the levels that did not fit, and the name.
    char path[REPORT_PATH_SIZE + 8 + REPORT_NAME_SIZE];
    std::size_t n = r.path_length;
    std::memcpy(path, r.path, n);
    if (r.path_hidden != 0) {
        std::memcpy(path + n, n == 0 ? "..." : "/...", n == 0 ? 3 : 4);
        n += n == 0 ? 3 : 4;
    }
    if (n != 0) {
        path[n++] = '/';
    }
    std::memcpy(path + n, name, name_length + 1);
    n += name_length;

    char short_name[4 * 12 + 1];
    name_to_utf8(display_name, std::strlen(display_name), short_name);
    char long_name[LONG_NAME_REPORT_SIZE];
    bool has_long = run_state.long_name.length != 0;
    if (has_long) {
        long_name_report_utf8(run_state.long_name, long_name);
    }

    ReportRecord record{};
    record.entry = &entry;
    record.path = path;
    record.path_length = n;
    record.short_name = short_name;
    record.long_name = has_long ? long_name : nullptr;
    record.directory = (entry.attr & ATTR_DIRECTORY) != 0;
    record.deleted = run_state.entry_lost;
    if (record.deleted) {
        // Nothing is read: the extraction's recovery guesses its clusters.
    } else if (!record.directory) {
        digest_file(record, image);
        if (record.damage != CHAIN_INTACT) {
            warn_file(record.damage, display_name, record.chain, entry_file_size(entry));
        }
    } else if (r.kind == REPORT_DFXML) {
        digest_directory(record, image);
    }
    switch (r.kind) {
    case REPORT_DFXML:
        dfxml_entry(record, image);
        break;
    case REPORT_JSON:
        json_entry(record);
        break;
    case REPORT_MANIFEST:
        if (!record.directory && !record.deleted) {
            manifest_line(record);
        }
        break;
    case REPORT_NONE:
        break;
    }
}

ReportLevel report_enter_dir(const DirEntry &entry, const char *display_name) {
    Report &r = run_state.report;
    ReportLevel level{r.path_length, std::strlen(r.output_path), r.path_hidden, r.skipped_levels};
    char name[REPORT_NAME_SIZE];
    std::size_t length = path_name(entry, display_name, name);
    push_path(name, length);
    // The output tree: a directory the extraction would not enter (a name
    // that is not safe, a path too long) takes everything below it along.
    char output_name[OUTPUT_NAME_SIZE];
    output_name_of(entry, "\\", output_name);
    if (r.skipped_levels != 0 || !is_safe_output_name(output_name) ||
        !append_text(r.output_path, output_name) || !append_text(r.output_path, "\\")) {
        r.output_path[level.output_length] = '\0';
        ++r.skipped_levels;
    }
    return level;
}

void report_leave_dir(const ReportLevel &level) {
    Report &r = run_state.report;
    r.path_length = level.path_length;
    r.path[r.path_length] = '\0';
    r.path_hidden = level.path_hidden;
    r.output_path[level.output_length] = '\0';
    r.skipped_levels = level.skipped_levels;
}

void report_end() {
    if (run_state.report.kind == REPORT_DFXML) {
        dfxml_end();
    }
    report_flush();
    host_free(run_state.report.out);
    run_state.report.out = nullptr;
}
