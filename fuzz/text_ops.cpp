// Fuzz target: the text operations on arbitrary bytes, with the promises the
// rest of the program relies on checked after each.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "names/names.h"
#include "records/records.h"
#include "text/text.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // A 99-byte text, as every path and pattern of the program is.
    char text[PATH_TEXT_SIZE] = {};
    std::size_t length = size < PATH_TEXT_SIZE - 1 ? size : PATH_TEXT_SIZE - 1;
    std::memcpy(text, data, length);
    length = std::strlen(text);

    DosPath parts;
    bool cut = false;
    split_path(text, parts, &cut);
    require(std::strlen(parts.drive) <= 2 && std::strlen(parts.directory) <= 65 &&
            std::strlen(parts.name) <= 8 && std::strlen(parts.extension) <= 4);
    char merged[PATH_TEXT_SIZE];
    merge_path(merged, parts);
    require(std::strlen(merged) <= 80);

    char trimmed[PATH_TEXT_SIZE];
    std::memcpy(trimmed, text, length + 1);
    trim_last_component(trimmed);
    require(std::strncmp(trimmed, text, std::strlen(trimmed)) == 0);

    // The same text as typed by the user, and as typed text followed by
    // names from the image: the last component starts inside the text,
    // after a separator or the drive, and a separator is a "/" or "\\".
    for (bool typed_is_cp932 : {false, true}) {
        std::size_t start = last_component_start(text, typed_is_cp932);
        require(start <= length);
        require(start == 0 || (start == 2 && text[1] == ':') || is_separator_byte(text[start - 1]));
        for (std::size_t typed = 0; typed <= length; typed += 1 + length / 8) {
            for (std::size_t k = 0; k < length; ++k) {
                if (is_separator_in(text, typed, typed_is_cp932, k)) {
                    require(is_separator_byte(text[k]));
                }
            }
        }
    }

    for (int position = -1; position <= static_cast<int>(length); ++position) {
        std::int16_t type = sjis_byte_type(text, position);
        require(type >= -1 && type <= 2);
    }

    char pattern[PATH_TEXT_SIZE];
    std::memcpy(pattern, parts.name, sizeof parts.name);
    std::strcat(pattern, parts.extension);
    char match_template[TEMPLATE_SIZE];
    make_match_template(pattern, match_template);
    require(std::strlen(match_template) <= 13);

    if (size >= 32) {
        DirEntry entry;
        std::memcpy(&entry, data + size - 32, sizeof entry);
        char display_name[80];
        format_entry_name(entry, display_name);
        require(std::strlen(display_name) <= 12);
        bool safe = is_safe_output_name(display_name);
        char copy[80];
        std::memcpy(copy, display_name, sizeof copy);
        std::int16_t match = match_pattern(pattern, copy);
        require(match == 0 || match == -1);
        require(is_safe_output_name(copy) == safe);
        if (safe) {
            require(std::strcmp(display_name, "..") != 0 &&
                    std::strchr(display_name, ':') == nullptr);
        }
    }
    return 0;
}
