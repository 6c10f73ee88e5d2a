// Running the built voxen binary (and peer FAT tools) as a real process.
//
// Arguments go straight to execve, so Shift-JIS bytes, spaces and quotes reach
// the program exactly as the test wrote them. The child gets a small fixed
// environment rather than the test runner's, so locale or time zone settings
// of whoever runs the tests cannot change the output.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>
#include <vector>

struct RunResult {
    // The exit status, or -1 - N when the process was killed by signal N.
    int exit_code;
    // Exactly the bytes written to standard output and standard error.
    std::string out;
    std::string err;
    // The process outlived kRunTimeoutSeconds and was killed.
    bool timed_out = false;
};

inline constexpr int kRunTimeoutSeconds = 60;

// The program under test is VOXEN_BINARY, or the binary that the environment
// variable VOXEN_TEST_BINARY names. When VOXEN_TEST_LAUNCHER is set (a
// program and its arguments, separated by blanks), the binary is started
// through it: the same tables then test voxen.exe under Wine
// (VOXEN_TEST_LAUNCHER=tools/wine-run.sh). A launched binary gets the
// arguments as the characters they stand for: bytes that are code page 932
// text under a locale that is not UTF-8 are handed on as UTF-8, as a Windows
// user types them; the launcher's own variables (WINE*, VOXEN_WINEPREFIX,
// HOME, PATH) are passed on.
std::string voxen_binary();
// The words that start the program under test: the launcher's, then the
// binary.
std::vector<std::string> voxen_command();
// The program under test is a Windows build (voxen.exe).
bool testing_windows_binary();
// The command as one line for sh -c, each word quoted.
std::string voxen_shell_command();
// The whole environment the program under test gets, as run_voxen makes it
// from env (below).
std::vector<std::string> voxen_environment(const std::vector<std::string> &env);

// The name under which the program under test writes an entry named `dos`
// (code page 932 bytes; a path with "/" between its components): the bytes
// themselves on POSIX under the C locale. voxen.exe writes the Windows form
// of the name (each character Windows does not allow, each byte without a
// Unicode form, trailing dots and blanks, and the last letter of a device
// name become U+F000 plus the byte), which Wine keeps as UTF-8.
std::string host_path_for(const std::string &dos);
// The drive prefix that names the root of the runner's file tree: any letter
// on POSIX, "z:" under Wine.
std::string root_drive();

// Runs the program under test with args in cwd. stdin_bytes are fed through a pipe that
// is then closed, so the program sees end of input after them.
//
// The environment is LC_ALL=C and TZ=UTC. Each "NAME=value" in env replaces
// or adds a variable; a bare "NAME" removes it.
RunResult run_voxen(const std::vector<std::string> &args, const std::string &cwd,
                    const std::string &stdin_bytes = "", const std::vector<std::string> &env = {});

// Which standard streams of the program sit on a fresh pseudo-terminal.
enum class OnTerminal {
    // Standard output and error, in raw mode: "\n" arrives as written and
    // nothing is echoed. Standard input is a pipe holding stdin_bytes, then
    // end of input.
    Output,
    // All three, on the program's controlling terminal in the mode a new
    // terminal starts in (canonical, echoing, "\n" shown as "\r\n").
    All,
};

struct TerminalSetup {
    OnTerminal streams = OnTerminal::Output;
    // Output: what standard input holds.
    std::string stdin_bytes;
    // All: `key` is typed once the terminal has shown `prompt` and left
    // canonical mode. Nothing is typed when prompt is empty.
    std::string prompt;
    char key = 0;
    // As for run_voxen.
    std::vector<std::string> env;
    // When set, standard output goes to this file (created afresh) instead
    // of the terminal.
    std::string stdout_path = "";
};

struct TerminalRun {
    // As RunResult's.
    int exit_code = -1;
    // Everything the terminal received.
    std::string out;
    // Killed after kRunTimeoutSeconds, or because the prompt never came.
    bool timed_out = false;
    // Where in `out` the key was typed; npos when it was not.
    std::size_t typed_at = std::string::npos;
    // The terminal's local modes (ICANON, ECHO, ...) before the run, while
    // the key was awaited, and after the program ended.
    tcflag_t lflag_at_start = 0;
    tcflag_t lflag_while_asking = 0;
    tcflag_t lflag_at_end = 0;
};

// Runs the program under test with args in cwd with some of its streams on a terminal,
// and collects what the terminal receives.
TerminalRun run_voxen_on_terminal(const std::vector<std::string> &args, const std::string &cwd,
                                  const TerminalSetup &setup);
// The same with OnTerminal::All and several questions: in place of the
// setup's key, one text for each time the prompt is shown, in turn, typed
// once the terminal has shown the prompt that many times and left canonical
// mode for it. typed_at and lflag_while_asking are those of the first.
TerminalRun run_voxen_on_terminal(const std::vector<std::string> &args, const std::string &cwd,
                                  const TerminalSetup &setup,
                                  const std::vector<std::string> &answers);

// The same for any program; argv[0] without a slash is looked up with
// find_tool.
RunResult run_command(const std::vector<std::string> &argv, const std::string &cwd,
                      const std::vector<std::string> &env = {},
                      const std::string &stdin_bytes = "");

// The full path of a program on PATH or in the sbin directories (where
// dosfstools lives), or "" when there is none.
std::string find_tool(const std::string &name);

// A waitpid status as RunResult keeps it: the exit status, or -1 - N when
// the process was killed by signal N.
int exit_code_of(int status);

// A fresh directory, removed with everything in it when the object goes.
// Permissions that tests take away are restored first so removal succeeds.
struct TempDir {
    std::string path;

    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // path + "/" + name
    std::string file(const std::string &name) const;
};

// Whole files, as bytes. Both throw when the file cannot be read or written.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

// The lines of a program's output, without their '\n'. A last line without
// one still counts; nothing follows a final '\n'.
std::vector<std::string> split_lines(const std::string &text);

// Code page 932 <-> UTF-8, through iconv. Throws on bytes that do not convert.
std::string sjis_to_utf8(const std::string &sjis);
std::string utf8_to_sjis(const std::string &utf8);

// Whether the C.UTF-8 locale can be had here: the UTF-8 cases skip without it.
bool have_utf8_locale();

// The environment (for run_voxen) that runs the program under the locale
// `name` (LC_ALL): the system's, or where it lacks one the copy the build
// made (cmake/test_locales.cmake) through LOCPATH. Empty when neither has
// it: the case is skipped.
std::vector<std::string> locale_env(const std::string &name);

// Whether the program under test writes UTF-8 to a pipe under env (as
// run_voxen takes it): on POSIX where the locale that env names is UTF-8.
// voxen.exe writes Shift-JIS to every pipe.
bool pipes_get_utf8(const std::vector<std::string> &env);
// Code page 932 text as the program under test writes it to a pipe under env:
// converted to UTF-8 where pipes_get_utf8, as it is elsewhere.
std::string piped(const std::vector<std::string> &env, const std::string &sjis);
