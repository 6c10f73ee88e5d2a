// Text at the host boundary on Windows. What the user typed reaches the
// program as UTF-8, the host's own text, made from the wide command line
// (entry.cpp).
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/windows/windows_host.h"

#include "platform/host_messages.h"

// The arguments are UTF-8 already (entry.cpp); only the language of the
// host's own messages is chosen.
void host_start() {
    choose_host_messages(host_messages_in_english());
}

// Japanese for a user whose UI language is Japanese, English for every other.
bool host_messages_in_english() {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_JAPANESE;
}

// Typed text (UTF-8) as code page 932 text. Text that has no such form could
// match no name, and text that would come back as other characters (the wave
// dash becomes the full-width tilde, the yen sign a backslash) would match
// names the user never typed: both are refused.
bool host_text_to_cp932(const char *typed, char *out, std::size_t out_size) {
    std::size_t length = std::strlen(typed);
    if (length == 0) {
        if (out_size == 0) {
            return false;
        }
        out[0] = '\0';
        return true;
    }
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, typed, static_cast<int>(length),
                                    nullptr, 0);
    if (units <= 0) {
        return false;
    }
    auto *wide = static_cast<wchar_t *>(std::malloc(sizeof(wchar_t) * 2 * units));
    if (wide == nullptr) {
        return false;
    }
    wchar_t *back = wide + units;
    MultiByteToWideChar(CP_UTF8, 0, typed, static_cast<int>(length), wide, units);
    BOOL lossy = FALSE;
    int bytes = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide, units, out,
                                    static_cast<int>(out_size) - 1, nullptr, &lossy);
    bool same = bytes > 0 && !lossy &&
                MultiByteToWideChar(932, 0, out, bytes, back, units) == units &&
                std::wmemcmp(back, wide, static_cast<std::size_t>(units)) == 0;
    std::free(wide);
    if (!same) {
        return false;
    }
    out[bytes] = '\0';
    return true;
}
