// Listing rows in the three layouts. Widths count bytes, which on the console
// are display columns of Shift-JIS text.
#include <cstddef>
#include <cstring>

#include "guarded/guarded.h"
#include "image/image.h"
#include "names/long_name.h"
#include "run/run_state.h"

namespace {

// A listing row is built here, byte by byte, and handed to the console in
// one piece: rows are nearly all of a listing's work, and the general
// formatter would read the same format again for every entry. The bytes are
// those of the printf formats noted at each step. A console line is cut at
// 511 bytes: the name part of a row keeps that cut (a name may be long), and
// the details that follow it, which had a line of their own, always fit.
struct Row {
    char text[512 + 64];
    std::size_t length;
    std::size_t limit; // where bytes stop being taken
};
constexpr std::size_t CONSOLE_LINE_LIMIT = 511;
// The details: a 32-bit size or the kind, date, time, flags, cluster (up to
// eight digits), newline.
constexpr std::size_t DETAILS_SIZE = 10 + 10 + 10 + 13 + 8 + 1;
static_assert(sizeof(Row::text) >= CONSOLE_LINE_LIMIT + DETAILS_SIZE, "details always fit");

Row new_row(std::size_t limit) {
    Row row;
    row.length = 0;
    row.limit = limit;
    return row;
}

void put_byte(Row &row, char c) {
    if (row.length < row.limit) {
        row.text[row.length++] = c;
    }
}

void put_text(Row &row, const char *text) {
    for (; *text != '\0'; ++text) {
        put_byte(row, *text);
    }
}

// "%-12s"
void put_name(Row &row, const char *name) {
    std::size_t start = row.length;
    put_text(row, name);
    while (row.length < start + 12 && row.length < row.limit) {
        put_byte(row, ' ');
    }
}

char flag(const DirEntry &entry, std::uint8_t bit, char letter) {
    return (entry.attr & bit) ? letter : '_';
}

// Two digits of a field below 100, as "%02u" gives them.
char *put_two_digits(char *at, unsigned value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

// "%9lu" or the kind, then
// "  %02u-%02u-%02u  %02u:%02u:%02u   %c %c %c %c   %04X", and "\n" unless
// something follows on the line. The details always fit behind the name
// part (DETAILS_SIZE), so they are written straight into the row, with no
// check per byte: they are most of a listing's instructions.
void put_details(Row &row, const DirEntry &entry, bool end_line) {
    char *at = row.text + row.length;
    if (entry.attr & (ATTR_DIRECTORY | ATTR_VOLUME_LABEL)) {
        std::memcpy(at, (entry.attr & ATTR_DIRECTORY) ? "    <DIR>" : "  <LABEL>", 9);
        at += 9;
    } else {
        char digits[10];
        unsigned n = 0;
        std::uint32_t size = entry_file_size(entry);
        do {
            digits[n++] = static_cast<char>('0' + size % 10);
            size /= 10;
        } while (size != 0);
        for (unsigned k = n; k < 9; ++k) {
            *at++ = ' ';
        }
        while (n > 0) {
            *at++ = digits[--n];
        }
    }
    std::uint16_t date = entry_date(entry);
    std::uint16_t time = entry_time(entry);
    // Printed as stored, without validation: a zero date shows 80-00-00.
    // Every field is below 100: two digits each.
    std::memcpy(at, "  ", 2);
    at = put_two_digits(at + 2, ((date >> 9) + 80u) % 100u);
    *at++ = '-';
    at = put_two_digits(at, (date >> 5) & 0x0Fu);
    *at++ = '-';
    at = put_two_digits(at, date & 0x1Fu);
    std::memcpy(at, "  ", 2);
    at = put_two_digits(at + 2, static_cast<unsigned>(time) >> 11u);
    *at++ = ':';
    at = put_two_digits(at, (time >> 5) & 0x3Fu);
    *at++ = ':';
    at = put_two_digits(at, (time & 0x1Fu) * 2u);
    const char flags[13] = {' ', ' ',
                            ' ', flag(entry, ATTR_READ_ONLY, 'R'),
                            ' ', flag(entry, ATTR_HIDDEN, 'H'),
                            ' ', flag(entry, ATTR_SYSTEM, 'S'),
                            ' ', flag(entry, ATTR_ARCHIVE, 'A'),
                            ' ', ' ',
                            ' '};
    std::memcpy(at, flags, sizeof flags);
    at += sizeof flags;
    // "%04lX": four digits at least, more for a FAT32 cluster past 0xFFFF.
    const std::uint32_t cluster = entry_cluster(entry);
    int shift = 12;
    while (shift < 28 && (cluster >> (shift + 4)) != 0) {
        shift += 4;
    }
    for (; shift >= 0; shift -= 4) {
        *at++ = "0123456789ABCDEF"[(cluster >> shift) & 0x0Fu];
    }
    if (end_line) {
        *at++ = '\n';
    }
    row.length = static_cast<std::size_t>(at - row.text);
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

} // namespace

void print_entry(const DirEntry &entry, const char *display_name, std::uint32_t number) {
    // With /n the name shows in the case its lower-case flags give; a lost
    // entry's name is its escaped form already (a deleted one's first byte
    // shown as "=E5", never as the 0xE5 on the disk).
    char cased[80];
    if (run_state.show_long_names && !run_state.entry_lost) {
        format_case_name(entry, cased);
        display_name = cased;
    }
    // A name (a label, a long-name slot shown as a label) that holds bytes a
    // terminal acts on.
    // Static: kept off the stack of a walk thousands of levels deep.
    static char shown[80];
    display_name = con_shown(display_name, shown, sizeof shown);
    // Shows only whether the entry lies in a subdirectory, not how deep.
    // A deleted entry, or one past its directory's end mark, carries "*" in
    // the second column: no row of a live entry does.
    const char marker[3] = {run_state.dir_depth == 0 ? ' ' : '+', run_state.entry_lost ? '*' : ' ',
                            '\0'};
    switch (run_state.run_mode) {
    case MODE_LIST: {
        // "%s%-12s ", the details, and the long name on the same line.
        bool long_name_follows = has_long_name();
        Row row = new_row(CONSOLE_LINE_LIMIT);
        put_text(row, marker);
        put_name(row, display_name);
        put_text(row, " ");
        put_details(row, entry, !long_name_follows);
        con_write(row.text, row.length);
        if (long_name_follows) {
            con_text("  ");
            print_long_name();
            con_text("\n");
        }
        break;
    }
    case MODE_LIST_PATHS: {
        con_text(run_state.entry_lost ? " *" : "  ");
        con_path(output_dir_path(), has_long_name() ? "" : display_name);
        if (has_long_name()) {
            print_long_name();
        }
        // "\n                " and the details.
        Row row = new_row(sizeof Row::text);
        put_text(row, "\n                ");
        put_details(row, entry, true);
        con_write(row.text, row.length);
        break;
    }
    case MODE_LIST_WIDE:
        if (entry.attr & ATTR_DIRECTORY) {
            con_printf("%c<%-12s>%c", marker[0], display_name, marker[1]);
        } else if (entry.attr & ATTR_VOLUME_LABEL) {
            con_printf("<<%-12s>>", display_name);
        } else {
            con_printf("%c%c%-12s  ", marker[0], marker[1], display_name);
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
