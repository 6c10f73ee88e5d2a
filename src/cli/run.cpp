// The command line and the one pass over the image.
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "extract/extract.h"
#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/claims.h"
#include "image/fat_copies.h"
#include "image/image.h"
#include "media/media.h"
#include "platform/platform.h"
#include "report/report.h"
#include "run/run_state.h"
#include "text/text.h"
#include "walk/walk.h"

namespace {

constexpr char DEFAULT_EXTENSION[] = ".dsk";
constexpr char DEFAULT_PATTERN[] = "*.*";

// Whether a typed image path names anything as it stands (an empty one, the
// current directory to the host, does not).
bool names_something(const char *typed) {
    return typed[0] != '\0' && host_find_first(typed_host_path(typed)) == 0;
}

// DOS path text lands in texts of the host's path length; a longer one is
// refused rather than cut, since the cut text would name some other file.
void copy_argument(char (&dst)[PATH_TEXT_SIZE], const char *argument) {
    if (std::strlen(argument) > host_path_max() || !copy_text(dst, argument)) {
        print_usage();
    }
}

// split_path examines 80 bytes and keeps 65 of a directory. A cut there would
// open, or write below, a path the user never named, so such a path is
// refused like any other command-line error.
void refuse_if_cut(const char *path, const char *message) {
    DosPath parts;
    bool cut = false;
    split_path(path, parts, &cut);
    if (cut) {
        fail(EXIT_USAGE, message);
    }
}

// The 8.3 pattern of a split path, "*.*" when it names none.
void set_pattern(char (&pattern)[PATH_TEXT_SIZE], const DosPath &parts) {
    // name (8) + extension (4) always fit.
    std::strcpy(pattern, parts.name);
    std::strcat(pattern, parts.extension);
    if (pattern[0] == '\0') {
        std::memcpy(pattern, DEFAULT_PATTERN, sizeof DEFAULT_PATTERN);
    }
}

// The image path and destination as DOS path text, on a host that cuts
// names to 8.3: the output directory is then all the user's text.
void take_dos_paths(const char *image_arg, const char *dest_arg,
                    char (&image_path)[HOST_PATH_TEXT_SIZE], char (&pattern)[PATH_TEXT_SIZE]) {
    char dos_image[PATH_TEXT_SIZE];
    copy_argument(dos_image, image_arg);
    copy_argument(pattern, dest_arg);
    refuse_if_cut(dos_image, MSG_ERR_IMAGE_PATH_LONG);
    if (is_extract_mode()) {
        refuse_if_cut(pattern, MSG_ERR_DEST_LONG);
    }
    add_default_extension(dos_image);
    split_destination(pattern);
    copy_text(image_path, dos_image);
}

// An extraction that matched no file says so, naming the pattern; when the
// destination, typed without a trailing separator, names a host directory,
// the user surely meant it as one.
void report_no_match(const char *pattern, const char *dest_arg) {
    if (run_state.matched_files != 0) {
        return;
    }
    con_begin_line();
    con_text(MSG_NO_MATCH);
    con_printf("[ %s ]", pattern);
    // The pattern is the typed destination's last component exactly when the
    // output directory took less than all of it.
    const HostPath dest = typed_host_path(dest_arg);
    if (run_state.output_dir_typed < dest.typed && host_is_directory(dest)) {
        con_text(MSG_NO_MATCH_DIR_HINT);
        con_text("[ ");
        con_host_text(dest_arg);
        con_text("/ ]");
    }
    con_text("\n");
}

// After everything else: an extraction that lost any file or directory
// entries ends with one line that counts them, and the read error's code.
void end_if_incomplete() {
    if (run_state.damaged_files == 0 && run_state.damaged_dirs == 0) {
        return;
    }
    fail(EXIT_READ, MSG_ERR_INCOMPLETE, "files = %lu  directories = %lu\n",
         static_cast<unsigned long>(run_state.damaged_files),
         static_cast<unsigned long>(run_state.damaged_dirs));
}

// Where a "#N" disk suffix begins in typed text ("games.d88#2": at the '#'),
// or 0 when it has none: one to five digits after a '#' that does not
// start the text.
std::size_t disk_suffix_at(const char *typed) {
    std::size_t length = std::strlen(typed);
    std::size_t digits = length;
    while (digits > 0 && typed[digits - 1] >= '0' && typed[digits - 1] <= '9') {
        --digits;
    }
    if (digits < 2 || digits == length || length - digits > 5 || typed[digits - 1] != '#') {
        return 0;
    }
    return digits - 1;
}

bool is_listing_mode() {
    return run_state.run_mode == MODE_LIST || run_state.run_mode == MODE_LIST_PATHS ||
           run_state.run_mode == MODE_LIST_WIDE;
}

// A partition's size as a user reads it: whole MB, or KB below one MB.
void print_partition_size(std::uint64_t bytes) {
    if (bytes >= 1024 * 1024) {
        con_printf("%lluMB", static_cast<unsigned long long>(bytes / (1024 * 1024)));
    } else {
        con_printf("%lluKB", static_cast<unsigned long long>(bytes / 1024));
    }
}

// A listing of a file with several disks, or of a disk with several
// partitions, says so once, after the banner, naming each partition.
void note_other_disks(MediaStream *image, const char *image_path) {
    MediaInfo info;
    media_info(image, &info);
    if (!is_listing_mode()) {
        return;
    }
    if (info.disk_count > 1) {
        con_text(MSG_NOTE_DISKS);
        con_printf("count = %u  [ ", info.disk_count);
        con_path(typed_host_path(image_path));
        con_text("#N ]\n");
    }
    if (info.partition_count > 1) {
        con_text(MSG_NOTE_PARTITIONS);
        con_printf("count = %u  ", info.partition_count);
        MediaPartition p;
        for (std::uint16_t i = 0; media_partition(image, i, &p); ++i) {
            con_printf("#%u %s ", p.number, media_kind_name(p.kind));
            print_partition_size(p.length);
            con_printf(p.name[0] != '\0' ? " \"%s\"  " : "  ", p.name);
        }
        con_text("[ ");
        con_path(typed_host_path(image_path), "#N ]\n");
    }
}

// --stdout: standard output is the file's alone, so every message goes to
// standard error from the banner on. It belongs to e, and never writes a
// file's bytes to a terminal.
void take_stdout() {
    bool stdout_is_terminal = con_is_terminal();
    con_set_target(CON_STDERR);
    if (run_state.run_mode != MODE_EXTRACT) {
        show_banner();
        fail(EXIT_USAGE, MSG_ERR_STDOUT_NEEDS_E);
    }
    if (stdout_is_terminal) {
        show_banner();
        fail(EXIT_USAGE, MSG_ERR_STDOUT_TERMINAL);
    }
}

} // namespace

