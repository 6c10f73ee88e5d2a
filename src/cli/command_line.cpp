// The command line: one pass over the arguments, the long options read from
// one table.
#include "cli/command_line.h"

#include <cstring>

#include "guarded/guarded.h"
#include "guarded/messages.h"
#include "platform/platform.h"
#include "report/report.h"
#include "run/run_state.h"

namespace {

// What a long option does.
enum OptionKind {
    OPTION_FLAG,    // "--name": sets the RunState flag `flag`
    OPTION_TEXT,    // "--name=value": keeps value in the RunState text `text`
    OPTION_HELP,    // prints the usage and the option lines, exit 0
    OPTION_VERSION, // prints the name and version, exit 0
};

struct LongOption {
    const char *name; // as typed after "--"
    OptionKind kind;
    bool RunState::*flag;        // OPTION_FLAG
    const char *RunState::*text; // OPTION_TEXT
    // The option's lines in --help's text: the message in the run's language.
    const char *const *help;
};

// Every long option, one row each. To add one: a field in RunState (a bool
// for an option without a value; a const char * for one with a value, left
// as typed for the code that uses it to decode and, when bad, refuse with
// fail(EXIT_USAGE, ...)), its help line in tools/gen_messages.py (Japanese and
// English, "  --name=VALUE  what it does\n"), a row here, the name in the
// lists of completion/voxen.bash and completion/_voxen ("--name=" for one
// with a value), and its entry in both manual pages (a test checks all four
// against --help). A value is only ever given as "--name=value"; a flag
// given a value, a text option given none, and a name not in the table are
// refused with the usage text.
constexpr LongOption LONG_OPTIONS[] = {
    {"help", OPTION_HELP, nullptr, nullptr, &MSG_OPTION_HELP},
    {"version", OPTION_VERSION, nullptr, nullptr, &MSG_OPTION_VERSION},
    {"yes", OPTION_FLAG, &RunState::answer_yes, nullptr, &MSG_OPTION_YES},
    {"fill", OPTION_FLAG, &RunState::fill_holes, nullptr, &MSG_OPTION_FILL},
    {"deleted", OPTION_FLAG, &RunState::show_deleted, nullptr, &MSG_OPTION_DELETED},
    {"from", OPTION_TEXT, nullptr, &RunState::from_dir, &MSG_OPTION_FROM},
    {"stdout", OPTION_FLAG, &RunState::to_stdout, nullptr, &MSG_OPTION_STDOUT},
    {"dfxml", OPTION_FLAG, &RunState::report_dfxml, nullptr, &MSG_OPTION_DFXML},
    {"json", OPTION_FLAG, &RunState::report_json, nullptr, &MSG_OPTION_JSON},
    {"manifest", OPTION_FLAG, &RunState::report_manifest, nullptr, &MSG_OPTION_MANIFEST},
};

[[noreturn]] void refuse_option(const char *message, const char *argument) {
    show_banner();
    fail(EXIT_USAGE, message, typed_host_path(argument));
}

[[noreturn]] void print_help() {
    con_text(MSG_USAGE);
    con_text(MSG_HELP_LETTERS);
    for (const LongOption &option : LONG_OPTIONS) {
        con_text(*option.help);
    }
    host_exit(EXIT_DONE);
}

// argument is "--" and the rest: "name" or "name=value".
void take_long_option(const char *argument) {
    const char *name = argument + 2;
    const char *equals = std::strchr(name, '=');
    std::size_t name_length =
        equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
    for (const LongOption &option : LONG_OPTIONS) {
        if (std::strlen(option.name) != name_length ||
            std::memcmp(option.name, name, name_length) != 0) {
            continue;
        }
        bool wants_value = option.kind == OPTION_TEXT;
        if (wants_value != (equals != nullptr)) {
            refuse_option(wants_value ? MSG_ERR_OPTION_NEEDS_VALUE : MSG_ERR_OPTION_TAKES_NO_VALUE,
                          argument);
        }
        switch (option.kind) {
        case OPTION_FLAG:
            run_state.*option.flag = true;
            return;
        case OPTION_TEXT:
            run_state.*option.text = equals + 1;
            return;
        case OPTION_HELP:
            print_help();
        case OPTION_VERSION:
            con_text(MSG_VERSION);
            host_exit(EXIT_DONE);
        }
    }
    refuse_option(MSG_ERR_UNKNOWN_OPTION, argument);
}

// An argument that begins with "/" or "-" is an option letter; on a host
// whose absolute paths begin with "/", one that holds a second "/" further on
// is such a path ("/tmp/out/"), while "/x" and "/extra" stay options.
bool is_option(const char *argument) {
    if (argument[0] == '/' && host_slash_begins_paths() &&
        std::strchr(argument + 1, '/') != nullptr) {
        return false;
    }
    return argument[0] == '/' || argument[0] == '-';
}

// The arguments that are not long options, in turn: the first is the
// command letter, or alone the image of a listing; then option letters and
// the two paths. After "--" every one is a path.
struct PlainArguments {
    int seen;
    bool lone_image;
    int positional;
};

void take_plain(const char *argument, bool options_ended, PlainArguments &plain,
                CommandLine &line) {
    bool first = plain.seen++ == 0;
    if (first && !options_ended && std::strlen(argument) < 2) {
        set_command(argument[0]);
        return;
    }
    if (first) {
        if (!options_ended && is_option(argument)) {
            print_usage();
        }
        run_state.run_mode = MODE_LIST;
        plain.lone_image = true;
        line.image_arg = argument;
        return;
    }
    if (plain.lone_image) {
        print_usage();
    }
    if (!options_ended && is_option(argument)) {
        set_option(argument);
    } else if (plain.positional == 0) {
        line.image_arg = argument;
        ++plain.positional;
    } else if (plain.positional == 1) {
        line.dest_arg = argument;
        ++plain.positional;
    } else {
        print_usage();
    }
}

} // namespace

