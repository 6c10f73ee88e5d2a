// The command line and the one pass over the image.
#include <cstring>

#include "cli/cli.h"
#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "image/image.h"
#include "platform/platform.h"
#include "run/run_state.h"
#include "text/text.h"

namespace {

constexpr char DEFAULT_EXTENSION[] = ".dsk";
constexpr char DEFAULT_PATTERN[] = "*.*";

bool is_option(const char *argument) {
    return argument[0] == '/' || argument[0] == '-';
}

// Positional arguments land in 99-byte texts; a longer one is refused rather
// than cut, since the cut text would name some other file.
void copy_argument(char (&dst)[PATH_TEXT_SIZE], const char *argument) {
    if (!copy_text(dst, argument)) {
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

void read_command_line(int argc, char **argv, char (&image_path)[PATH_TEXT_SIZE],
                       char (&pattern)[PATH_TEXT_SIZE]) {
    if (argc < 2) {
        print_usage();
    }
    const char *first = argv[1];
    if (std::strlen(first) >= 2) {
        if (is_option(first) || argc != 2) {
            print_usage();
        }
        run_state.run_mode = MODE_LIST;
        copy_argument(image_path, first);
        return;
    }
    set_command(first[0]);
    int positional = 0;
    for (int i = 2; i < argc; ++i) {
        if (is_option(argv[i])) {
            set_option(argv[i]);
        } else if (positional == 0) {
            copy_argument(image_path, argv[i]);
            ++positional;
        } else if (positional == 1) {
            copy_argument(pattern, argv[i]);
            ++positional;
        } else {
            print_usage();
        }
    }
}

} // namespace

void print_usage() {
    fail(EXIT_USAGE, nullptr);
}

void set_command(char letter) {
    switch (letter) {
    case 'E':
    case 'e':
        run_state.run_mode = MODE_EXTRACT;
        break;
    case 'L':
    case 'l':
        run_state.run_mode = MODE_LIST;
        break;
    case 'X':
    case 'x':
        run_state.run_mode = MODE_EXTRACT_TREE;
        break;
    default:
        print_usage();
    }
}

void set_option(const char *argument) {
    switch (argument[1]) {
    case 'E':
    case 'e':
        run_state.show_geometry = 1;
        break;
    case 'W':
    case 'w':
        if (run_state.run_mode == MODE_LIST) {
            run_state.run_mode = MODE_LIST_WIDE;
        }
        break;
    case 'X':
    case 'x':
        if (run_state.run_mode == MODE_LIST) {
            run_state.run_mode = MODE_LIST_PATHS;
        }
        break;
    default:
        print_usage();
    }
}

void add_default_extension(char (&path)[PATH_TEXT_SIZE]) {
    DosPath parts;
    split_path(path, parts);
    if (parts.extension[0] == '\0') {
        std::memcpy(parts.extension, DEFAULT_EXTENSION, sizeof DEFAULT_EXTENSION);
    }
    merge_path(path, parts);
}

void split_destination(char (&destination)[PATH_TEXT_SIZE]) {
    DosPath parts;
    split_path(destination, parts);
    // drive (2) + directory (65) and name (8) + extension (4) always fit.
    std::strcpy(run_state.output_dir, parts.drive);
    std::strcat(run_state.output_dir, parts.directory);
    std::strcpy(destination, parts.name);
    std::strcat(destination, parts.extension);
    if (destination[0] == '\0') {
        std::memcpy(destination, DEFAULT_PATTERN, sizeof DEFAULT_PATTERN);
    }
}

int voxen_main(int argc, char **argv) {
    std::uint8_t *previous_fat = run_state.fat_buffer;
    run_state = RunState{};
    host_free(previous_fat);

    // The host reads its locale first: the banner itself may need converting.
    int unconvertible = host_start(argc, argv);
    con_text(MSG_BANNER);
    if (unconvertible >= 0) {
        fail(EXIT_USAGE, MSG_ERR_ARGUMENT_CHARSET, HostText{argv[unconvertible]});
    }
    char image_path[PATH_TEXT_SIZE] = {};
    char pattern[PATH_TEXT_SIZE] = {};
    read_command_line(argc, argv, image_path, pattern);
    refuse_if_cut(image_path, MSG_ERR_IMAGE_PATH_LONG);
    if (is_extract_mode()) {
        refuse_if_cut(pattern, MSG_ERR_DEST_LONG);
    }
    add_default_extension(image_path);
    split_destination(pattern);

    HostStream *image = open_or_die(image_path, "rb");
    run_state.transfer_buffer = static_cast<std::uint8_t *>(alloc_or_die(TRANSFER_BUFFER_SIZE));
    read_boot_params(image);
    run_state.fat_buffer = static_cast<std::uint8_t *>(alloc_or_die(fat_bytes()));
    // A volume without FAT copies loads none: its FAT reads as zeros.
    std::memset(run_state.fat_buffer, 0, fat_bytes());
    load_fat(run_state.fat_buffer, image);
    walk_root(pattern, image);
    host_close(image);
    host_free(run_state.transfer_buffer);
    run_state.transfer_buffer = nullptr;
    return EXIT_DONE;
}
