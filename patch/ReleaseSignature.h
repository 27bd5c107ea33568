// Release signatures: how a publisher vouches for what the update server holds, with a key the
// server never has. Signatures, public keys and secret keys are in minisign's formats (Ed25519,
// through libsodium), so publishers sign with `minisign` or `vlds publish --sign` alike.
//
// A signature file ("NAME.minisig") has four lines:
//   untrusted comment: <free text, not covered by any signature>
//   base64 of: algorithm "Ed" (the data signed as it is) or "ED" (its BLAKE2b-512 hash signed),
//              the 8-byte key id, the 64-byte Ed25519 signature
//   trusted comment: <one line of text>
//   base64 of: the 64-byte Ed25519 signature of the signature above followed by the trusted
//              comment's text, so that the comment cannot be changed either
// A public key is the base64 of "Ed", the key id and the 32-byte key; a secret key file written
// without a password holds "Ed", no key derivation, the "B2" checksum kind, an empty salt and
// limits, the key id, the 64-byte secret key and a BLAKE2b-256 checksum (left zero by some
// versions of minisign).
//
// A signed release is a manifest whose signature verifies and that carries a [release] section
// with serial= (never lower than what this game folder accepted before, against rollback) and
// expires= (seconds since 1970; past it the release is refused, against freezing players on an
// old one).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patch/IniReader.h"

class CHttpDownload;

using ReleaseKeyId = std::array<std::uint8_t, 8>;

// A public release key.
struct ReleaseKey {
    ReleaseKeyId keyId{};
    std::array<std::uint8_t, 32> publicKey{};
};

// A secret release key: the Ed25519 seed followed by the public key, as libsodium keeps it.
struct ReleaseSecretKey {
    ReleaseKeyId keyId{};
    std::array<std::uint8_t, 64> secretKey{};

    ReleaseKey PublicKey() const;
};

// The key id as minisign shows it: 16 upper-case hexadecimal digits.
std::string KeyIdText(const ReleaseKeyId& keyId);

// The base64 line of a public key ("RW..."). False with the reason when it is not one.
bool ParseReleaseKey(std::string_view line, ReleaseKey& key, std::string& reason);
// Public key lines separated by commas, blanks around each ignored; an empty text is no key.
bool ParseReleaseKeyList(std::string_view text, std::vector<ReleaseKey>& keys, std::string& reason);
// The text of a secret key file written without a password. False with the reason otherwise
// (a key protected by a password included).
bool ParseReleaseSecretKey(std::string_view fileText, ReleaseSecretKey& key, std::string& reason);

// A new key pair with a random key id.
ReleaseSecretKey GenerateReleaseKey();
// The base64 line of a public key, and the texts of the two key files.
std::string ReleaseKeyLine(const ReleaseKey& key);
std::string PublicKeyFileText(const ReleaseKey& key);
std::string SecretKeyFileText(const ReleaseSecretKey& key);

// The signature file text of data, of the hashed kind, with the trusted comment given (one line).
std::string SignRelease(std::string_view data, const ReleaseSecretKey& key, std::string_view trustedComment);
// Whether signature (a signature file's text) is a valid signature of data, of either kind, by
// one of keys, its trusted comment included. True with the trusted comment; false with the reason.
bool VerifyRelease(std::string_view data, std::string_view signature, const std::vector<ReleaseKey>& keys,
                   std::string& trustedComment, std::string& reason);

// Beside each signed file on the server (the manifest, the file lists of the game versions):
// its signature, of which a client reads at most kSignatureCapacity - 1 bytes.
inline constexpr char kSignatureSuffix[] = ".minisig";
inline constexpr std::uint32_t kSignatureCapacity = 4096;
// Fetches the signature of the file at url (url + kSignatureSuffix) with client and checks data,
// the file's bytes, against it and the keys. False with the reason.
bool VerifyFetchedRelease(CHttpDownload& client, const std::string& url, std::string_view data,
                          const std::vector<ReleaseKey>& keys, std::string& reason);

// What the [release] section of a manifest says.
struct ReleaseStamp {
    std::uint64_t serial = 0;
    std::uint64_t expires = 0;  // seconds since 1970-01-01 00:00 UTC
};

// Reads the [release] section of a manifest's sections and checks it against the highest
// serial accepted before (kept in the file serialPath; none yet when it does not exist) and
// the time now. False with the reason when the section is missing or malformed, the serial is
// lower, the release has expired or the serial file cannot be read.
bool CheckReleaseStamp(const std::vector<IniSection>& sections, const std::string& serialPath, std::int64_t now,
                       ReleaseStamp& stamp, std::string& reason);
// Keeps serial as the highest accepted in serialPath, replacing the file whole (never through
// a symbolic link); a higher serial kept there already stays. False when it cannot be written.
bool AcceptReleaseSerial(const std::string& serialPath, std::uint64_t serial);