void show_banner() {
    if (!run_state.banner_shown) {
        run_state.banner_shown = true;
        con_text(MSG_BANNER);
    }
}

void print_usage() {
    show_banner();
    fail(EXIT_USAGE, nullptr);
}

void read_command_line(int argc, char **argv, CommandLine &line) {
    line.image_arg = "";
    line.dest_arg = "";
    PlainArguments plain{};
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (!options_ended && std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (!options_ended && argument[0] == '-' && argument[1] == '-') {
            take_long_option(argument);
        } else {
            take_plain(argument, options_ended, plain, line);
        }
    }
    if (plain.seen == 0) {
        print_usage();
    }
}

bool wants_report(int argc, char **argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (report_kind_of(argv[i]) != REPORT_NONE) {
            return true;
        }
    }
    return false;
}

void take_report_options() {
    const int asked = run_state.report_dfxml + run_state.report_json + run_state.report_manifest;
    if (asked > 1) {
        fail(EXIT_USAGE, MSG_ERR_REPORT_MODE);
    }
    run_state.report.kind = run_state.report_dfxml      ? REPORT_DFXML
                            : run_state.report_json     ? REPORT_JSON
                            : run_state.report_manifest ? REPORT_MANIFEST
                                                        : REPORT_NONE;
}

void set_command(char letter) {
    switch (letter) {
    case 'E':
    case 'e':
        run_state.run_mode = MODE_EXTRACT;
        break;
    case 'L':
    case 'l':
        run_state.run_mode = MODE_LIST;
        break;
    case 'X':
    case 'x':
        run_state.run_mode = MODE_EXTRACT_TREE;
        break;
    default:
        print_usage();
    }
}

void set_option(const char *argument) {
    switch (argument[1]) {
    case 'E':
    case 'e':
        run_state.show_geometry = 1;
        break;
    case 'W':
    case 'w':
        if (run_state.run_mode == MODE_LIST) {
            run_state.run_mode = MODE_LIST_WIDE;
        }
        break;
    case 'X':
    case 'x':
        if (run_state.run_mode == MODE_LIST) {
            run_state.run_mode = MODE_LIST_PATHS;
        }
        break;
    case 'N':
    case 'n':
        run_state.show_long_names = 1;
        host_use_long_names();
        break;
    case 'Y':
    case 'y':
        run_state.answer_yes = true;
        break;
    case 'Z':
    case 'z':
        run_state.fill_holes = true;
        break;
    case 'U':
    case 'u':
        run_state.show_deleted = true;
        break;
    default:
        print_usage();
    }
}
