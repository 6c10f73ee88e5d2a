// The command line as typed: the command letter, the DOS-style option letters
// ("/e", "-n"), the long options ("--yes", "--from=DIR") of one table, "--",
// and the image path and destination left in place for cli.h to take.
#pragma once

// The two positional arguments, as typed; "" when not given.
struct CommandLine {
    const char *image_arg;
    const char *dest_arg;
};

// Reads every argument, left to right, setting what the options set in
// run_state. A command-line error ends the run with the usage text (exit 1);
// --help and --version end it there with exit 0.
void read_command_line(int argc, char **argv, CommandLine &line);
// The first line of every run, printed once: a command-line error before it
// prints it first.
void show_banner();
// The usage text after the banner, exit 1.
[[noreturn]] void print_usage();
// Whether the command line asks for a report (--dfxml, --json, --manifest
// before any "--"): asked before anything is printed, since the console's
// text then goes to standard error from the banner on.
bool wants_report(int argc, char **argv);
// The report the options asked for into run_state.report; two different
// ones end the run with the usage error.
void take_report_options();
void set_command(char letter);
void set_option(const char *argument);
