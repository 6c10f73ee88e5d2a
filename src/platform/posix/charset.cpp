// Code page 932 text at the POSIX host's boundary: the locale read at the
// first text of a run that needs it, the iconv converters, and typed text
// converted where the program needs it as code page 932 (the pattern).
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <initializer_list>
#include <langinfo.h>
#include <locale.h>
#include <sys/resource.h>

#include "platform/posix/posix_host.h"

Charset charset;

bool is_ascii_text(const char *text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool locale_is_utf8() {
    if (charset.locale_read) {
        return charset.utf8;
    }
    charset.locale_read = true;
    charset.utf8 = false;
    // The locale is read and then put back to "C", so that formatting
    // stays bytewise whatever the user's locale. The name is found as
    // setlocale finds it; "C" and "POSIX" load nothing and are not
    // UTF-8, so for them the locale files are not even looked at.
    const char *name = std::getenv("LC_ALL");
    if (name == nullptr || name[0] == '\0') {
        name = std::getenv("LC_CTYPE");
    }
    if (name == nullptr || name[0] == '\0') {
        name = std::getenv("LANG");
    }
    bool builtin = name == nullptr || name[0] == '\0' || std::strcmp(name, "C") == 0 ||
                   std::strcmp(name, "POSIX") == 0;
    if (!builtin) {
        if (setlocale(LC_CTYPE, "") != nullptr) {
            const char *codeset = nl_langinfo(CODESET);
            charset.utf8 =
                codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 && !charset.missing;
        }
        setlocale(LC_CTYPE, "C");
    }
    return charset.utf8;
}

bool converters_ready() {
    // The locale first, so that converters that cannot be opened override
    // what it says. The converters are opened under every locale: a span of
    // UTF-8 text is shown in code page 932 under all but a UTF-8 one.
    locale_is_utf8();
    if (!charset.opened) {
        charset.opened = true;
        charset.to_utf8 = iconv_open("UTF-8", "CP932");
        charset.from_utf8 = iconv_open("CP932", "UTF-8");
        charset.missing = charset.to_utf8 == reinterpret_cast<iconv_t>(-1) ||
                          charset.from_utf8 == reinterpret_cast<iconv_t>(-1);
    }
    if (charset.missing) {
        charset.utf8 = false;
    }
    return charset.utf8;
}

bool convert_text(iconv_t cd, const char *in, char *out, std::size_t out_size) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *src = const_cast<char *>(in);
    std::size_t src_left = std::strlen(in);
    char *dst = out;
    std::size_t dst_left = out_size - 1;
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) {
        return false;
    }
    *dst = '\0';
    return true;
}

namespace {

// The walk recurses once per directory level, and a volume can nest about
// 4000 of them: some 1.5 MiB of stack. A process started with a smaller
// stack limit (ulimit -s) gets its soft limit raised as far as the hard
// limit allows; the main thread's stack grows against the limit in force
// when it grows, not the one at exec.
void make_room_for_deep_walks() {
    constexpr rlim_t WANTED_STACK = 8u << 20;
    struct rlimit stack;
    if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
        stack.rlim_cur >= WANTED_STACK) {
        return;
    }
    rlim_t wanted = WANTED_STACK;
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < wanted) {
        wanted = stack.rlim_max;
    }
    if (wanted > stack.rlim_cur) {
        stack.rlim_cur = wanted;
        setrlimit(RLIMIT_STACK, &stack);
    }
}

} // namespace

// Every run reads its environment afresh (a process may run more than one:
// a fuzzer): the locale at the first text that needs it, where standard
// output goes at the first write. Only the converters, once opened, stay for
// the life of the process.
void host_start() {
    charset.locale_read = false;
    console_start();
    if (charset.started) {
        return;
    }
    charset.started = true;
    make_room_for_deep_walks();
}

bool host_messages_in_english() {
    const char *name = nullptr;
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = std::getenv(variable);
        if (name != nullptr && name[0] != '\0') {
            break;
        }
    }
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    // The language is what comes before the territory, the codeset and the
    // modifier: "ja_JP.UTF-8" and "ja" are Japanese, "C.UTF-8" is "C".
    std::size_t language = std::strcspn(name, "_.@");
    auto is = [&](const char *word) {
        return language == std::strlen(word) && std::strncmp(name, word, language) == 0;
    };
    return !(is("ja") || is("C") || is("POSIX"));
}

// Text typed under a UTF-8 locale becomes code page 932 text. Text that does
// not convert could match no name, and text that would come back as other
// characters (the wave dash becomes the full-width tilde, the yen sign a
// backslash) would match names the user never typed: both are refused.
// Under any other locale the typed bytes are taken as they are.
bool host_text_to_cp932(const char *typed, char *out, std::size_t out_size) {
    std::size_t length = std::strlen(typed);
    if (is_ascii_text(typed, length) || !locale_is_utf8()) {
        if (length >= out_size) {
            return false;
        }
        std::memcpy(out, typed, length + 1);
        return true;
    }
    if (!converters_ready()) {
        return false;
    }
    // Code page 932 text is at most as long as its UTF-8, and converts back
    // to at most twice its length.
    std::size_t back_size = length * 2 + 1;
    char *back = static_cast<char *>(std::malloc(back_size));
    bool same = back != nullptr && convert_text(charset.from_utf8, typed, out, out_size) &&
                convert_text(charset.to_utf8, out, back, back_size) &&
                std::strcmp(back, typed) == 0;
    std::free(back);
    return same;
}
