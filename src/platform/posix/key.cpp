// The terminal key of the POSIX host: one byte from standard input, raw.
#include <cerrno>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

int read_byte(unsigned char &byte) {
    ssize_t got;
    do {
        got = read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? 1 : 0;
}

// Whether standard input is a terminal, asked at the first key: it stays
// what it was for the whole run.
int input_is_terminal = -1;

} // namespace

int host_read_key() {
    con_flush();
    unsigned char key = 0;
    if (input_is_terminal < 0) {
        input_is_terminal = isatty(STDIN_FILENO) ? 1 : 0;
    }
    if (input_is_terminal == 1) {
        struct termios saved;
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            // One byte as it is typed: no line editing, no echo, and Ctrl-C
            // arrives as the byte 0x03 instead of ending the process. The
            // switch discards what was typed before the question (the Enter
            // after the last answer), so only a key pressed now answers it.
            struct termios raw = saved;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
            int got = read_byte(key);
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            return got == 1 ? key : 0;
        }
    }
    // From a pipe or a file the answers come one per line (`yes`, a here
    // document): the line ends between them are no answers.
    while (read_byte(key) == 1) {
        if (key != '\r' && key != '\n') {
            return key;
        }
    }
    return 0;
}
