// The Windows console: voxen.exe on a console shows the sample's
// listing as its characters, in code page 932 and in any other (65001, 437),
// and one key is read from the console without echo, Ctrl-C as a key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/windows_host.h"

namespace {

// The console this test runs on: Wine shows one when its standard streams
// are a terminal (ctest runs these tests on a pseudo-terminal through
// script). Without one the tests are skipped.
struct Console {
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    UINT saved_cp = 0;

    Console() {
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                          0, nullptr);
        in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0,
                         nullptr);
        saved_cp = GetConsoleOutputCP();
    }
    ~Console() {
        if (saved_cp != 0) {
            SetConsoleOutputCP(saved_cp);
        }
        CloseHandle(in);
        CloseHandle(out);
    }
    bool ok() const {
        DWORD mode;
        return GetConsoleMode(out, &mode) && GetConsoleMode(in, &mode);
    }
    // An empty screen, the cursor at its top.
    void clear() const {
        CONSOLE_SCREEN_BUFFER_INFO info;
        GetConsoleScreenBufferInfo(out, &info);
        DWORD done;
        FillConsoleOutputCharacterW(out, L' ', static_cast<DWORD>(info.dwSize.X * info.dwSize.Y),
                                    COORD{0, 0}, &done);
        SetConsoleCursorPosition(out, COORD{0, 0});
    }
};

// The screen's rows, without the blanks that end them, up to the last row
// with anything on it.
std::vector<std::wstring> screen_rows(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(out, &info);
    std::vector<std::wstring> rows;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(out, row.data(), info.dwSize.X, COORD{0, y}, &got);
        row.resize(got);
        while (!row.empty() && row.back() == L' ') {
            row.pop_back();
        }
        rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty()) {
        rows.pop_back();
    }
    return rows;
}

std::wstring from_cp932(const std::string &bytes) {
    std::wstring wide(bytes.size(), L'\0');
    int n = MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                                static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return wide;
}

// The sample's listing as the console must show it.
std::vector<std::wstring> expected_rows() {
    const char *lines[] = {
        "--// voxen Ver.1.00 //--",
        "  DEMODISK       <LABEL>  94-11-01  08:15:30   _ _ _ _   0000",
        "  README.TXT          57  94-11-02  10:15:30   _ _ _ A   0002",
        "  IO.SYS             800  94-11-03  11:15:30   R H S _   0003",
        "  AUTOEXEC.BAT        28  94-11-04  12:15:30   _ _ _ A   0005",
        "  EMPTY.DAT            0  94-11-05  13:15:30   _ _ _ A   0000",
        "  DOCS             <DIR>  94-11-06  09:15:30   _ _ _ _   0006",
        "+ MANUAL.TXT        3960  94-11-07  14:15:30   _ _ _ A   0007",
        "+ \x83\x5C\x83\x74\x83\x67.DOC          81  94-11-08  15:15:30   R _ _ A   000F",
        "+ PC98             <DIR>  94-11-09  09:15:30   _ _ _ _   0010",
        "+ \x95\x5C\x8E\xA6.BAS            26  94-11-10  16:15:30   _ _ _ A   0011",
        "+ \xC3\xBD\xC4.TXT             26  94-11-11  17:15:30   _ H _ A   0012",
        "  GAMES            <DIR>  94-11-12  09:15:30   _ _ _ _   0013",
        "+ DATA.BIN          3000  94-11-13  18:15:30   _ _ _ A   0014",
    };
    std::vector<std::wstring> rows;
    for (const char *line : lines) {
        rows.push_back(from_cp932(line));
    }
    return rows;
}

// Starts voxen.exe with the arguments and the standard handles given (all
// inheritable); false when it cannot be started.
bool start_voxen(const std::wstring &arguments, HANDLE in, HANDLE out,
                 PROCESS_INFORMATION &process) {
    std::wstring exe;
    for (const char *p = VOXEN_EXE; *p != '\0'; ++p) {
        exe += static_cast<wchar_t>(*p);
    }
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = out;
    process = PROCESS_INFORMATION{};
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                          &process) != 0;
}

