// What the Windows host's tests share: a fresh directory, and paths as both
// typed text and wide Win32 paths.
#pragma once

#include <string>
#include <windows.h>

// Owns one directory under the temporary path from construction to destruction, with everything
// the test puts in it.
struct WinTempDir {
    std::wstring path; // ends without a separator

    WinTempDir() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // CreateDirectoryW fails on a name that exists, so making the directory also claims it,
        // and a taken name only moves n on by one.
        for (unsigned n = GetTickCount() ^ GetCurrentProcessId();; ++n) {
            std::wstring candidate = std::wstring(base) + L"voxen-win-" + std::to_wstring(n);
            if (CreateDirectoryW(candidate.c_str(), nullptr)) {
                path = candidate;
                break;
            }
        }
    }
    ~WinTempDir() { remove_tree(path); }
    // A copy would remove the directory in its destructor while the first object still uses it.
    WinTempDir(const WinTempDir &) = delete;
    WinTempDir &operator=(const WinTempDir &) = delete;

    std::wstring wide(const std::wstring &name) const { return path + L"\\" + name; }
    // The same path as typed text (UTF-8), as the core hands it to the host.
    std::string typed(const std::string &name) const {
        char bytes[MAX_PATH * 4];
        // The length -1 makes the count include the final zero, hence n - 1 below.
        int n = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, bytes, sizeof bytes, nullptr,
                                    nullptr);
        return std::string(bytes, n > 0 ? static_cast<std::size_t>(n - 1) : 0) + "\\" + name;
    }

    // Takes the path without the "\\?\" prefix and adds it for each call that needs it, so the
    // recursion never adds it twice.
    static void remove_tree(const std::wstring &dir) {
        WIN32_FIND_DATAW found;
        std::wstring root = dir.size() >= MAX_PATH - 12 ? L"\\\\?\\" + dir : dir;
        HANDLE h = FindFirstFileW((root + L"\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") {
                    // In a do loop this goes to the condition, so the search still moves on.
                    continue;
                }
                std::wstring child = dir + L"\\" + name;
                std::wstring full = child.size() >= MAX_PATH - 12 ? L"\\\\?\\" + child : child;
                // DeleteFileW refuses read-only files, and the tests leave some behind.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    remove_tree(child);
                } else {
                    DeleteFileW(full.c_str());
                }
            } while (FindNextFileW(h, &found));
            // An open search would keep the directory from being removed.
            FindClose(h);
        }
        RemoveDirectoryW(root.c_str());
    }
};

// The open also fails while a stream still has the file open for writing, so close that first.
inline std::string read_whole(const std::wstring &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    std::string out;
    if (h == INVALID_HANDLE_VALUE) {
        return "<missing>";
    }
    char buffer[4096];
    DWORD got;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        out.append(buffer, got);
    }
    CloseHandle(h);
    return out;
}

inline void write_whole(const std::wstring &path, const std::string &bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(h);
}
