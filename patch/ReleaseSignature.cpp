/*
 * Reads, writes and verifies minisign-format Ed25519 keys and signatures with libsodium, and
 * enforces the release stamp of a signed manifest. Public keys travel as 42-byte base64 lines, and
 * secret key files must be unencrypted. SignRelease produces the prehashed "ED" kind, and
 * VerifyRelease accepts both "ED" and the plain "Ed" kind; both also sign a trusted comment
 * through a second, global signature. VerifyFetchedRelease downloads the signature next to a
 * file's address and hands it to VerifyRelease. CheckReleaseStamp compares the manifest's serial
 * with the highest one stored in a serial file, which AcceptReleaseSerial raises only after a
 * caller's check has fully succeeded. Every routine that uses libsodium calls InitSodium first.
 */
#include "patch/ReleaseSignature.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "HttpDownload/HttpDownload.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

constexpr char kUntrustedPrefix[] = "untrusted comment: ";
constexpr char kTrustedPrefix[] = "trusted comment: ";
constexpr char kReleaseSection[] = "release";

constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;                   // 64
constexpr std::size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;    // 42
constexpr std::size_t kSignatureLineBytes = 2 + 8 + kSignatureBytes;         // 74
constexpr std::size_t kChecksumBytes = 32;
// "Ed", kdf, checksum kind, salt, two limits, key id, secret key, checksum.
constexpr std::size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + crypto_sign_SECRETKEYBYTES + kChecksumBytes;  // 158
// The key id follows the algorithm, kdf, checksum kind, salt and two limits, at offset 54. The
// 64-byte secret key starts at 62, and the checksum fills the last 32 bytes from offset 126.
constexpr std::size_t kSecretKeyIdAt = 2 + 2 + 2 + 32 + 8 + 8;

