/*
 * Computes SHA-256 digest texts through OpenSSL's EVP interface, with CSha256 owning one digest
 * context from construction to destruction. DigestOf drives a CSha256 over any read function in
 * 256 KiB pieces and checks the stop flag before each piece. GetFdSha256 feeds it raw descriptor
 * reads, and GetFileSHA256 feeds it reads from a locked platform::File.
 */
#include "patch/Sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

CSha256::CSha256() : m_context(EVP_MD_CTX_new()) {
    // A context that cannot be allocated or set up for SHA-256 is reported as bad_alloc, so a
    // constructed object always holds a context ready for Update.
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
    // For SHA-256, length comes back as 32, which LowerHex turns into the 64 digits that
    // IsSha256Text accepts.
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_context), digest, &length);
    return platform::LowerHex(digest, length);
}

namespace {

// The digest text of what read(buffer, size) gives until it gives 0; false when it fails (-1)
// or, with errno ECANCELED, when the stop flag is set meanwhile.
template <typename Read>
bool DigestOf(Read read, const std::atomic<bool>* stop, std::string& digest) {
    std::vector<char> piece(1 << 18);
    CSha256 sha;
    for (;;) {
        // The flag is checked before every read, so a stop set during a read takes effect before
        // the next piece; with no stop, an empty source still gives the digest of nothing.
        if (stop != nullptr && *stop) {
            errno = ECANCELED;
            return false;
        }
        const ssize_t n = read(piece.data(), piece.size());
        if (n < 0) return false;
        if (n == 0) break;
        sha.Update(piece.data(), static_cast<std::size_t>(n));
    }
    digest = sha.Final();
    return true;
}

}  // namespace

bool GetFdSha256(int fd, std::string& digest, const std::atomic<bool>* stop) {
    const auto read = [fd](char* buffer, std::size_t size) {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            // Interrupted reads are retried; any other failure returns -1 with errno as read left
            // it, which GetFdSha256 passes on.
            if (n >= 0 || errno != EINTR) return n;
        }
    };
    return DigestOf(read, stop, digest);
}

std::string GetFileSHA256(const std::string& path, const std::atomic<bool>* stop) {
    platform::File file;
    int error = 0;
    // shareDenyWrite on a read-only open takes a shared flock without waiting, so a file that a
    // writer holds exclusively fails here with that errno.
    if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyWrite | platform::File::typeBinary, &error))
        throw platform::FileError(path, error);
    // File::Read throws on a failed read; a stop is the only false here.
    const auto read = [&file](char* buffer, std::size_t size) { return static_cast<ssize_t>(file.Read(buffer, size)); };
    std::string digest;
    if (!DigestOf(read, stop, digest)) throw platform::FileError(path, ECANCELED);
    return digest;
}

bool IsSha256Text(const std::string& text) {
    // Only lower case is accepted: a digest written with the digits A-F in upper case is refused.
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}
