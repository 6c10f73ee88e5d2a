// The entry of voxen.exe (linked with -municode): the C runtime hands over the
// command line as the wide characters the user typed, and the program gets
// them as UTF-8, the Windows host's own text. The runtime's narrow arguments
// would be cut to the system's ANSI code page, a Japanese name typed on a
// Western system becoming "??". Built into voxen.exe alone, as exit.cpp is
// apart: the test programs keep GoogleTest's own main.
#include <cstdlib>
#include <windows.h>

#define VOXEN_STRINGIFY_(x) #x
#define VOXEN_STRINGIFY(x) VOXEN_STRINGIFY_(x)

// The program's own main, under the symbol the compiler gives it: C++ does
// not let a program name main, so it is reached by its symbol.
int program_main(int argc, char **argv) __asm__(VOXEN_STRINGIFY(__USER_LABEL_PREFIX__) "main");

namespace {

char *to_utf8(const wchar_t *wide) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    auto *text = static_cast<char *>(std::malloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1));
    if (text != nullptr) {
        text[0] = '\0';
        if (bytes > 0) {
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, bytes, nullptr, nullptr);
        }
    }
    return text;
}

} // namespace

extern "C" int wmain(int argc, wchar_t **wide_argv) {
    // Live as long as the process, as argv does.
    auto **argv =
        static_cast<char **>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char *)));
    if (argv == nullptr) {
        return 3;
    }
    for (int i = 0; i < argc; ++i) {
        argv[i] = to_utf8(wide_argv[i]);
        if (argv[i] == nullptr) {
            return 3;
        }
    }
    return program_main(argc, argv);
}
