// Console output on Windows. A pipe or a file always gets the Shift-JIS bytes
// as they are, "\n" and all. A console whose output code page is 932 shows
// those bytes itself; any other console gets the text as UTF-16 through
// WriteConsoleW, so that it shows the same characters. The buffer and the
// held-back first bytes are the shared half's (common/console.cpp).
#include <cstring>

#include "platform/host_messages.h"
#include "platform/windows/windows_host.h"

namespace {

enum class Target { unknown, bytes, console_932, console_wide };
Target target = Target::unknown;
HANDLE out_handle = nullptr;
// Standard error takes the console's text while a report owns standard output.
bool to_standard_error = false;

Target find_target() {
    out_handle = GetStdHandle(to_standard_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode;
    if (out_handle == nullptr || out_handle == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(out_handle, &mode)) {
        return Target::bytes;
    }
    return GetConsoleOutputCP() == 932 ? Target::console_932 : Target::console_wide;
}

Target console_target() {
    if (target == Target::unknown) {
        target = find_target();
    }
    return target;
}

void wide_out(const wchar_t *text, std::size_t length) {
    while (length > 0) {
        DWORD put = 0;
        if (!WriteConsoleW(out_handle, text, static_cast<DWORD>(length), &put, nullptr) ||
            put == 0) {
            return;
        }
        text += put;
        length -= put;
    }
}

// Converted text gathered for one write.
wchar_t converted[2048];
std::size_t converted_fill = 0;

} // namespace

void con_use_standard_error() {
    con_flush();
    to_standard_error = true;
    target = Target::unknown;
}

void host_console_bytes(const char *bytes, std::size_t length) {
    console_target();
    while (length > 0) {
        DWORD want = length > 0x10000u ? 0x10000u : static_cast<DWORD>(length);
        DWORD put = 0;
        if (!WriteFile(out_handle, bytes, want, &put, nullptr) || put == 0) {
            return; // console failures are ignored
        }
        bytes += put;
        length -= put;
    }
}

bool host_console_converts(const char *, std::size_t, bool) {
    return console_target() == Target::console_wide;
}

// Code page 932 to UTF-16.
void host_console_char(const unsigned char *bytes, std::size_t count) {
    if (converted_fill + 2 > sizeof converted / sizeof converted[0]) {
        host_console_chars_end();
    }
    wchar_t c;
    if (cp932_char_to_wide(bytes, count, &c)) {
        converted[converted_fill++] = c;
        return;
    }
    for (std::size_t k = 0; k < count; ++k) {
        converted[converted_fill++] = 0xFFFD;
    }
}

void host_console_chars_end() {
    wide_out(converted, converted_fill);
    converted_fill = 0;
}

void host_console_replacement() {
    wide_out(L"\xFFFD", 1);
}

bool con_is_terminal() {
    return console_target() != Target::bytes;
}

// A long name's text (UTF-8): its characters on a console; in a pipe or a
// file in code page 932, "?" for each character without a form there.
void host_console_span(const char *text, std::size_t length) {
    wchar_t wide[1024];
    int units = length == 0
                    ? 0
                    : MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide, 1024);
    if (units <= 0) {
        return;
    }
    if (console_target() != Target::bytes) {
        con_flush();
        console_end_pending();
        wide_out(wide, static_cast<std::size_t>(units));
        return;
    }
    for (int k = 0; k < units; ++k) {
        char bytes[4];
        BOOL lossy = FALSE;
        int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide + k, 1, bytes, sizeof bytes,
                                    nullptr, &lossy);
        wchar_t back = 0;
        if (n <= 0 || lossy || n > 2 || MultiByteToWideChar(932, 0, bytes, n, &back, 1) != 1 ||
            back != wide[k]) {
            bytes[0] = '?';
            n = 1;
        }
        console_write_plain(bytes, static_cast<std::size_t>(n));
    }
}

bool con_keeps_raw_bytes() {
    return !con_is_terminal();
}

// A console that is not code page 932 gets UTF-16, where code page 932 gives
// 0x80 a character of its own (U+0080): no byte is left to U+FFFD.
bool con_writes_utf8() {
    return false;
}

// The host's own text on Windows is UTF-8 (what the user typed): a console
// shows its characters, a pipe or a file gets its bytes.
bool host_console_typed_apart() {
    return console_target() != Target::bytes;
}

void host_console_typed_out(const char *bytes, std::size_t length) {
    wchar_t wide[1024];
    while (length > 0) {
        // Whole UTF-8 characters at a time.
        std::size_t take = length > 768 ? 768 : length;
        while (take < length && (static_cast<unsigned char>(bytes[take]) & 0xC0) == 0x80) {
            --take;
        }
        int n = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(take), wide, 1024);
        if (n > 0) {
            wide_out(wide, static_cast<std::size_t>(n));
        }
        bytes += take;
        length -= take;
    }
}

void warn_name_changed(const char *path, std::size_t host_bytes) {
    std::size_t length = std::strlen(path);
    if (host_bytes > length) {
        host_bytes = length;
    }
    con_begin_line();
    con_text(MSG_WARN_HOST_NAME);
    con_text("[ ");
    con_host_write(path, host_bytes);
    con_image_text(path + host_bytes);
    con_text(" ]\n");
}
