// The report's bytes on their way to standard output, and text in the forms
// XML and JSON carry it.
#include <cstring>

#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "report/report.h"
#include "run/run_state.h"

// Collects report bytes in the one buffer of run_state.report and passes them to the host when it
// is full or flushed, and turns names, dates, attributes and damage codes into report text. The
// put functions all end in report_put, which needs r.out allocated beforehand; bytes still held at
// the end go out only through a last report_flush. The converters write into the caller's buffer
// instead and return a length. Text is made valid UTF-8 first and quoted for XML or JSON after
// that, so an escape \x81 stands in JSON as \\x81.
void report_flush() {
    Report &r = run_state.report;
    if (r.out_fill == 0) {
        return;
    }
    std::size_t fill = r.out_fill;
    // Emptied before the write, so a flush reached again after a failure finds nothing to send
    // twice.
    r.out_fill = 0;
    if (!host_write_standard_output(r.out, fill)) {
        fail(EXIT_STDOUT, MSG_ERR_REPORT_WRITE);
    }
}

void report_put(const char *bytes, std::size_t length) {
    Report &r = run_state.report;
    while (length > 0) {
        // A full buffer is flushed only when more bytes come, so take below is at least 1 and the
        // loop always advances.
        if (r.out_fill == REPORT_OUT_SIZE) {
            report_flush();
        }
        std::size_t take = REPORT_OUT_SIZE - r.out_fill;
        take = take < length ? take : length;
        std::memcpy(r.out + r.out_fill, bytes, take);
        r.out_fill += take;
        bytes += take;
        length -= take;
    }
}

void report_put_text(const char *text) {
    report_put(text, std::strlen(text));
}

void report_put_number(std::uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
    char digits[20];
    std::size_t n = 0;
    do {
        // Digits fill the array from its end: 507 puts 7, 0 and 5 at indexes 19, 18 and 17, and
        // output starts at 20 - 3 = 17. The do loop makes zero print as one digit.
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    report_put(digits + sizeof digits - n, n);
}

void report_put_hex(const std::uint8_t *bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const char pair[2] = {"0123456789abcdef"[bytes[i] >> 4], "0123456789abcdef"[bytes[i] & 15]};
        report_put(pair, 2);
    }
}

// Unchanged stretches are written whole, from `from` up to each replaced character. Control bytes
// pass through as they are, so they must have been escaped before, as utf8_checked does.
void report_put_xml(const char *utf8, std::size_t length) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char *entity = utf8[i] == '&'    ? "&amp;"
                             : utf8[i] == '<'  ? "&lt;"
                             : utf8[i] == '>'  ? "&gt;"
                             : utf8[i] == '\'' ? "&apos;"
                             : utf8[i] == '"'  ? "&quot;"
                                               : nullptr;
        if (entity != nullptr) {
            report_put(utf8 + from, i - from);
            report_put_text(entity);
            from = i + 1;
        }
    }
    report_put(utf8 + from, length - from);
}

void report_put_json(const char *utf8, std::size_t length) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Bytes of 0x80 and up pass unchanged, which keeps multi-byte UTF-8 characters whole.
        if (c != '"' && c != '\\' && c >= 0x20 && c != 0x7F) {
            continue;
        }
        report_put(utf8 + from, i - from);
        from = i + 1;
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', static_cast<char>(c)};
            report_put(escaped, 2);
        } else {
            const char escaped[6] = {
                '\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 15]};
            report_put(escaped, 6);
        }
    }
    report_put(utf8 + from, length - from);
}

namespace {

std::size_t put_escape(unsigned char byte, char *out) {
    out[0] = '\\';
    out[1] = 'x';
    out[2] = "0123456789ABCDEF"[byte >> 4];
    out[3] = "0123456789ABCDEF"[byte & 15];
    return 4;
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The single bytes that are text in a name: printable ASCII but the
// separators, and the half-width katakana. The rest (0x80, 0xA0, 0xFD to
// 0xFF) are no character in glibc's code page 932, and private-use or C1
// characters in Windows': escaped alike on every host.
bool is_single_byte_text(unsigned char c) {
    return (c >= 0x20 && c < 0x7F && c != '/' && c != '\\') || (c >= 0xA1 && c <= 0xDF);
}

// The bytes of a valid UTF-8 character at text (shortest form, no
// surrogate, at most U+10FFFF), or 0.
std::size_t utf8_valid_length(const unsigned char *p, std::size_t left) {
    if (p[0] < 0x80) {
        return 1;
    }
    // Leads 0x80 to 0xC1 give 0: they are continuation bytes, or could only begin an overlong
    // two-byte form.
    std::size_t n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 ? 2 : 0;
    // Comparing n with left before the loop keeps it from reading past the text when a character
    // is cut short.
    if (n == 0 || p[0] > 0xF4 || n > left) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((p[k] & 0xC0) != 0x80) {
            return 0;
        }
    }
    // The second byte settles what the lead leaves open: E0 and F0 could begin overlong forms, ED
    // A0 80 would be the surrogate U+D800, and F4 90 would pass U+10FFFF.
    if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0) ||
        (p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] >= 0x90)) {
        return 0;
    }
    return n;
}

} // namespace

