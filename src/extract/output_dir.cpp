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

bool is_separator(HostPath path, std::size_t position) {
    // The host is asked only about typed text that is not ASCII.
    bool cp932 = holds_non_ascii(path.text, path.typed) && host_text_is_cp932();
    return is_separator_in(path.text, path.typed, cp932, position);
}

// The first separator at or after `from`; -1 when there is none.
int first_separator_from(HostPath path, int from) {
    for (int k = from; path.text[k] != '\0'; ++k) {
        if (is_separator(path, static_cast<std::size_t>(k))) {
            return k;
        }
    }
    return -1;
}

bool has_drive(const char *path) {
    return path[0] != '\0' && path[1] == ':';
}

int make_path_start(HostPath path) {
    int start = 0;
    if (path.text[0] != '\0' && is_separator(path, 0)) {
        start = 1; // from the root: its separator is passed over
    }
    if (has_drive(path.text)) {
        start = path.text[2] != '\0' && is_separator(path, 2) ? 3 : 2;
    }
    return start;
}

// Nothing to look for when the directory is the current one (empty, or a
// bare drive) or the root.
bool names_a_directory(HostPath path) {
    std::size_t at = has_drive(path.text) ? 2 : 0;
    if (path.text[at] == '\0') {
        return false;
    }
    return !(path.text[at + 1] == '\0' && is_separator(path, at));
}

// A text cut from a path: of its bytes, those the path's typed part held.
HostPath cut_path(const char *text, std::size_t typed) {
    std::size_t length = std::strlen(text);
    return HostPath{text, typed < length ? typed : length};
}

// True when `dir` is the known output directory or one above it.
bool is_known_dir(const char *dir) {
    std::size_t length = std::strlen(dir);
    const char *known = run_state.known_output_dir;
    return length != 0 && std::strncmp(known, dir, length) == 0 &&
           (known[length] == '\0' ||
            is_separator(HostPath{known, run_state.known_output_dir_typed}, length));
}

void remember_dir(HostPath dir) {
    if (!is_known_dir(dir.text) && copy_text(run_state.known_output_dir, dir.text)) {
        run_state.known_output_dir_typed = dir.typed;
    }
}

void print_question(HostPath wanted) {
    con_text(MSG_OUTPUT_DIR_MISSING);
    con_text("[");
    con_path(wanted);
    con_text("]\n");
    con_text(MSG_CREATE_PROMPT);
}

// The key is not echoed: the line ends after it, saying so when input
// ended instead.
void print_answer_end(int key) {
    if (key < 0) {
        con_text(MSG_ANSWER_END_OF_INPUT);
    }
    con_text("\n");
}

// The question goes to standard output with the rest; when that is no
// terminal but the answer comes from one, it is shown on the terminal as
// well (standard error, or the process's terminal), and the answer's line
// end goes there too. True when it was.
bool show_question_apart(HostPath wanted) {
    if (!host_question_unseen() || !con_set_target(CON_TERMINAL)) {
        return false;
    }
    print_question(wanted);
    con_set_target(CON_STDOUT);
    return true;
}

} // namespace

std::int16_t check_output_dir(HostPath path) {
    if (!names_a_directory(path)) {
        return 0;
    }
    char text[HOST_PATH_TEXT_SIZE];
    if (!copy_text(text, path.text)) {
        return 0; // output_dir never exceeds its buffer
    }
    std::size_t last = std::strlen(text) - 1;
    if (is_separator(HostPath{text, path.typed}, last)) {
        text[last] = '\0';
    }
    const HostPath wanted = cut_path(text, path.typed);
    if (is_known_dir(text)) {
        return 0;
    }
    bool looked = run_state.output_dir_missing && std::strcmp(path.text, run_state.output_dir) == 0;
    run_state.output_dir_missing = false;
    if (!looked && host_find_first(wanted) == 0) {
        remember_dir(wanted);
        return 0;
    }
    print_question(wanted);
    // --yes answers as a typed "y" would: the question stays in the output.
    bool shown_apart = !run_state.answer_yes && show_question_apart(wanted);
    int key = run_state.answer_yes ? 'y' : host_read_key();
    print_answer_end(key);
    if (shown_apart && con_set_target(CON_TERMINAL)) {
        print_answer_end(key);
        con_set_target(CON_STDOUT);
    }
    if (key == 'y' || key == 'Y') {
        make_path(wanted);
        remember_dir(wanted);
    }
    return -1;
}

