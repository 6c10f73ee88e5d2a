// Extraction: copying a file's cluster chain out of the image through the one
// output buffer, and checking and creating the output directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/chain.h"
#include "media/media.h"
#include "platform/platform.h"
#include "records/records.h"
#include "run/run_state.h"
#include "text/text.h"

// Paths as platform.h has them: the first typed bytes the user's own text,
// the rest names from the image.
HostStream *out_open(HostPath path);
// --stdout: the output buffer on standard output.
HostStream *out_open_stdout();
void out_write(const void *source, std::uint32_t size, std::uint32_t count, HostStream *stream);
void out_flush(HostStream *stream);
void out_close(HostStream *stream);

// 0 when there is nothing to look for or the directory exists; -1 when it was
// missing, whatever the user answered.
std::int16_t check_output_dir(HostPath path);
// Creates every missing directory along path (no trailing separator), or ends
// the run with EXIT_MKDIR.
void make_path(HostPath path);
// Tree extraction: the output directory grows by "NAME\" as the walk enters a
// directory, and is cut back as it leaves. A level that the host could not
// name ends the run rather than writing anywhere else. Entering tells
// whether that directory was on the host already; leaving with `stamp` gives
// a directory this run created its entry's date and time, once everything
// inside it is written.
bool enter_output_dir(const char *display_name);
void leave_output_dir(const DirEntry &entry, bool stamp);

// A name in the output tree: a long name's path component (a span of
// 2 + 765 + 1 bytes) or an 8.3 name.
inline constexpr std::size_t OUTPUT_NAME_SIZE = 772;

// The name an entry gets in the output tree, with `after` (the separator a
// directory gets) counted in what the host must be able to name: its 8.3
// name as stored; with /n its long name's component where the host can
// name it so, else its 8.3 name in the case its lower-case flags give;
// either 8.3 form escaped where the host could not hold it. True when the
// name is such an escaped form.
bool output_name_of(const DirEntry &entry, const char *after, char (&name)[OUTPUT_NAME_SIZE]);
// A deleted entry's, or one found past its directory's end mark: with /n
// its long name (found from the deleted slots) where the host can name it
// so, else its display name, escaped already.
void lost_output_name(const char *display_name, const char *after, char (&name)[OUTPUT_NAME_SIZE]);

// The copy of a file's chain up to its size, into output, or (output null)
// only into the digests when run_state.digest_copies is set: CHAIN_INTACT
// when all of it came. A chain copied whole of which a sector was stored
// with an error status is CHAIN_SECTOR_ERROR, with the cursor on the first
// cluster holding one; it is damage like any other.
ChainDamage copy_chain(const DirEntry &entry, MediaStream *image, HostStream *output,
                       ChainCursor &c);

// With /n, in x: enter_output_dir with the directory's name in the output
// tree (its long name where the host can name the directory so, else its
// 8.3 name in the case its lower-case flags give); false (nothing entered)
// when that name is not safe. `existed` as enter_output_dir returns it.
bool enter_output_dir_named(const DirEntry &entry, bool &existed);
// Without /n, in x: enter_output_dir with the directory's display name, in
// its escaped form where it needs one (with the warning); false (nothing
// entered) when no form of it is safe.
bool enter_output_dir_escaped(const char *display_name, bool &existed);
// The line of a name written in its escaped form, and the line of a name
// that could not be written at all.
void warn_escaped_name(const char *display_name, const char *written);
void warn_name_not_written(const char *display_name);

// The extraction step of a handled entry: match, check the name, extract.
// The name a file gets is its 8.3 name as stored; with /n as for
// directories.
void extract_step(char (&pattern)[PATH_TEXT_SIZE], const DirEntry &entry, char *display_name,
                  MediaStream *image);
// `escaped`: the output name is the escaped form of the entry's name, which
// the warning after the extraction line gives.
void extract_file(const DirEntry &entry, const char *output_name, MediaStream *image,
                  bool escaped = false);

// With --deleted, after the walk: every chain of the FAT that no entry of
// the run claims, written into the output directory as "=LOSTnnnn", each
// named in a warning.
void recover_lost_chains(MediaStream *image);

// --stdout, after the walk: the bytes of the one entry that matched the
// pattern to standard output; no match, or more than one, ends the run
// (exit 2) naming the pattern and the count.
void extract_to_stdout(const char *pattern, MediaStream *image);

// The files this run wrote (written_files.cpp). The image path of the entry
// that wrote the file `id` names, or null when none did; a file's entry
// path remembered; the table given back at the end of the run.
const char *written_earlier(const HostFileId &id);
void remember_written(const HostFileId &id, const char *entry_path);
void forget_written();
