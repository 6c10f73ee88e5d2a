// The console lines voxen prints around its rows, built from the message
// texts the way the program builds them, so that every test spells each kind
// of expected line in one place. Each line ends in its "\n".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// "ERROR:...[ path ]": the image or an output file cannot be opened.
std::string open_error(const std::string &path);
// The same as the program under test writes it to a pipe under env (as
// run_voxen takes it): the message in the locale's text, the path as typed.
std::string open_error(const std::string &path, const std::vector<std::string> &env);
// "ERROR:...size = 512  n = 0": a read came back short.
std::string read_error(unsigned size, unsigned items);
// "ERROR:...size = 23": a sector size the program refuses.
std::string sector_size_error(unsigned size);
// "ERROR:...[ path ]": an output path past the host's limit.
std::string output_path_error(const std::string &path);
// "ERROR:...[ argument ]": an argument with no Shift-JIS form.
std::string argument_charset_error(const std::string &argument);

// "WARNING:...[ \DIR ] cluster = 0FF7": a directory's chain leaves the data
// clusters.
std::string broken_chain(const std::string &dir, unsigned cluster);
// "WARNING:...[ \DIR ] cluster = 0002": a directory reaches a cluster the
// walk has already been through.
std::string walked_twice(const std::string &dir, unsigned cluster);

// "WARNING:...[ \DIR ] cluster = 0BB8": a directory cluster the image does
// not hold.
std::string dir_unreadable(const std::string &dir, unsigned cluster);
// "WARNING:...[ \DIR ] count = 2": a listing found entries that look live
// past the directory's end mark.
std::string past_end_mark(const std::string &dir, unsigned count);
// "WARNING:...[ \DIR\FILE ] size = 512 / 1300  cluster = 0FFF": a damaged
// file, the bytes it kept of its size, and where its chain broke. `message`
// is the kind of damage (MSG_WARN_FILE_BROKEN, _LOOP or _UNREADABLE).
std::string file_warning(const char *message, const std::string &path, std::uint32_t copied,
                         std::uint32_t size, unsigned cluster);
// "ERROR:...files = 1  directories = 0": the last line of an extraction that
// lost anything.
std::string incomplete_summary(unsigned files, unsigned directories);
// "...[ pattern ]": an extraction that matched no file; `dir` is the host
// directory the pattern also names, if any, and adds the hint.
std::string no_match_line(const std::string &pattern, const std::string &dir = "");

// "WARNING:...[ \SUB2\SAME.TXT ] [ \SUB1\SAME.TXT ]": a file replaces the
// one an earlier entry of the run wrote.
std::string replaces_earlier(const std::string &later, const std::string &earlier);
// "WARNING:...[ out/NAME ]": a directory holds the file's name.
std::string name_is_directory(const std::string &path);

// "  NAME.EXT       SIZE CLUS": the one line of an extracted file.
std::string extract_line(const std::string &name, std::uint32_t size, std::uint32_t cluster);
// The missing-directory message, the prompt and the line break that
// follows the key.
std::string missing_dir_prompt(const std::string &dir);
// The same when standard input ended at the question: the line says so.
std::string missing_dir_prompt_at_end(const std::string &dir);
// The same in a pipe under env, the directory as typed.
std::string missing_dir_prompt(const std::string &dir, const std::vector<std::string> &env);

// The nine /e lines, values in the order they are printed.
std::string geometry_lines(const std::array<const char *, 9> &values);

// The line without its "\n", as split_lines gives it.
std::string without_newline(const std::string &line);