void make_path(HostPath path) {
    int start = make_path_start(path);
    // Each pass takes the prefix in front of the next separator; looking for
    // it again at every byte up to that separator would find what the pass
    // before it made.
    bool passed_over = false;
    for (int p = start;;) {
        char prefix[HOST_PATH_TEXT_SIZE];
        if (!copy_text(prefix, path.text)) {
            fail(EXIT_MKDIR, MSG_ERR_MKDIR);
        }
        int separator = first_separator_from(HostPath{prefix, path.typed}, p);
        if (separator >= 0) {
            prefix[separator] = '\0';
        }
        const HostPath level = cut_path(prefix, path.typed);
        // Levels this run already knows are passed over. Below them the
        // directory is made first and looked for only when that fails, so
        // that a new level costs the host one call.
        bool known = is_known_dir(prefix);
        passed_over = passed_over || known;
        if (!known && host_make_dir(level) != 0 && host_find_first(level) != 0) {
            if (passed_over) {
                // A level passed over is gone (removed while the run went
                // on): the whole path again, every level asked for.
                run_state.known_output_dir[0] = '\0';
                passed_over = false;
                p = start;
                continue;
            }
            fail(EXIT_MKDIR, MSG_ERR_MKDIR);
        }
        if (separator < 0) {
            return;
        }
        p = separator + 1;
    }
}

namespace {

// The output directory of the current level without the separator
// enter_output_dir added, and whether the host has it.
bool output_dir_exists(char (&dir)[HOST_PATH_TEXT_SIZE]) {
    copy_text(dir, run_state.output_dir);
    std::size_t length = std::strlen(dir);
    if (length > run_state.output_dir_typed) {
        dir[length - 1] = '\0';
    }
    return is_known_dir(dir) || host_find_first(cut_path(dir, run_state.output_dir_typed)) == 0;
}

} // namespace

bool enter_output_dir(const char *display_name) {
    // After a name that ends in a lone Shift-JIS first byte a "\\" would read
    // as its second byte and join the name to whatever follows; "/" is never
    // a second byte.
    int last = static_cast<int>(std::strlen(display_name)) - 1;
    const char *separator = last >= 0 && sjis_byte_type(display_name, last) == 1 ? "/" : "\\";
    char *dir = run_state.output_dir;
    std::size_t have = std::strlen(dir);
    if (append_text(run_state.output_dir, display_name) &&
        append_text(run_state.output_dir, separator) && host_path_fits(output_dir_path())) {
        char level[HOST_PATH_TEXT_SIZE];
        // Inside a directory just found missing, with nothing asked or
        // made since, nothing is there either.
        bool exists = !run_state.output_dir_missing && output_dir_exists(level);
        // Looked for just now: the check before its first file need not
        // look again.
        run_state.output_dir_missing = !exists;
        return exists;
    }
    // A level the host could not name ends the run rather than writing
    // anywhere else.
    dir[have] = '\0';
    char shown[16];
    copy_text(shown, display_name);
    append_text(shown, separator);
    fail(EXIT_OPEN, MSG_ERR_OUTPUT_PATH_LONG, output_dir_path(), shown);
}

void leave_output_dir(const DirEntry &entry, bool stamp) {
    char dir[HOST_PATH_TEXT_SIZE];
    if (stamp && output_dir_exists(dir)) {
        // A refused stamp goes unreported, as a refused attribute does.
        host_set_dir_time(cut_path(dir, run_state.output_dir_typed), entry_time(entry),
                          entry_date(entry));
    }
    // Only the image's names are cut back, never the typed directory.
    trim_last_component(run_state.output_dir + run_state.output_dir_typed);
    run_state.output_dir_missing = false;
}
