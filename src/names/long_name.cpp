// Long file names: assembling and checking the slots of a set, and the
// UTF-8 forms of the name. Code page 932 is the host's business: it knows
// which characters have a form there.
#include "names/long_name.h"

#include <cstring>
#include <utility>

#include "names/names.h"
#include "text/text.h"

namespace {

// Where the 13 UTF-16 units of a slot lie in its 32 bytes.
constexpr int SLOT_UNIT_OFFSETS[SLOT_UNITS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr int SLOT_CHECKSUM_OFFSET = 13;
constexpr int SLOT_CLUSTER_OFFSET = 26;
constexpr std::uint16_t UNIT_END = 0x0000;
constexpr std::uint16_t UNIT_FILLER = 0xFFFF;
constexpr std::uint32_t NOT_A_CHARACTER = 0xFFFFFFFF;

const std::uint8_t *bytes_of(const DirEntry &entry) {
    return reinterpret_cast<const std::uint8_t *>(&entry);
}

void break_set(LongNameSlots &slots) {
    slots.broken = true;
}

// The code point at units[i], advancing i; NOT_A_CHARACTER for a surrogate
// without its partner.
std::uint32_t next_code_point(const LongName &name, std::size_t &i) {
    std::uint32_t u = name.units[i++];
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (i < name.length && name.units[i] >= 0xDC00 && name.units[i] <= 0xDFFF) {
            std::uint32_t low = name.units[i++];
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
        return NOT_A_CHARACTER;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
        return NOT_A_CHARACTER;
    }
    return u;
}

// C0 and C1 controls and DEL: a terminal acts on them, and no system that
// writes long names puts them in one. The bidirectional embeddings,
// overrides and isolates (U+202A to U+202E, U+2066 to U+2069) reorder what
// follows them, so that "invoice\u202Efdp.exe" reads as a .pdf, and the line
// and paragraph separators (U+2028, U+2029) break a line: they count as
// controls too.
bool is_control(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x2029) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Columns a character takes on a terminal: two for the wide characters of
// East Asian text (and emoji), one for the rest.
std::size_t columns_of(std::uint32_t c) {
    bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
                (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

std::size_t put_utf8(std::uint32_t c, char *out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

bool is_dot_name(const LongName &name) {
    return (name.length == 1 && name.units[0] == '.') ||
           (name.length == 2 && name.units[0] == '.' && name.units[1] == '.');
}

bool is_separator_unit(std::uint32_t c) {
    return c == '/' || c == '\\' || c == ':';
}

void lower_field(char *field, std::size_t length) {
    // The field is blank- or NUL-padded; each byte's class depends on the
    // bytes before it, so the walk starts at the field's first byte.
    bool second = false;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(field[i]);
        if (second) {
            second = false;
            continue;
        }
        if (is_sjis_first_byte(b) && i + 1 < length &&
            is_sjis_second_byte(static_cast<unsigned char>(field[i + 1]))) {
            second = true;
            continue;
        }
        if (b >= 'A' && b <= 'Z') {
            field[i] = static_cast<char>(b - 'A' + 'a');
        }
    }
}

} // namespace

bool is_long_name_slot(const DirEntry &entry) {
    return entry.attr == ATTR_LONG_NAME;
}

std::uint8_t short_name_checksum(const DirEntry &entry) {
    const std::uint8_t *name = bytes_of(entry);
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    }
    return sum;
}

void slots_drop(LongNameSlots &slots) {
    slots.count = 0;
    slots.next = 0;
    slots.broken = false;
}

void slots_add(LongNameSlots &slots, const DirEntry &slot) {
    const std::uint8_t *raw = bytes_of(slot);
    std::uint8_t number = raw[0];
    if (number & SLOT_FIRST_MARK) {
        // A new set, whatever was open: an open set it interrupts names nothing.
        slots_drop(slots);
        std::uint8_t count = number & 0x3F;
        slots.count = count == 0 ? 1 : count;
        slots.checksum = raw[SLOT_CHECKSUM_OFFSET];
        if ((number & 0x80) || count < 1 || count > SLOT_COUNT_MAX) {
            break_set(slots);
            return;
        }
        slots.next = count;
    } else if (slots.count == 0) {
        // A slot with no first slot before it: an orphan of its own.
        slots.count = 1;
        slots.checksum = raw[SLOT_CHECKSUM_OFFSET];
        break_set(slots);
        return;
    }
    if (slots.broken) {
        return;
    }
    if ((number & ~SLOT_FIRST_MARK) != slots.next || slots.next == 0 ||
        raw[SLOT_CHECKSUM_OFFSET] != slots.checksum || ld16(raw + SLOT_CLUSTER_OFFSET) != 0) {
        break_set(slots);
        return;
    }
    std::uint16_t *units = slots.units + (slots.next - 1) * SLOT_UNITS;
    for (int k = 0; k < SLOT_UNITS; ++k) {
        units[k] = ld16(raw + SLOT_UNIT_OFFSETS[k]);
    }
    --slots.next;
}

namespace {

// The name held by the units of `count` slots, in order: it ends at the
// first 0x0000, and only 0xFFFF may follow it; a name that fills its slots
// exactly has no end mark. name.length stays 0 when the units break a rule.
void name_from_units(const LongNameSlots &slots, std::size_t count, LongName &name) {
    const std::size_t total = count * SLOT_UNITS;
    // The name ends at the first 0x0000, and only 0xFFFF may follow it; a
    // name that fills its slots exactly has no end mark.
    std::size_t length = 0;
    while (length < total && slots.units[length] != UNIT_END) {
        if (slots.units[length] == UNIT_FILLER) {
            return; // filler with no end mark before it
        }
        ++length;
    }
    for (std::size_t k = length + 1; k < total; ++k) {
        if (slots.units[k] != UNIT_FILLER) {
            return;
        }
    }
    if (length == 0 || length > LONG_NAME_UNITS_MAX) {
        return;
    }
    std::memcpy(name.units, slots.units, length * sizeof name.units[0]);
    name.length = length;
}

// A byte that can begin an 8.3 name as DOS and Windows write one.
bool can_begin_short_name(std::uint8_t b) {
    static const char forbidden[] = "\"*+,./:;<=>?[\\]|";
    return b > 0x20 && b != 0x7F && b != ENTRY_DELETED && !(b >= 'a' && b <= 'z') &&
           !(b < 0x80 && std::strchr(forbidden, b) != nullptr);
}

bool is_ascii_alnum(std::uint16_t u) {
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

std::uint16_t upper_ascii(std::uint16_t u) {
    return u >= 'a' && u <= 'z' ? static_cast<std::uint16_t>(u - 'a' + 'A') : u;
}

// Whether the name's extension (after its last dot, of ASCII letters and
// digits) is the one the 8.3 entry carries, as a name made from it would:
// its first three characters in upper case.
bool extension_matches(const LongName &name, const DirEntry &entry) {
    std::size_t dot = name.length;
    while (dot > 1 && name.units[dot - 1] != '.') {
        --dot;
    }
    if (dot <= 1 || dot == name.length) {
        return false;
    }
    for (std::size_t k = 0; k < sizeof entry.ext; ++k) {
        const std::size_t at = dot + k;
        const std::uint16_t want = at < name.length ? name.units[at] : ' ';
        if (at < name.length && !is_ascii_alnum(want)) {
            return false;
        }
        if (entry.ext[k] != upper_ascii(want)) {
            return false;
        }
    }
    return true;
}

} // namespace

void slots_take_name(LongNameSlots &slots, const DirEntry &entry, LongName &name) {
    name.length = 0;
    bool complete = slots.count != 0 && !slots.broken && slots.next == 0 &&
                    slots.checksum == short_name_checksum(entry);
    std::size_t count = slots.count;
    slots_drop(slots);
    if (complete) {
        name_from_units(slots, count, name);
    }
}

void deleted_slots_add(LongNameSlots &slots, const DirEntry &slot) {
    const std::uint8_t *raw = bytes_of(slot);
    if (slots.count != 0 && raw[SLOT_CHECKSUM_OFFSET] != slots.checksum) {
        // Another file's slots: the set before names nothing.
        slots_drop(slots);
    }
    if (slots.count == 0) {
        slots.checksum = raw[SLOT_CHECKSUM_OFFSET];
    }
    if (slots.broken) {
        return;
    }
    if (slots.count == SLOT_COUNT_MAX || ld16(raw + SLOT_CLUSTER_OFFSET) != 0) {
        break_set(slots);
        return;
    }
    std::uint16_t *units = slots.units + slots.count * SLOT_UNITS;
    for (int k = 0; k < SLOT_UNITS; ++k) {
        units[k] = ld16(raw + SLOT_UNIT_OFFSETS[k]);
    }
    ++slots.count;
}

bool deleted_slots_take_name(LongNameSlots &slots, const DirEntry &entry, LongName &name) {
    name.length = 0;
    const std::size_t count = slots.count;
    const bool usable = count != 0 && !slots.broken;
    const std::uint8_t checksum = slots.checksum;
    slots_drop(slots);
    if (!usable) {
        return false;
    }
    // Gathered as they lie, the last part of the name first: put in order.
    for (std::size_t low = 0, high = count - 1; low < high; ++low, --high) {
        for (int k = 0; k < SLOT_UNITS; ++k) {
            std::swap(slots.units[low * SLOT_UNITS + k], slots.units[high * SLOT_UNITS + k]);
        }
    }
    name_from_units(slots, count, name);
    if (name.length == 0) {
        return false;
    }
    // The end mark lies in the name's last slot, the first in place: a name
    // that fills its slots exactly could be the tail of a longer one whose
    // first slots were written over. It is taken only when its extension
    // shows it is whole.
    if (name.length == count * SLOT_UNITS && !extension_matches(name, entry)) {
        name.length = 0;
        return false;
    }
    // The checksum is a one-to-one function of the name's first byte: one
    // byte alone gives the slots' checksum.
    DirEntry guess = entry;
    std::uint8_t first = 0;
    bool found = false;
    for (unsigned b = 0; b < 256 && !found; ++b) {
        guess.name[0] = static_cast<std::uint8_t>(b);
        found = short_name_checksum(guess) == checksum;
        first = static_cast<std::uint8_t>(b);
    }
    const std::uint16_t lead = name.units[0];
    const bool fits = is_ascii_alnum(lead)
                          ? first == upper_ascii(lead)
                          : can_begin_short_name(first) || first == ENTRY_E5_ESCAPE;
    if (!found || !fits) {
        name.length = 0;
        return false;
    }
    return true;
}

void long_name_shown_utf8(const LongName &name, char *out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < name.length;) {
        std::uint32_t c = next_code_point(name, i);
        if (c == NOT_A_CHARACTER || is_control(c)) {
            c = '?';
        }
        n += put_utf8(c, out + n);
    }
    out[n] = '\0';
}

bool long_name_file_utf8(const LongName &name, char *out) {
    if (name.length == 0 || is_dot_name(name)) {
        return false;
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < name.length;) {
        std::uint32_t c = next_code_point(name, i);
        if (c == NOT_A_CHARACTER || is_control(c) || is_separator_unit(c)) {
            return false;
        }
        n += put_utf8(c, out + n);
    }
    out[n] = '\0';
    return true;
}

std::size_t long_name_report_utf8(const LongName &name, char *out) {
    constexpr char HEX[] = "0123456789ABCDEF";
    std::size_t n = 0;
    for (std::size_t i = 0; i < name.length;) {
        std::size_t at = i;
        std::uint32_t c = next_code_point(name, i);
        if (c == NOT_A_CHARACTER) {
            const std::uint16_t u = name.units[at];
            const char escaped[6] = {
                '\\', 'u', HEX[u >> 12], HEX[(u >> 8) & 15], HEX[(u >> 4) & 15], HEX[u & 15]};
            std::memcpy(out + n, escaped, sizeof escaped);
            n += sizeof escaped;
        } else if (is_control(c) || c == '/' || c == '\\') {
            const char escaped[4] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
            std::memcpy(out + n, escaped, sizeof escaped);
            n += sizeof escaped;
        } else {
            n += put_utf8(c, out + n);
        }
    }
    out[n] = '\0';
    return n;
}

std::size_t long_name_columns(const LongName &name) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < name.length;) {
        std::uint32_t c = next_code_point(name, i);
        columns += (c == NOT_A_CHARACTER || is_control(c)) ? 1 : columns_of(c);
    }
    return columns;
}

void format_case_name(const DirEntry &entry, char *display_name) {
    DirEntry cased = entry;
    std::uint8_t flags = entry.reserved[0];
    char field[8];
    if (flags & LOWER_CASE_BASE) {
        std::memcpy(field, cased.name, sizeof cased.name);
        lower_field(field, sizeof cased.name);
        std::memcpy(cased.name, field, sizeof cased.name);
    }
    if (flags & LOWER_CASE_EXT) {
        std::memcpy(field, cased.ext, sizeof cased.ext);
        lower_field(field, sizeof cased.ext);
        std::memcpy(cased.ext, field, sizeof cased.ext);
    }
    format_entry_name(cased, display_name);
}
