// The command line: the command letter, the options, the image path and the
// destination, and voxen_main, the whole run.
#pragma once

#include "text/text.h"

[[noreturn]] void print_usage();
void set_command(char letter);
void set_option(const char *argument);
// The image path gets ".dsk" when it names no extension.
void add_default_extension(char (&path)[PATH_TEXT_SIZE]);
// Drive and directory of the destination become the output directory; what
// is left is the pattern ("*.*" when nothing is).
void split_destination(char (&destination)[PATH_TEXT_SIZE]);

// The whole run; returns the exit status of a complete run (0).
int voxen_main(int argc, char **argv);