// Waits for the process and gives its exit code.
DWORD finish(PROCESS_INFORMATION &process) {
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// Runs voxen.exe on the console, its standard handles the console's own.
DWORD run_on_console(const std::wstring &arguments) {
    // The console's own handles, whatever this test's output goes to.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, share, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, share, &inherit, OPEN_EXISTING,
                            0, nullptr);
    PROCESS_INFORMATION process;
    bool started = start_voxen(arguments, in, out, process);
    CloseHandle(out);
    CloseHandle(in);
    return started ? finish(process) : 0xFFFFFFFF;
}

// Runs voxen.exe with the console's input and a pipe as its standard
// output, and returns what the pipe received.
std::string run_into_pipe(const std::wstring &arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        return "(no pipe)";
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION process;
    bool started = start_voxen(arguments, GetStdHandle(STD_INPUT_HANDLE), write_end, process);
    CloseHandle(write_end);
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (started && ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        out.append(buffer, got);
    }
    CloseHandle(read_end);
    if (started) {
        finish(process);
    }
    return out;
}

std::string encoded(const std::wstring &text, UINT code_page) {
    std::string out(text.size() * 4, '\0');
    int n = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                                out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return out;
}

std::wstring sample_argument() {
    std::wstring path;
    for (const char *p = VOXEN_SAMPLE; *p != '\0'; ++p) {
        path += static_cast<wchar_t>(*p);
    }
    // A path that starts with "/" would be an option; under Wine the root of
    // the Unix tree is the drive Z:.
    return L"l \"" + (path[0] == L'/' ? L"z:" + path : path) + L"\"";
}

void expect_rows(const std::vector<std::wstring> &rows, const std::vector<std::wstring> &want) {
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(rows[i] == want[i]);
    }
}

// Each case on the console, its output code page the parameter.
class ConsoleCodePage : public ::testing::TestWithParam<UINT> {
  protected:
    Console console;
    void SetUp() override {
        if (!console.ok()) {
            ASSERT_EQ(std::getenv("VOXEN_REQUIRE_CONSOLE"), nullptr) << "no console";
            GTEST_SKIP() << "no console: the run on a pseudo-terminal covers this";
        }
        ASSERT_TRUE(SetConsoleOutputCP(GetParam())) << "code page " << GetParam();
    }
};

TEST_P(ConsoleCodePage, ShowsTheListingAsItsCharacters) {
    console.clear();
    ASSERT_EQ(run_on_console(sample_argument()), 0u);
    std::vector<std::wstring> rows = screen_rows(console.out);
    std::vector<std::wstring> want = expected_rows();
    expect_rows(rows, want);
}

// The sample with two names that would drive a terminal: ESC[2J ESC[H
// (clear the screen, cursor home) for README.TXT, and DEL and a lone 0x9B
// (a C1 CSI) in IO.SYS. The console shows "?" for each of those bytes and
// the rows stay as they were.
TEST_P(ConsoleCodePage, ImageBytesNeverDriveTheConsole) {
    wchar_t dir[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, dir), 0u);
    std::wstring image =
        std::wstring(dir) + L"voxen-hostile-" + std::to_wstring(GetParam()) + L".dsk";
    ASSERT_TRUE(CopyFileW(sample_argument().substr(3, sample_argument().size() - 4).c_str(),
                          image.c_str(), FALSE));
    HANDLE file = CreateFileW(image.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The root directory starts at sector 19: one reserved, two FATs of nine.
    const char names[] = "\x1B[2J\x1B[H TXT"
                         "IO\x7F\x9B"
                         "2   SYS";
    DWORD put = 0;
    SetFilePointer(file, 19 * 512 + 32, nullptr, FILE_BEGIN);
    WriteFile(file, names, 11, &put, nullptr);
    SetFilePointer(file, 19 * 512 + 64, nullptr, FILE_BEGIN);
    WriteFile(file, names + 11, 11, &put, nullptr);
    CloseHandle(file);

    console.clear();
    DWORD code = run_on_console(L"l \"" + image + L"\"");
    DeleteFileW(image.c_str());
    ASSERT_EQ(code, 0u);
    std::vector<std::wstring> rows = screen_rows(console.out);
    std::vector<std::wstring> want = expected_rows();
    want[2] = L"  ?[2J?[H.TXT         57  94-11-02  10:15:30   _ _ _ A   0002";
    want[3] = L"  IO??2.SYS          800  94-11-03  11:15:30   R H S _   0003";
    expect_rows(rows, want);
}