std::uint32_t take_disk_suffix(const char *typed, char (&image_path)[HOST_PATH_TEXT_SIZE]) {
    std::size_t at = disk_suffix_at(typed);
    if (at == 0 || host_find_first(typed_host_path(image_path)) == 0) {
        return MEDIA_DISK_DEFAULT;
    }
    unsigned long disk = std::strtoul(typed + at + 1, nullptr, 10);
    char stripped[HOST_PATH_TEXT_SIZE];
    if (!copy_text(stripped, typed)) {
        return MEDIA_DISK_DEFAULT;
    }
    stripped[at] = '\0';
    if (host_cuts_names_to_8_3()) {
        char dos_image[PATH_TEXT_SIZE];
        if (!copy_text(dos_image, stripped)) {
            return MEDIA_DISK_DEFAULT;
        }
        add_default_extension(dos_image);
        copy_text(image_path, dos_image);
    } else {
        take_image_path(stripped, image_path);
    }
    return static_cast<std::uint32_t>(disk > UINT16_MAX ? 0 : disk);
}

void add_default_extension(char (&path)[PATH_TEXT_SIZE]) {
    DosPath parts;
    split_path(path, parts);
    if (parts.extension[0] == '\0' && !names_something(path)) {
        std::memcpy(parts.extension, DEFAULT_EXTENSION, sizeof DEFAULT_EXTENSION);
    }
    merge_path(path, parts);
}

void split_destination(char (&destination)[PATH_TEXT_SIZE]) {
    DosPath parts;
    split_path(destination, parts);
    // drive (2) + directory (65) always fit.
    std::strcpy(run_state.output_dir, parts.drive);
    std::strcat(run_state.output_dir, parts.directory);
    run_state.output_dir_typed = std::strlen(run_state.output_dir);
    set_pattern(destination, parts);
}

namespace {

// Whether the typed text's code page matters, and is code page 932: the
// host is asked only about text that is not ASCII.
bool typed_is_cp932(const char *typed) {
    return holds_non_ascii(typed, std::strlen(typed)) && host_text_is_cp932();
}

} // namespace

void take_image_path(const char *typed, char (&image_path)[HOST_PATH_TEXT_SIZE]) {
    const char *last = typed + last_component_start(typed, typed_is_cp932(typed));
    // A path that names something as typed ("/dev/sdb", "disk") is opened as
    // it is.
    bool plain = std::strchr(last, '.') != nullptr || names_something(typed);
    if (!copy_text(image_path, typed) || (!plain && !append_text(image_path, DEFAULT_EXTENSION)) ||
        !host_path_fits(typed_host_path(image_path))) {
        fail(EXIT_USAGE, MSG_ERR_IMAGE_PATH_LONG);
    }
}