void InitSodium() {
    // sodium_init returns 1 when libsodium is already initialised, so calling this before each
    // operation is harmless.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::string ToBase64(const std::uint8_t* data, std::size_t size) {
    // The encoded length includes a terminating NUL; the resize below drops it from the string.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Decodes a whole base64 text of exactly `size` bytes into out.
bool FromBase64(std::string_view text, std::uint8_t* out, std::size_t size) {
    std::size_t decoded = 0;
    const char* end = nullptr;
    // Succeeds only when the whole text decodes to exactly `size` bytes with nothing left over.
    // Passing no ignore set means any whitespace inside the text makes it fail.
    return sodium_base642bin(out, size, text.data(), text.size(), nullptr, &decoded, &end,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           decoded == size && end == text.data() + text.size();
}


bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// BLAKE2b-512 of data: what a signature of the hashed kind signs.
std::array<std::uint8_t, crypto_generichash_BYTES_MAX> Prehash(std::string_view data) {
    // crypto_generichash_BYTES_MAX is 64, so this is an unkeyed 64-byte BLAKE2b hash.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    return hash;
}

// The checksum a secret key file carries: BLAKE2b-256 of "Ed", the key id and the secret key.
std::array<std::uint8_t, kChecksumBytes> SecretKeyChecksum(const ReleaseSecretKey& key) {
    std::array<std::uint8_t, kChecksumBytes> sum{};
    crypto_generichash_state state;
    // The hash is started with a 32-byte output, matching the checksum field.
    crypto_generichash_init(&state, nullptr, 0, sum.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
    crypto_generichash_update(&state, key.keyId.data(), key.keyId.size());
    crypto_generichash_update(&state, key.secretKey.data(), key.secretKey.size());
    crypto_generichash_final(&state, sum.data(), sum.size());
    return sum;
}

// The highest serial accepted before, kept in serialPath as one decimal line; 0 when the file
// does not exist.
bool ReadAcceptedSerial(const std::string& serialPath, std::uint64_t& accepted, std::string& reason) {
    accepted = 0;
    if (!platform::PathExists(serialPath)) return true;
    std::string text;
    if (!platform::ReadFileBytes(serialPath, text)) {
        reason = "cannot read " + serialPath;
        return false;
    }
    // Only one trailing newline is removed, the form that AcceptReleaseSerial writes.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!platform::ParseDecimal(text, accepted)) {
        reason = serialPath + " does not hold a serial (remove it to accept any release again)";
        return false;
    }
    return true;
}

}  // namespace

ReleaseKey ReleaseSecretKey::PublicKey() const {
    ReleaseKey key;
    key.keyId = keyId;
    // A libsodium Ed25519 secret key is the 32-byte seed followed by the public key, so the public
    // half starts at byte 32.
    std::memcpy(key.publicKey.data(), secretKey.data() + 32, key.publicKey.size());
    return key;
}

std::string KeyIdText(const ReleaseKeyId& keyId) {
    // minisign shows the id as a little-endian 64-bit number.
    std::string text;
    char digits[3];
    // Walks the id from its last byte to its first. For example, bytes 01 02 … 08 print as
    // "0807060504030201".
    for (std::size_t i = keyId.size(); i-- > 0;) {
        std::snprintf(digits, sizeof digits, "%02X", keyId[i]);
        text += digits;
    }
    return text;
}

bool ParseReleaseKey(std::string_view line, ReleaseKey& key, std::string& reason) {
    InitSodium();
    std::uint8_t bytes[kKeyLineBytes];
    if (!FromBase64(line, bytes, sizeof bytes)) {
        reason = "not a minisign public key (the base64 line of a .pub file): " + std::string(line);
        return false;
    }
    if (bytes[0] != 'E' || bytes[1] != 'd') {
        reason = "not an Ed25519 minisign public key: " + std::string(line);
        return false;
    }
    // After the two "Ed" bytes come the 8-byte key id (bytes 2 to 9) and the 32-byte public key
    // (bytes 10 to 41).
    std::memcpy(key.keyId.data(), bytes + 2, key.keyId.size());
    std::memcpy(key.publicKey.data(), bytes + 10, key.publicKey.size());
    return true;
}

bool ParseReleaseKeyList(std::string_view text, std::vector<ReleaseKey>& keys, std::string& reason) {
    keys.clear();
    // A blank list succeeds with no keys. Any piece that fails, including an empty one from "a,,b"
    // or a trailing comma, rejects the whole list and leaves it empty.
    if (platform::TrimCSpace(text).empty()) return true;
    for (;;) {
        const std::size_t comma = text.find(',');
        ReleaseKey key;
        if (!ParseReleaseKey(platform::TrimCSpace(text.substr(0, comma)), key, reason)) {
            keys.clear();
            return false;
        }
        keys.push_back(key);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

bool ParseReleaseSecretKey(std::string_view fileText, ReleaseSecretKey& key, std::string& reason) {
    InitSodium();
    const auto lines = platform::SplitLines(fileText);
    std::uint8_t bytes[kSecretKeyBytes];
    if (lines.size() != 2 || !StartsWith(lines[0], kUntrustedPrefix) || !FromBase64(lines[1], bytes, sizeof bytes)) {
        reason = "not a minisign secret key file";
        return false;
    }
    if (std::memcmp(bytes, "Ed", 2) != 0 || std::memcmp(bytes + 4, "B2", 2) != 0) {
        reason = "not an Ed25519 minisign secret key";
        return false;
    }
    // The two kdf bytes are zero only for an unencrypted key; any other value means a password is
    // needed.
    if (bytes[2] != 0 || bytes[3] != 0) {
        reason = "the secret key is protected by a password; use one without (vlds keygen, or minisign -G -W)";
        return false;
    }
    std::memcpy(key.keyId.data(), bytes + kSecretKeyIdAt, key.keyId.size());
    std::memcpy(key.secretKey.data(), bytes + kSecretKeyIdAt + key.keyId.size(), key.secretKey.size());
    const std::uint8_t* checksum = bytes + kSecretKeyBytes - kChecksumBytes;
    const auto expected = SecretKeyChecksum(key);
    // The public half must be the one the seed gives.
    std::uint8_t publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    // The key pair is rebuilt from the seed, the first 32 bytes of secretKey, so a damaged key is
    // caught even when its checksum matches.
    crypto_sign_seed_keypair(publicKey, secretKey, key.secretKey.data());
    // An all-zero checksum field is accepted in addition to the computed checksum.
    const bool checksumOk = sodium_is_zero(checksum, kChecksumBytes) ||
                            std::memcmp(checksum, expected.data(), kChecksumBytes) == 0;
    const bool pairOk = std::memcmp(publicKey, key.secretKey.data() + 32, sizeof publicKey) == 0;
    // The temporary copies are wiped before the result is decided, so no return path leaves them
    // in memory.
    sodium_memzero(secretKey, sizeof secretKey);
    sodium_memzero(bytes, sizeof bytes);
    if (!checksumOk || !pairOk) {
        sodium_memzero(key.secretKey.data(), key.secretKey.size());
        reason = "the secret key is damaged (its checksum or its public half does not match)";
        return false;
    }
    return true;
}

ReleaseSecretKey GenerateReleaseKey() {
    InitSodium();
    ReleaseSecretKey key;
    std::uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(publicKey, key.secretKey.data());
    // The key id is random and is not derived from the key.
    randombytes_buf(key.keyId.data(), key.keyId.size());
    return key;
}

std::string ReleaseKeyLine(const ReleaseKey& key) {
    InitSodium();
    std::uint8_t bytes[kKeyLineBytes] = {'E', 'd'};
    std::memcpy(bytes + 2, key.keyId.data(), key.keyId.size());
    std::memcpy(bytes + 10, key.publicKey.data(), key.publicKey.size());
    return ToBase64(bytes, sizeof bytes);
}

std::string PublicKeyFileText(const ReleaseKey& key) {
    return std::string(kUntrustedPrefix) + "minisign public key " + KeyIdText(key.keyId) + "\n" + ReleaseKeyLine(key) +
           "\n";
}

std::string SecretKeyFileText(const ReleaseSecretKey& key) {
    InitSodium();
    // Zero kdf bytes mark the key as unencrypted, the form ParseReleaseSecretKey accepts. The salt
    // and limits stay zero.
    std::uint8_t bytes[kSecretKeyBytes] = {'E', 'd', 0, 0, 'B', '2'};
    std::memcpy(bytes + kSecretKeyIdAt, key.keyId.data(), key.keyId.size());
    std::memcpy(bytes + kSecretKeyIdAt + key.keyId.size(), key.secretKey.data(), key.secretKey.size());
    const auto checksum = SecretKeyChecksum(key);
    std::memcpy(bytes + kSecretKeyBytes - kChecksumBytes, checksum.data(), checksum.size());
    std::string text = std::string(kUntrustedPrefix) + "minisign secret key " + KeyIdText(key.keyId) + "\n" +
                       ToBase64(bytes, sizeof bytes) + "\n";
    sodium_memzero(bytes, sizeof bytes);
    return text;
}

std::string SignRelease(std::string_view data, const ReleaseSecretKey& key, std::string_view trustedComment) {
    InitSodium();
    const auto hash = Prehash(data);
    // "ED" marks the prehashed kind: the signature covers the 64-byte BLAKE2b hash of the data,
    // not the data itself.
    std::uint8_t line[kSignatureLineBytes] = {'E', 'D'};
    std::memcpy(line + 2, key.keyId.data(), key.keyId.size());
    std::uint8_t* signature = line + 10;
    crypto_sign_detached(signature, nullptr, hash.data(), hash.size(), key.secretKey.data());
    std::string global(reinterpret_cast<const char*>(signature), kSignatureBytes);
    global += trustedComment;
    std::uint8_t globalSignature[kSignatureBytes];
    // The global signature covers the first signature followed by the trusted comment, so the
    // comment cannot be changed without the secret key.
    crypto_sign_detached(globalSignature, nullptr, reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                         key.secretKey.data());
    return std::string(kUntrustedPrefix) + "signature from minisign secret key " + KeyIdText(key.keyId) + "\n" +
           ToBase64(line, sizeof line) + "\n" + kTrustedPrefix + std::string(trustedComment) + "\n" +
           ToBase64(globalSignature, sizeof globalSignature) + "\n";
}

bool VerifyRelease(std::string_view data, std::string_view signature, const std::vector<ReleaseKey>& keys,
                   std::string& trustedComment, std::string& reason) {
    InitSodium();
    const auto lines = platform::SplitLines(signature);
    std::uint8_t line[kSignatureLineBytes];
    std::uint8_t globalSignature[kSignatureBytes];
    // The signature text must have exactly four lines: an untrusted comment, the signature line,
    // the trusted comment and the global signature.
    if (lines.size() != 4 || !StartsWith(lines[0], kUntrustedPrefix) || !FromBase64(lines[1], line, sizeof line) ||
        !StartsWith(lines[2], kTrustedPrefix) || !FromBase64(lines[3], globalSignature, sizeof globalSignature)) {
        reason = "not a minisign signature";
        return false;
    }
    const bool hashed = line[0] == 'E' && line[1] == 'D';
    if (!hashed && !(line[0] == 'E' && line[1] == 'd')) {
        reason = "a signature of an unknown kind";
        return false;
    }
    ReleaseKeyId keyId;
    std::memcpy(keyId.data(), line + 2, keyId.size());
    const std::uint8_t* sig = line + 10;
    const std::string_view comment = lines[2].substr(std::strlen(kTrustedPrefix));
    // For the plain "Ed" kind the hash stays zeros and is not used; the raw data is verified
    // instead.
    const auto hash = hashed ? Prehash(data) : decltype(Prehash(data)){};
    const auto* message = hashed ? hash.data() : reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t messageSize = hashed ? hash.size() : data.size();
    std::string global(reinterpret_cast<const char*>(sig), kSignatureBytes);
    global += comment;

    bool knownKey = false;
    // Several keys may share an id, so each one with that id is tried. The first whose data
    // signature matches decides; a bad global signature then fails at once without trying further
    // keys.
    for (const auto& key : keys) {
        if (key.keyId != keyId) continue;
        knownKey = true;
        if (crypto_sign_verify_detached(sig, message, messageSize, key.publicKey.data()) != 0) continue;
        if (crypto_sign_verify_detached(globalSignature, reinterpret_cast<const unsigned char*>(global.data()),
                                        global.size(), key.publicKey.data()) != 0) {
            reason = "the trusted comment does not match its signature";
            return false;
        }
        trustedComment = comment;
        return true;
    }
    reason = knownKey ? "the signature does not match the file"
                      : "signed by an unknown key (key id " + KeyIdText(keyId) + ")";
    return false;
}

bool VerifyFetchedRelease(CHttpDownload& client, const std::string& url, std::string_view data,
                          const std::vector<ReleaseKey>& keys, std::string& reason) {
    const std::string signatureUrl = url + kSignatureSuffix;
    std::vector<char> signature(kSignatureCapacity, '\0');
    std::uint32_t size = kSignatureCapacity;
    // The signature is read into a zero-filled buffer of kSignatureCapacity bytes, and `size` is
    // then used as its length.
    if (client.DownloadToMemory(signature.data(), size, signatureUrl, 0, 0, "null") != kDownloadDone) {
        const std::int32_t status = client.m_statusCode;
        reason = "no signature: " + signatureUrl +
                 (status >= 200 && status < 300 && client.m_contentLength >= kSignatureCapacity
                      ? " is larger than " + std::to_string(kSignatureCapacity - 1) + " bytes"
                      : " could not be fetched (HTTP status " + std::to_string(status) + ")");
        return false;
    }
    std::string trustedComment, why;
    if (!VerifyRelease(data, std::string_view(signature.data(), size), keys, trustedComment, why)) {
        reason = "the signature " + signatureUrl + " is refused: " + why;
        return false;
    }
    return true;
}

bool CheckReleaseStamp(const std::vector<IniSection>& sections, const std::string& serialPath, std::int64_t now,
                       ReleaseStamp& stamp, std::string& reason) {
    const IniSection* release = nullptr;
    for (const auto& section : sections) {
        if (section.name != kReleaseSection) continue;
        // A second [release] section is refused, so it is never unclear which stamp applies.
        if (release != nullptr) {
            reason = "the manifest has two [release] sections";
            return false;
        }
        release = &section;
    }
    if (release == nullptr) {
        reason = "the manifest has no [release] section";
        return false;
    }
    bool haveSerial = false, haveExpires = false;
    for (const auto& [key, value] : release->entries) {
        const bool serial = key == "serial";
        if (!serial && key != "expires") continue;
        bool& have = serial ? haveSerial : haveExpires;
        // serial= and expires= must each appear exactly once as a decimal number; other keys in
        // the section are ignored.
        if (have || !platform::ParseDecimal(value, serial ? stamp.serial : stamp.expires)) {
            reason = "the manifest's [release] " + key + "= is not one decimal number";
            return false;
        }
        have = true;
    }
    if (!haveSerial || !haveExpires) {
        reason = std::string("the manifest's [release] section has no ") + (haveSerial ? "expires=" : "serial=");
        return false;
    }

    std::uint64_t accepted = 0;
    if (!ReadAcceptedSerial(serialPath, accepted, reason)) return false;
    // An equal serial passes, so the release already accepted can be checked again. For example,
    // with 7 stored, serial 7 passes and serial 6 is refused.
    if (stamp.serial < accepted) {
        reason = "the release's serial " + std::to_string(stamp.serial) + " is lower than " + std::to_string(accepted) +
                 ", accepted before: an older release is refused";
        return false;
    }
    // expires must lie strictly after now, and a negative now is refused. For example,
    // expires=1000 fails at now=1000.
    if (now < 0 || stamp.expires <= static_cast<std::uint64_t>(now)) {
        reason = "the release expired at " + std::to_string(stamp.expires) + " (now " + std::to_string(now) +
                 "): the publisher has to sign it again";
        return false;
    }
    return true;
}

bool AcceptReleaseSerial(const std::string& serialPath, std::uint64_t serial) {
    std::uint64_t accepted = 0;
    std::string reason;
    // When the stored serial is unreadable or lower, the file is replaced. For example, with 7
    // stored, serial 7 returns true without writing, and serial 8 writes "8\n".
    if (ReadAcceptedSerial(serialPath, accepted, reason) && accepted >= serial) return true;
    const std::string text = std::to_string(serial) + "\n";
    return platform::ReplaceFile(serialPath, text.data(), text.size());
}
