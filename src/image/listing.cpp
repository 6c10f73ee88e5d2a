// Listing rows in the three layouts. Widths count bytes, which on the console
// are display columns of Shift-JIS text.
#include <cstring>

#include "guarded/guarded.h"
#include "image/image.h"
#include "names/long_name.h"
#include "run/run_state.h"

namespace {

char flag(const DirEntry &entry, std::uint8_t bit, char letter) {
    return (entry.attr & bit) ? letter : '_';
}

// The long name of the entry being listed, as one span: the console shows
// it as it is on a UTF-8 terminal, in code page 932 elsewhere.
void print_long_name() {
    char text[2 + LONG_NAME_UTF8_SIZE + 1];
    std::memcpy(text, HOST_SPAN_OPEN, 2);
    long_name_shown_utf8(run_state.long_name, text + 2);
    std::size_t length = std::strlen(text);
    text[length] = HOST_SPAN_CLOSE;
    con_write(text, length + 1);
}

bool has_long_name() {
    return run_state.show_long_names && run_state.long_name.length != 0;
}

void print_details(const DirEntry &entry) {
    if (entry.attr & ATTR_DIRECTORY) {
        con_text("    <DIR>");
    } else if (entry.attr & ATTR_VOLUME_LABEL) {
        con_text("  <LABEL>");
    } else {
        con_printf("%9lu", static_cast<unsigned long>(entry_file_size(entry)));
    }
    std::uint16_t date = entry_date(entry);
    std::uint16_t time = entry_time(entry);
    // Printed as stored, without validation: a zero date shows 80-00-00.
    // The long name follows on the same line.
    bool long_name_follows = run_state.run_mode == MODE_LIST && has_long_name();
    con_printf(long_name_follows ? "  %02u-%02u-%02u  %02u:%02u:%02u   %c %c %c %c   %04X"
                                 : "  %02u-%02u-%02u  %02u:%02u:%02u   %c %c %c %c   %04X\n",
               ((date >> 9) + 80u) % 100u, (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11u,
               (time >> 5) & 0x3Fu, (time & 0x1Fu) * 2u, flag(entry, ATTR_READ_ONLY, 'R'),
               flag(entry, ATTR_HIDDEN, 'H'), flag(entry, ATTR_SYSTEM, 'S'),
               flag(entry, ATTR_ARCHIVE, 'A'), entry_start_cluster(entry));
    if (long_name_follows) {
        con_text("  ");
        print_long_name();
        con_text("\n");
    }
}

} // namespace

void print_entry(const DirEntry &entry, const char *display_name, std::uint32_t number) {
    // With /n the name shows in the case its lower-case flags give.
    char cased[80];
    if (run_state.show_long_names) {
        format_case_name(entry, cased);
        display_name = cased;
    }
    // Shows only whether the entry lies in a subdirectory, not how deep.
    const char marker[3] = {run_state.dir_depth == 0 ? ' ' : '+', ' ', '\0'};
    switch (run_state.run_mode) {
    case MODE_LIST:
        con_printf("%s%-12s ", marker, display_name);
        print_details(entry);
        break;
    case MODE_LIST_PATHS:
        con_text("  ");
        con_path(ShownPath{run_state.output_dir, run_state.output_dir_typed,
                           has_long_name() ? "" : display_name});
        if (has_long_name()) {
            print_long_name();
        }
        con_text("\n                ");
        print_details(entry);
        break;
    case MODE_LIST_WIDE:
        if (entry.attr & ATTR_DIRECTORY) {
            con_printf("%c<%-12s> ", marker[0], display_name);
        } else if (entry.attr & ATTR_VOLUME_LABEL) {
            con_printf("<<%-12s>>", display_name);
        } else {
            con_printf("%c %-12s  ", marker[0], display_name);
        }
        if (number % 5 == 4) {
            con_text("\n");
        }
        break;
    case MODE_EXTRACT:
    case MODE_EXTRACT_TREE:
        break;
    }
}