// An escape takes four bytes for one, so out needs room for at least 4 * length + 1. A single-byte
// "/" or "\" in a name is escaped too, as \x2F or \x5C, and so cannot pass for a path separator.
std::size_t name_to_utf8(const char *cp932, std::size_t length, char *out) {
    const auto *p = reinterpret_cast<const unsigned char *>(cp932);
    std::size_t n = 0;
    for (std::size_t i = 0; i < length;) {
        std::size_t char_length =
            is_sjis_first_byte(p[i]) && i + 1 < length && is_sjis_second_byte(p[i + 1]) ? 2 : 1;
        std::size_t got = 0;
        if (char_length == 2 || is_single_byte_text(p[i])) {
            got = host_cp932_char_to_utf8(cp932 + i, char_length, out + n);
        }
        if (got == 0) {
            // No character: its bytes are written as escapes, one by one.
            n += put_escape(p[i], out + n);
            // Only one byte is skipped even when a pair was refused: the second byte is classified
            // afresh and may be text or begin another pair.
            ++i;
            continue;
        }
        n += got;
        i += char_length;
    }
    out[n] = '\0';
    return n;
}

// Room for 4 * length + 1 bytes always suffices. After a bad byte, checking resumes at the next
// one: C3 41 gives \xC3 followed by A.
std::size_t utf8_checked(const char *text, std::size_t length, char *out) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    std::size_t n = 0;
    for (std::size_t i = 0; i < length;) {
        std::size_t valid = utf8_valid_length(p + i, length - i);
        if (valid == 0 || (valid == 1 && is_control(p[i]))) {
            n += put_escape(p[i], out + n);
            ++i;
            continue;
        }
        std::memcpy(out + n, text + i, valid);
        n += valid;
        i += valid;
    }
    out[n] = '\0';
    return n;
}

namespace {

bool day_exists(unsigned year, unsigned month, unsigned day) {
    static const unsigned DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes DAYS, as the four-bit field can hold 0 or 13 to 15.
    if (month < 1 || month > 12 || day < 1 || day > DAYS[month - 1]) {
        return false;
    }
    // DOS years run from 1980 to 2107, so the century rule matters once: 29 February 2100 is
    // refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

// Pads with leading zeros to exactly count digits; higher digits of a larger value would be
// dropped.
void put_digits(char *at, unsigned value, int count) {
    for (int k = count - 1; k >= 0; --k) {
        at[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// "YYYY-MM-DD" or "hh:mm:ss": a first field of first_digits digits, then two
// of two, the separator between them, and a NUL.
void put_fields(char *out, unsigned first, int first_digits, unsigned second, unsigned third,
                char separator) {
    put_digits(out, first, first_digits);
    out[first_digits] = separator;
    put_digits(out + first_digits + 1, second, 2);
    out[first_digits + 3] = separator;
    put_digits(out + first_digits + 4, third, 2);
    out[first_digits + 6] = '\0';
}

} // namespace

// Year, month and day take 7, 4 and 5 bits: 0x585D is 44, 2, 29, hence 2024-02-29. A date of zero
// has month 0 and returns 0 with out untouched; otherwise out takes 11 bytes with the NUL.
std::size_t format_dos_day(std::uint16_t date, char *out) {
    const unsigned year = 1980u + (date >> 9);
    const unsigned month = (date >> 5) & 0x0Fu;
    const unsigned day = date & 0x1Fu;
    if (!day_exists(year, month, day)) {
        return 0;
    }
    put_fields(out, year, 4, month, day, '-');
    return 10;
}

std::size_t format_dos_moment(std::uint16_t date, std::uint16_t time, unsigned extra_seconds,
                              char *out) {
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 0x3Fu;
    // The field counts two-second steps, so extra_seconds supplies the rest: 29 steps and 1 make
    // 59. A field of 30 or 31 is refused below.
    const unsigned second = (time & 0x1Fu) * 2u + extra_seconds;
    // The date is formatted last, so out is written only when the time is valid too.
    if (hour > 23 || minute > 59 || second > 59 || format_dos_day(date, out) == 0) {
        return 0;
    }
    // Replaces the NUL that format_dos_day left after the day, joining both parts into one string
    // of 19 characters.
    out[10] = 'T';
    put_fields(out + 11, hour, 2, minute, second, ':');
    return 19;
}

const char *damage_word(ChainDamage damage) {
    switch (damage) {
    case CHAIN_INTACT:
        return "";
    case CHAIN_BROKEN:
        return "broken";
    case CHAIN_LOOP:
        return "loop";
    case CHAIN_UNREADABLE:
        return "unreadable";
    case CHAIN_SECTOR_ERROR:
        return "sector_error";
    case CHAIN_NO_END:
        return "no_end";
    case CHAIN_SHARED:
        return "shared";
    }
    return "";
}

// Letters come in the table's order, without a NUL, so the caller must use the returned count:
// read-only with archive gives RA and 2. At most six are written.
std::size_t attribute_letters(std::uint8_t attr, char *out) {
    static const struct {
        std::uint8_t bit;
        char letter;
    } FLAGS[] = {{ATTR_READ_ONLY, 'R'},    {ATTR_HIDDEN, 'H'},    {ATTR_SYSTEM, 'S'},
                 {ATTR_VOLUME_LABEL, 'V'}, {ATTR_DIRECTORY, 'D'}, {ATTR_ARCHIVE, 'A'}};
    std::size_t n = 0;
    for (const auto &flag : FLAGS) {
        if (attr & flag.bit) {
            out[n++] = flag.letter;
        }
    }
    return n;
}
