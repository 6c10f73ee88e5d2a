// The terminal key of the POSIX host: one byte from standard input, raw. The
// terminal comes back as it was found, also when a signal ends or stops the
// process while the key is awaited.
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// The signals that end or stop the process by default and that a user or a
// session can send while the key is awaited. Ctrl-C typed at the prompt is
// the byte 0x03 (the raw mode turns ISIG off); these come from elsewhere:
// kill, a closing terminal, a shutdown.
constexpr int KEY_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int KEY_SIGNAL_COUNT = sizeof KEY_SIGNALS / sizeof KEY_SIGNALS[0];

// What the handlers need, set before they are installed: the settings to
// put back, the raw mode to return to, and whether the key is still awaited.
struct termios key_saved;
struct termios key_raw;
volatile sig_atomic_t key_waiting = 0;
struct sigaction key_previous[KEY_SIGNAL_COUNT];
bool key_handled[KEY_SIGNAL_COUNT];
struct sigaction key_previous_cont;

// Holds back the handled signals; the mask before, to put back.
sigset_t block_key_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : KEY_SIGNALS) {
        sigaddset(&set, sig);
    }
    sigaddset(&set, SIGCONT);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

void restore_mask(const sigset_t &before) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void set_handler(int sig, void (*handler)(int), struct sigaction *previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, previous);
}

// Only async-signal-safe calls (tcsetattr, sigaction, sigprocmask, raise).
// The terminal gets its settings back, and the signal is raised again with
// its default action: the process ends, or stops, as it would have. A stop
// that is continued goes back to raw mode while the key is still awaited.
void on_key_signal(int sig) {
    int saved_errno = errno;
    if (key_waiting) {
        tcsetattr(STDIN_FILENO, TCSANOW, &key_saved);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    struct sigaction ours;
    sigaction(sig, &fallback, &ours);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(sig);
    // Only a stop comes back here, once the process is continued.
    sigaction(sig, &ours, nullptr);
    if (key_waiting) {
        tcsetattr(STDIN_FILENO, TCSANOW, &key_raw);
    }
    errno = saved_errno;
}

// Continued after a stop that the process did not see (SIGSTOP), or that a
// shell followed by setting the terminal its own way.
void on_key_continue(int) {
    int saved_errno = errno;
    if (key_waiting) {
        tcsetattr(STDIN_FILENO, TCSANOW, &key_raw);
    }
    errno = saved_errno;
}

// A signal that was ignored when the key was asked for stays ignored.
void install_key_handlers() {
    for (int i = 0; i < KEY_SIGNAL_COUNT; ++i) {
        sigaction(KEY_SIGNALS[i], nullptr, &key_previous[i]);
        key_handled[i] = key_previous[i].sa_handler != SIG_IGN;
        if (key_handled[i]) {
            set_handler(KEY_SIGNALS[i], on_key_signal, nullptr);
        }
    }
    set_handler(SIGCONT, on_key_continue, &key_previous_cont);
}

void remove_key_handlers() {
    for (int i = 0; i < KEY_SIGNAL_COUNT; ++i) {
        if (key_handled[i]) {
            sigaction(KEY_SIGNALS[i], &key_previous[i], nullptr);
        }
    }
    sigaction(SIGCONT, &key_previous_cont, nullptr);
}

int read_byte(unsigned char &byte) {
    ssize_t got;
    do {
        got = read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? 1 : 0;
}

// One byte as it is typed: no line editing, no echo, and Ctrl-C arrives as
// the byte 0x03 instead of ending the process. The switch discards what was
// typed before the question (the Enter after the last answer), so only a
// key pressed now answers it. The switches happen with the handled signals
// held back, so none arrives between a switch and the record of it.
int read_raw_key() {
    sigset_t before = block_key_signals();
    key_raw = key_saved;
    key_raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    key_raw.c_cc[VMIN] = 1;
    key_raw.c_cc[VTIME] = 0;
    install_key_handlers();
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &key_raw);
    key_waiting = 1;
    restore_mask(before);

    unsigned char byte = 0;
    int key = read_byte(byte) == 1 ? byte : -1;

    before = block_key_signals();
    tcsetattr(STDIN_FILENO, TCSANOW, &key_saved);
    key_waiting = 0;
    remove_key_handlers();
    restore_mask(before);
    return key;
}

// Whether standard input is a terminal, asked at the first key: it stays
// what it was for the whole run.
int input_is_terminal = -1;

} // namespace

int host_read_key() {
    con_flush();
    if (input_is_terminal < 0) {
        input_is_terminal = isatty(STDIN_FILENO) ? 1 : 0;
    }
    if (input_is_terminal == 1 && tcgetattr(STDIN_FILENO, &key_saved) == 0) {
        return read_raw_key();
    }
    // From a pipe or a file the answers come one per line (`yes`, a here
    // document): the line ends between them are no answers.
    unsigned char key = 0;
    while (read_byte(key) == 1) {
        if (key != '\r' && key != '\n') {
            return key;
        }
    }
    return -1;
}
