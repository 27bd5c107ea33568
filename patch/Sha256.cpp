#include "patch/Sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "platform/Files.h"

CSha256::CSha256() : m_context(EVP_MD_CTX_new()) {
    if (m_context == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_context), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

CSha256::~CSha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_context)); }

void CSha256::Update(const void* data, std::size_t length) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_context), data, length);
}

std::string CSha256::Final() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), digest, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0f];
    }
    return text;
}

bool GetFdSha256(int fd, std::string& digest, const std::atomic<bool>* stop) {
    std::vector<char> piece(1 << 18);
    CSha256 sha;
    for (;;) {
        if (stop != nullptr && *stop) {
            errno = ECANCELED;
            return false;
        }
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        sha.Update(piece.data(), static_cast<std::size_t>(n));
    }
    digest = sha.Final();
    return true;
}

std::string GetFileSHA256(const std::string& path, const std::atomic<bool>* stop) {
    platform::File file;
    int error = 0;
    if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyWrite | platform::File::typeBinary, &error))
        throw platform::FileError(path, error);
    std::vector<char> piece(1 << 18);
    CSha256 sha;
    for (;;) {
        if (stop != nullptr && *stop) throw platform::FileError(path, ECANCELED);
        const std::size_t n = file.Read(piece.data(), piece.size());
        if (n == 0) break;
        sha.Update(piece.data(), n);
    }
    return sha.Final();
}

bool IsSha256Text(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
