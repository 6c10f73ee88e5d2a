// What reports need of the Windows host: standard output as plain bytes, the
// host's form of an output path (UTF-8 of its wide form, "/" between names),
// and the digests, from CNG (bcrypt).
#include <cstring>

#include "platform/windows/windows_host.h"
// After windows.h, whose types it uses.
#include <bcrypt.h>

bool host_write_standard_output(const char *bytes, std::size_t length) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        return false;
    }
    while (length > 0) {
        DWORD want = length > 0x10000u ? 0x10000u : static_cast<DWORD>(length);
        DWORD put = 0;
        if (!WriteFile(out, bytes, want, &put, nullptr) || put == 0) {
            return false;
        }
        bytes += put;
        length -= put;
    }
    return true;
}

bool host_path_text(const char *path, char *out, std::size_t out_size) {
    static WidePath wide; // some 64 KiB: kept off the stack
    if (!to_wide_text(HostPath{path, 0}, wide)) {
        return false;
    }
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.text, -1, out, static_cast<int>(out_size),
                                     nullptr, nullptr);
    // "/" between the names, as sha256sum -c takes them everywhere (a "\"
    // would be read as an escape); no Windows name holds one.
    for (int i = 0; i < length; ++i) {
        out[i] = out[i] == '\\' ? '/' : out[i];
    }
    return length > 0;
}

std::size_t host_cp932_char_to_utf8(const char *bytes, std::size_t length, char *out) {
    wchar_t unit;
    if (!cp932_char_to_wide(reinterpret_cast<const unsigned char *>(bytes), length, &unit)) {
        return 0;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, &unit, 1, out, 4, nullptr, nullptr);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

namespace {

// The algorithm providers are opened once per process; each file gets its
// three hash objects, destroyed at its end.
BCRYPT_ALG_HANDLE providers[3] = {};
BCRYPT_HASH_HANDLE hashes[3] = {};
const wchar_t *const ALGORITHMS[3] = {BCRYPT_MD5_ALGORITHM, BCRYPT_SHA1_ALGORITHM,
                                      BCRYPT_SHA256_ALGORITHM};

void destroy_hashes() {
    for (BCRYPT_HASH_HANDLE &hash : hashes) {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
            hash = nullptr;
        }
    }
}

} // namespace

bool host_digests_begin() {
    destroy_hashes();
    for (int i = 0; i < 3; ++i) {
        if (providers[i] == nullptr && !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
                                           &providers[i], ALGORITHMS[i], nullptr, 0))) {
            providers[i] = nullptr;
            return false;
        }
        if (!BCRYPT_SUCCESS(
                BCryptCreateHash(providers[i], &hashes[i], nullptr, 0, nullptr, 0, 0))) {
            hashes[i] = nullptr;
            return false;
        }
    }
    return true;
}

bool host_digests_add(const void *bytes, std::size_t length) {
    auto *p = static_cast<UCHAR *>(const_cast<void *>(bytes));
    while (length > 0) {
        ULONG piece = length > 0x40000000u ? 0x40000000u : static_cast<ULONG>(length);
        for (BCRYPT_HASH_HANDLE hash : hashes) {
            if (hash == nullptr || !BCRYPT_SUCCESS(BCryptHashData(hash, p, piece, 0))) {
                return false;
            }
        }
        p += piece;
        length -= piece;
    }
    return true;
}

bool host_digests_end(DigestSet *out) {
    UCHAR *targets[3] = {out->md5, out->sha1, out->sha256};
    const ULONG sizes[3] = {sizeof out->md5, sizeof out->sha1, sizeof out->sha256};
    bool done = true;
    for (int i = 0; i < 3; ++i) {
        done = done && hashes[i] != nullptr &&
               BCRYPT_SUCCESS(BCryptFinishHash(hashes[i], targets[i], sizes[i], 0));
    }
    destroy_hashes();
    return done;
}