void take_destination(const char *typed, char (&pattern)[PATH_TEXT_SIZE]) {
    const char *last = typed + last_component_start(typed, typed_is_cp932(typed));
    // "out/.." and "out/." name directories, as a trailing separator does.
    bool dots = std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0;
    std::size_t length = dots ? std::strlen(typed) : static_cast<std::size_t>(last - typed);
    char *dir = run_state.output_dir;
    if (length + (dots ? 1 : 0) >= HOST_PATH_TEXT_SIZE) {
        fail(EXIT_USAGE, MSG_ERR_DEST_LONG);
    }
    std::memcpy(dir, typed, length);
    dir[length] = '\0';
    if (dots) {
        append_text(run_state.output_dir, "/");
    }
    run_state.output_dir_typed = std::strlen(dir);
    if (dir[0] != '\0' && !host_path_fits(output_dir_path())) {
        fail(EXIT_USAGE, MSG_ERR_DEST_LONG);
    }
    // The pattern is matched against names on the image: it is their text,
    // and keeps their 8.3 form.
    char cp932[HOST_PATH_TEXT_SIZE];
    if (!host_text_to_cp932(dots ? "" : last, cp932, sizeof cp932)) {
        fail(EXIT_USAGE, MSG_ERR_ARGUMENT_CHARSET, typed_host_path(typed));
    }
    DosPath parts;
    split_path(cp932, parts);
    set_pattern(pattern, parts);
}

int voxen_main(int argc, char **argv) {
    // A fresh process starts with the RunState all zero (static storage);
    // only a later run in the same process (a fuzzer) frees and clears what
    // the one before left.
    static bool ran_before = false;
    if (ran_before) {
        release_volume();
        forget_written();
        run_state = RunState{};
    }
    ran_before = true;

    // The host reads its locale first: the banner itself may need converting.
    host_start();
    choose_messages(host_messages_in_english());
    // A report owns standard output from the first byte: the banner and
    // every message go to standard error.
    if (wants_report(argc, argv)) {
        con_set_target(CON_STDERR);
    }
    // --help and --version print no banner: the command line is read first.
    CommandLine line;
    read_command_line(argc, argv, line);
    if (run_state.to_stdout) {
        take_stdout();
    }
    show_banner();
    const char *image_arg = line.image_arg;
    const char *dest_arg = line.dest_arg;
    take_report_options();
    const bool reporting = run_state.report.kind != REPORT_NONE;
    if (reporting && !is_listing_mode()) {
        fail(EXIT_USAGE, MSG_ERR_REPORT_MODE);
    }
    char image_path[HOST_PATH_TEXT_SIZE] = {};
    char pattern[PATH_TEXT_SIZE] = {};
    if (host_cuts_names_to_8_3()) {
        take_dos_paths(image_arg, dest_arg, image_path, pattern);
    } else {
        take_image_path(image_arg, image_path);
        take_destination(dest_arg, pattern);
    }
    // The pattern as split, before matching upper-cases it.
    char typed_pattern[PATH_TEXT_SIZE];
    copy_text(typed_pattern, pattern);
    host_set_output_root(output_dir_path());

    std::uint32_t disk = take_disk_suffix(image_arg, image_path);

    MediaStream *image = open_image_or_die(typed_host_path(image_path), disk);
    note_other_disks(image, image_path);
    run_state.transfer_buffer = static_cast<std::uint8_t *>(alloc_or_die(TRANSFER_BUFFER_SIZE));
    if (!infer_layout_without_bpb(image)) {
        refuse_if_not_fat(image);
        read_boot_params(image);
    }
    load_fat(image);
    if (!is_extract_mode()) {
        note_fat_copies_differ();
    }
    precheck_chains(image);
    if (reporting) {
        report_begin(image, image_path, argc, argv);
    }
    if (run_state.from_dir != nullptr) {
        walk_from(pattern, run_state.from_dir, image);
    } else {
        walk_root(pattern, image);
    }
    if (is_extract_mode() && run_state.show_deleted && !run_state.to_stdout) {
        recover_lost_chains(image);
    }
    if (run_state.to_stdout) {
        extract_to_stdout(typed_pattern, image);
    }
    if (reporting) {
        report_end();
    }
    claims_free();
    if (run_state.run_mode == MODE_LIST_WIDE && con_is_terminal()) {
        con_begin_line(); // a terminal's prompt after an unfinished row
    }
    // A listing that met long-name slots and did not show them says how, on
    // a terminal only: what a pipe gets stays as it always was.
    if (!is_extract_mode() && !reporting && !run_state.show_long_names &&
        run_state.met_long_name_slots && con_is_terminal()) {
        con_begin_line();
        con_text(MSG_LONG_NAMES_HINT);
    }
    media_close(image);
    release_volume();
    host_free(run_state.transfer_buffer);
    run_state.transfer_buffer = nullptr;
    forget_written();
    if (is_extract_mode()) {
        if (!run_state.to_stdout) {
            report_no_match(typed_pattern, dest_arg);
        }
        end_if_incomplete();
    }
    return EXIT_DONE;
}
