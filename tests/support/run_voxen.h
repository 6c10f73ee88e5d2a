// Running the built voxen binary (and peer FAT tools) as a real process.
//
// Arguments go straight to execve, so Shift-JIS bytes, spaces and quotes reach
// the program exactly as the test wrote them. The child gets a small fixed
// environment rather than the test runner's, so locale or time zone settings
// of whoever runs the tests cannot change the output.
#pragma once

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

// Runs VOXEN_BINARY with args in cwd. stdin_bytes are fed through a pipe that
// is then closed, so the program sees end of input after them.
//
// The environment is LC_ALL=C and TZ=UTC. Each "NAME=value" in env replaces
// or adds a variable; a bare "NAME" removes it.
RunResult run_voxen(const std::vector<std::string> &args, const std::string &cwd,
                    const std::string &stdin_bytes = "", const std::vector<std::string> &env = {});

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
