// One key on Windows: from a console, the next key pressed, without echo and
// with Ctrl-C as the byte 0x03; from a pipe or a file, the next byte that
// ends no line.
#include "platform/windows/windows_host.h"

namespace {

// The first byte of the key's character in code page 932; 0 when it has none.
int key_byte(wchar_t c) {
    if (c < 0x80) {
        return c;
    }
    char bytes[4];
    BOOL lossy = FALSE;
    int n =
        WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &c, 1, bytes, sizeof bytes, nullptr, &lossy);
    return n > 0 && !lossy ? static_cast<unsigned char>(bytes[0]) : 0;
}

int console_key(HANDLE in) {
    DWORD saved;
    GetConsoleMode(in, &saved);
    // No line input, no echo, and Ctrl-C delivered as a key.
    SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                   ENABLE_PROCESSED_INPUT));
    int key = -1;
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) {
            break;
        }
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.uChar.UnicodeChar != 0) {
            key = key_byte(record.Event.KeyEvent.uChar.UnicodeChar);
            break;
        }
    }
    SetConsoleMode(in, saved);
    return key;
}

} // namespace

int host_read_key() {
    con_flush();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
        // What was typed before the question (the Enter after the last
        // answer) is discarded: only a key pressed now answers it.
        FlushConsoleInputBuffer(in);
        return console_key(in);
    }
    // From a pipe or a file the answers come one per line: the line ends
    // between them are no answers.
    unsigned char key = 0;
    DWORD got = 0;
    while (in != nullptr && in != INVALID_HANDLE_VALUE && ReadFile(in, &key, 1, &got, nullptr) &&
           got == 1) {
        if (key != '\r' && key != '\n') {
            return key;
        }
    }
    return -1;
}