// A pipe gets UTF-8 where the console's output code page is 65001, and the
// Shift-JIS bytes under any other.
TEST_P(ConsoleCodePage, PipeFollowsTheConsolesCodePage) {
    std::string out = run_into_pipe(sample_argument());
    std::string want;
    for (const std::wstring &row : expected_rows()) {
        want += encoded(row, GetParam() == CP_UTF8 ? CP_UTF8 : 932) + "\n";
    }
    EXPECT_EQ(out, want);
}

INSTANTIATE_TEST_SUITE_P(Windows, ConsoleCodePage, ::testing::Values(932u, 65001u, 437u),
                         [](const ::testing::TestParamInfo<UINT> &info) {
                             return "CodePage" + std::to_string(info.param);
                         });

void type_key(HANDLE in, wchar_t c, DWORD control) {
    INPUT_RECORD records[2]{};
    for (int i = 0; i < 2; ++i) {
        records[i].EventType = KEY_EVENT;
        records[i].Event.KeyEvent.bKeyDown = i == 0;
        records[i].Event.KeyEvent.wRepeatCount = 1;
        records[i].Event.KeyEvent.uChar.UnicodeChar = c;
        records[i].Event.KeyEvent.dwControlKeyState = control;
    }
    DWORD put;
    WriteConsoleInputW(in, records, 2, &put);
}

// The key is typed once it is awaited: the console has left its line mode.
int key_typed_while_waiting(HANDLE in, wchar_t c, DWORD control) {
    std::thread typist([in, c, control] {
        DWORD mode = ENABLE_PROCESSED_INPUT;
        while (GetConsoleMode(in, &mode) && (mode & ENABLE_PROCESSED_INPUT) != 0) {
            Sleep(1);
        }
        type_key(in, c, control);
    });
    int key = host_read_key();
    typist.join();
    return key;
}

TEST(WindowsKey, OneKeyFromTheConsoleWithoutEcho) {
    Console console;
    if (!console.ok()) {
        ASSERT_EQ(std::getenv("VOXEN_REQUIRE_CONSOLE"), nullptr) << "no console";
        GTEST_SKIP() << "no console: the run on a pseudo-terminal covers this";
    }
    HANDLE in = console.in;
    HANDLE out = console.out;
    HANDLE saved_in = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, in);
    console.clear();
    DWORD mode_before = 0;
    GetConsoleMode(in, &mode_before);

    // What was typed before the question is no answer to it.
    type_key(in, L'n', 0);
    EXPECT_EQ(key_typed_while_waiting(in, L'y', 0), 'y');
    // Ctrl-C arrives as its byte: the run goes on and answers "no". A
    // console that still handled Ctrl-C would end this process.
    EXPECT_EQ(key_typed_while_waiting(in, 0x03, LEFT_CTRL_PRESSED), 3);
    // A key whose character is a kanji gives its first byte.
    EXPECT_EQ(key_typed_while_waiting(in, 0x8868, 0), 0x95); // 表 is 0x95 0x5C

    DWORD mode_after = 0;
    GetConsoleMode(in, &mode_after);
    EXPECT_EQ(mode_after, mode_before);
    EXPECT_TRUE(screen_rows(out).empty()) << "a key was echoed";
    SetStdHandle(STD_INPUT_HANDLE, saved_in);
}

// From a pipe, a key is the next byte as it is, 0x1A included; the line ends
// between answers are passed over.
TEST(WindowsKey, BytesFromAPipe) {
    HANDLE read_end, write_end;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    DWORD put;
    WriteFile(write_end, "\x1a\r\n\xff\n", 5, &put, nullptr);
    CloseHandle(write_end);
    HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, read_end);
    int first = host_read_key();
    int second = host_read_key();
    int third = host_read_key();
    int end = host_read_key();
    SetStdHandle(STD_INPUT_HANDLE, saved);
    CloseHandle(read_end);
    EXPECT_EQ(first, 0x1A);
    EXPECT_EQ(second, 0xFF);
    EXPECT_EQ(third, -1);
    EXPECT_EQ(end, -1);
}

} // namespace
