// The command line: the command letter, the options, the image path and the
// destination, and voxen_main, the whole run.
#pragma once

#include "run/run_state.h"
#include "text/text.h"

// On a host that cuts names to 8.3, paths are DOS path text, split and
// merged again. The image path gets ".dsk" when it names no extension and
// nothing of its name exists.
void add_default_extension(char (&path)[PATH_TEXT_SIZE]);
// Drive and directory of the destination become the output directory; what
// is left is the pattern ("*.*" when nothing is).
void split_destination(char (&destination)[PATH_TEXT_SIZE]);
// On other hosts paths are the host's own text. The image path is taken as
// typed, ".dsk" added when its last component holds no dot and nothing of
// the typed name exists (so "/dev/sdb" opens /dev/sdb); refused (with
// the usage text) when the host could not name it.
void take_image_path(const char *typed, char (&image_path)[HOST_PATH_TEXT_SIZE]);
// "FILE#N" names disk N of a file that holds several, or partition N of a
// partitioned disk, unless the image path
// taken from the typed text names an existing file: image_path is then taken
// again without the suffix. The number, MEDIA_DISK_DEFAULT without a suffix.
std::uint32_t take_disk_suffix(const char *typed, char (&image_path)[HOST_PATH_TEXT_SIZE]);
// The destination's directory becomes the output directory as typed ("out/.."
// and "out/." name directories); its last component, as code page 932 text,
// the 8.3 pattern. Refused when the host could not name the directory, or
// the pattern has no code page 932 form.
void take_destination(const char *typed, char (&pattern)[PATH_TEXT_SIZE]);

// The whole run; returns the exit status of a complete run (0).
int voxen_main(int argc, char **argv);
