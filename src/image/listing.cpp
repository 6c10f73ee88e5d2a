// Listing rows in the three layouts. Widths count bytes, which on the console
// are display columns of Shift-JIS text.
#include "guarded/guarded.h"
#include "image/image.h"
#include "run/run_state.h"

namespace {

char flag(const DirEntry &entry, std::uint8_t bit, char letter) {
    return (entry.attr & bit) ? letter : '_';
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
    con_printf("  %02u-%02u-%02u  %02u:%02u:%02u   %c %c %c %c   %04X\n",
               ((date >> 9) + 80u) % 100u, (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11u,
               (time >> 5) & 0x3Fu, (time & 0x1Fu) * 2u, flag(entry, ATTR_READ_ONLY, 'R'),
               flag(entry, ATTR_HIDDEN, 'H'), flag(entry, ATTR_SYSTEM, 'S'),
               flag(entry, ATTR_ARCHIVE, 'A'), entry_start_cluster(entry));
}

} // namespace

void print_entry(const DirEntry &entry, const char *display_name, std::uint32_t number) {
    // Shows only whether the entry lies in a subdirectory, not how deep.
    const char marker[3] = {run_state.dir_depth == 0 ? ' ' : '+', ' ', '\0'};
    switch (run_state.run_mode) {
    case MODE_LIST:
        con_printf("%s%-12s ", marker, display_name);
        print_details(entry);
        break;
    case MODE_LIST_PATHS:
        con_text("  ");
        con_path(ShownPath{run_state.output_dir, run_state.output_dir_typed, display_name});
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
