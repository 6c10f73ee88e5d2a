/*
 * Builds the console text that tests compare with the program's output. The wording comes from the
 * shared MSG_ constants, while the brackets, spacing, number formats and line ends are set here,
 * so a layout change in the program has to be repeated here. The functions keep no state and
 * return the text for the caller to compare. The overloads that take an environment pass the
 * messages through piped first, and add paths as they are.
 */
#include "console_lines.h"

#include <cstddef>
#include <cstdio>

#include "guarded/messages.h"
#include "run_voxen.h"

namespace {

// Four digits are the least, not the most: 0x2A gives "002A" and 0x12345 gives "12345".
std::string hex4(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string bracketed(const char *message, const std::string &path) {
    return std::string(message) + "[ " + path + " ]\n";
}

} // namespace

std::string open_error(const std::string &path) {
    return bracketed(MSG_ERR_OPEN, path);
}

// Only the message goes through piped; the path is added byte for byte, so the caller must give it
// as it is expected in the output.
std::string open_error(const std::string &path, const std::vector<std::string> &env) {
    return piped(env, MSG_ERR_OPEN) + "[ " + path + " ]\n";
}

std::string read_error(unsigned size, unsigned items) {
    return std::string(MSG_ERR_READ) + "size = " + std::to_string(size) +
           "  n = " + std::to_string(items) + "\n";
}

std::string sector_size_error(unsigned size) {
    return std::string(MSG_ERR_SECTOR_SIZE) + "size = " + std::to_string(size) + "\n";
}

std::string output_path_error(const std::string &path) {
    return bracketed(MSG_ERR_OUTPUT_PATH_LONG, path);
}

std::string argument_charset_error(const std::string &argument) {
    return bracketed(MSG_ERR_ARGUMENT_CHARSET, argument);
}

std::string broken_chain(const std::string &dir, unsigned cluster) {
    return std::string(MSG_WARN_DIR_BROKEN) + "[ " + dir + " ] cluster = " + hex4(cluster) + "\n";
}

std::string walked_twice(const std::string &dir, unsigned cluster) {
    return std::string(MSG_WARN_DIR_LOOP) + "[ " + dir + " ] cluster = " + hex4(cluster) + "\n";
}

std::string dir_unreadable(const std::string &dir, unsigned cluster) {
    return std::string(MSG_WARN_DIR_UNREADABLE) + "[ " + dir + " ] cluster = " + hex4(cluster) +
           "\n";
}

std::string past_end_mark(const std::string &dir, unsigned count) {
    return std::string(MSG_WARN_PAST_END_MARK) + "[ " + dir +
           " ] count = " + std::to_string(count) + "\n";
}

// The copied count comes before the full size, both in decimal, and the cluster is in hex: 512,
// 1024 and 5 give "size = 512 / 1024  cluster = 0005".
std::string file_warning(const char *message, const std::string &path, std::uint32_t copied,
                         std::uint32_t size, unsigned cluster) {
    return std::string(message) + "[ " + path + " ] size = " + std::to_string(copied) + " / " +
           std::to_string(size) + "  cluster = " + hex4(cluster) + "\n";
}

std::string incomplete_summary(unsigned files, unsigned directories) {
    return std::string(MSG_ERR_INCOMPLETE) + "files = " + std::to_string(files) +
           "  directories = " + std::to_string(directories) + "\n";
}

std::string no_match_line(const std::string &pattern, const std::string &dir) {
    std::string line = std::string(MSG_NO_MATCH) + "[ " + pattern + " ]";
    // The hint belongs to the same line, so the newline is added only after it. An empty dir means
    // that no hint is expected.
    if (!dir.empty()) {
        line += std::string(MSG_NO_MATCH_DIR_HINT) + "[ " + dir + "/ ]";
    }
    return line + "\n";
}

// The name is padded to 12 characters, the length of an 8.3 name with its dot, and the size is set
// right in 9. A name of up to 40 characters fits the buffer with any numbers; a longer one can be
// cut and lose the newline. The casts match %lu and %lX whatever type uint32_t is.
std::string extract_line(const std::string &name, std::uint32_t size, std::uint32_t cluster) {
    char line[64];
    std::snprintf(line, sizeof line, "  %-12s %9lu %04lX\n", name.c_str(),
                  static_cast<unsigned long>(size), static_cast<unsigned long>(cluster));
    return line;
}

std::string missing_dir_prompt(const std::string &dir) {
    return std::string(MSG_OUTPUT_DIR_MISSING) + "[" + dir + "]\n" + MSG_CREATE_PROMPT + "\n";
}

// No newline is added between the prompt and the end-of-input message, unlike after the prompt in
// missing_dir_prompt.
std::string missing_dir_prompt_at_end(const std::string &dir) {
    return std::string(MSG_OUTPUT_DIR_MISSING) + "[" + dir + "]\n" + MSG_CREATE_PROMPT +
           MSG_ANSWER_END_OF_INPUT + "\n";
}

std::string missing_dir_prompt(const std::string &dir, const std::vector<std::string> &env) {
    return piped(env, MSG_OUTPUT_DIR_MISSING) + "[" + dir + "]\n" + piped(env, MSG_CREATE_PROMPT) +
           "\n";
}

// Labels and values are paired by index, so the order of both arrays must match. All nine values
// must be set, since a shorter initialiser leaves null pointers that cannot be appended.
std::string geometry_lines(const std::array<const char *, 9> &values) {
    const std::array<const char *, 9> labels = {
        MSG_GEO_BYTES_PER_SECTOR,
        MSG_GEO_SECTORS_PER_CLUSTER,
        MSG_GEO_RESERVED,
        MSG_GEO_FAT_COUNT,
        MSG_GEO_ROOT_ENTRIES,
        MSG_GEO_TOTAL_SECTORS,
        MSG_GEO_MEDIA,
        MSG_GEO_SECTORS_PER_FAT,
        MSG_GEO_DATA_START,
    };
    std::string text;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        text += std::string(labels[i]) + values[i] + "\n";
    }
    return text;
}

std::string without_newline(const std::string &line) {
    // The empty check comes first because back() on an empty string is undefined. Only one newline
    // is taken off, so "a\n\n" keeps its first.
    if (!line.empty() && line.back() == '\n') {
        return line.substr(0, line.size() - 1);
    }
    return line;
}

std::string replaces_earlier(const std::string &later, const std::string &earlier) {
    return std::string(MSG_WARN_REPLACES_EARLIER) + "[ " + later + " ] [ " + earlier + " ]\n";
}

std::string name_is_directory(const std::string &path) {
    return std::string(MSG_WARN_NAME_IS_DIRECTORY) + "[ " + path + " ]\n";
}
