// The output directory: looked for before each file, created with its
// missing parents, outermost first, after the user says yes, and in tree
// extraction grown and cut back as the walk enters and leaves directories.
#include <cstring>

#include "extract/extract.h"
#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "names/names.h"
#include "run/run_state.h"
#include "text/text.h"

namespace {

int first_separator_from(const char *text, int from) {
    for (int k = from; text[k] != '\0'; ++k) {
        if (is_separator_at(text, k)) {
            return k;
        }
    }
    return -1;
}

int make_path_start(const char *path) {
    int start = 0;
    if (is_separator_at(path, 0)) {
        start = 1; // from the root: its separator is passed over
    }
    if (path[0] != '\0' && path[1] == ':') {
        start = is_separator_at(path, 2) ? 3 : 2;
    }
    return start;
}

} // namespace

std::int16_t check_output_dir(const char *path) {
    DosPath parts;
    split_path(path, parts);
    char wanted[PATH_TEXT_SIZE];
    if (!copy_text(wanted, path)) {
        return 0; // output_dir never exceeds its 99 bytes
    }
    if (parts.directory[0] == '\0' || std::strcmp(parts.directory, "\\") == 0) {
        return 0;
    }
    int last = static_cast<int>(std::strlen(wanted)) - 1;
    if (last >= 0 && is_separator_at(wanted, last)) {
        wanted[last] = '\0';
    }
    if (host_find_first(wanted) == 0) {
        return 0;
    }
    con_text(MSG_OUTPUT_DIR_MISSING);
    con_printf("[%s]\n", wanted);
    con_text(MSG_CREATE_PROMPT);
    int key = host_read_key();
    con_text("\n");
    if (key == 'y' || key == 'Y') {
        make_path(wanted);
    }
    return -1;
}

void make_path(const char *path) {
    int start = make_path_start(path);
    // Each pass takes the prefix in front of the next separator; looking for
    // it again at every byte up to that separator would find what the pass
    // before it made.
    for (int p = start;;) {
        char prefix[PATH_TEXT_SIZE];
        if (!copy_text(prefix, path)) {
            fail(EXIT_MKDIR, MSG_ERR_MKDIR);
        }
        int separator = first_separator_from(prefix, p);
        if (separator >= 0) {
            prefix[separator] = '\0';
        }
        if (host_find_first(prefix) != 0 && host_make_dir(prefix) != 0) {
            fail(EXIT_MKDIR, MSG_ERR_MKDIR);
        }
        if (separator < 0) {
            return;
        }
        p = separator + 1;
    }
}

void enter_output_dir(const char *display_name) {
    if (std::strlen(run_state.output_dir) + std::strlen(display_name) + 1 >= PATH_TEXT_SIZE) {
        fail(EXIT_OPEN, MSG_ERR_OUTPUT_PATH_LONG, "[ %s%s\\ ]\n", run_state.output_dir,
             display_name);
    }
    // Fits: the name is at most 98 bytes after the check above.
    char name_and_separator[PATH_TEXT_SIZE];
    copy_text(name_and_separator, display_name);
    append_text(name_and_separator, "\\");
    // After a name that ends in a lone Shift-JIS first byte the "\" would read
    // as its second byte and join the name to whatever follows; "/" is never
    // a second byte.
    int last = static_cast<int>(std::strlen(name_and_separator)) - 1;
    if (!is_separator_at(name_and_separator, last)) {
        name_and_separator[last] = '/';
    }
    append_text(run_state.output_dir, name_and_separator);
}

void leave_output_dir() {
    trim_last_component(run_state.output_dir);
}
