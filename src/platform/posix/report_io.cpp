// What reports need of the POSIX host: standard output as plain bytes, the
// host's form of an output path, and the digests, from OpenSSL's libcrypto.
#include <cerrno>
#include <cstring>
#include <openssl/evp.h>
#include <unistd.h>

#include "platform/posix/posix_host.h"

bool host_write_standard_output(const char *bytes, std::size_t length) {
    while (length > 0) {
        ssize_t put = write(STDOUT_FILENO, bytes, length);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

bool host_path_text(const char *path, char *out, std::size_t out_size) {
    char host[HOST_PATH_SIZE];
    if (!to_host_path(HostPath{path, 0}, host)) {
        return false;
    }
    std::size_t length = std::strlen(host);
    if (length >= out_size) {
        return false;
    }
    std::memcpy(out, host, length + 1);
    return true;
}

std::size_t host_cp932_char_to_utf8(const char *bytes, std::size_t length, char *out) {
    if (length == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) {
        out[0] = bytes[0];
        return 1;
    }
    // Opened under every locale; only their absence matters here.
    converters_ready();
    if (charset.missing) {
        return 0;
    }
    char *in = const_cast<char *>(bytes);
    char *dst = out;
    std::size_t left = 4;
    iconv(charset.to_utf8, nullptr, nullptr, nullptr, nullptr);
    if (iconv(charset.to_utf8, &in, &length, &dst, &left) == static_cast<std::size_t>(-1) ||
        length != 0) {
        return 0;
    }
    return static_cast<std::size_t>(dst - out);
}

namespace {

// The three contexts live for the whole process and are reset for each
// file: a listing of many small files makes no allocation per file.
EVP_MD_CTX *contexts[3] = {};

const EVP_MD *digest_kind(int which) {
    return which == 0 ? EVP_md5() : which == 1 ? EVP_sha1() : EVP_sha256();
}

} // namespace

bool host_digests_begin() {
    for (int i = 0; i < 3; ++i) {
        if (contexts[i] == nullptr) {
            contexts[i] = EVP_MD_CTX_new();
        }
        if (contexts[i] == nullptr ||
            EVP_DigestInit_ex(contexts[i], digest_kind(i), nullptr) != 1) {
            return false;
        }
    }
    return true;
}

bool host_digests_add(const void *bytes, std::size_t length) {
    for (EVP_MD_CTX *context : contexts) {
        if (context == nullptr || EVP_DigestUpdate(context, bytes, length) != 1) {
            return false;
        }
    }
    return true;
}

bool host_digests_end(DigestSet *out) {
    unsigned char *targets[3] = {out->md5, out->sha1, out->sha256};
    const unsigned sizes[3] = {sizeof out->md5, sizeof out->sha1, sizeof out->sha256};
    for (int i = 0; i < 3; ++i) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (contexts[i] == nullptr || EVP_DigestFinal_ex(contexts[i], digest, &length) != 1 ||
            length != sizes[i]) {
            return false;
        }
        std::memcpy(targets[i], digest, length);
    }
    return true;
}
