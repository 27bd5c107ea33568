// What vlds publish and vlds keygen share: the release keys this binary trusts, the secret key
// a publisher signs with, and the signed [release] section of a manifest.
#pragma once

#include <cstdint>
#include <string>

#include "Cli.h"
#include "patch/ReleaseSignature.h"

namespace vlds {

// The release keys the check of this binary trusts (a build setting, given to each binary of
// the tool on its own): minisign public key lines separated by commas, or empty.
extern const char kToolReleaseKeys[];

// The serial and expiry a signed manifest carries.
struct ReleaseOptions {
    std::uint64_t serial = 0;   // --serial N; by default the time of publishing (seconds)
    bool serialGiven = false;
    std::uint64_t expires = 0;  // now + --expires-days N (default 90) days, in seconds since 1970
};

// Takes --serial and --expires-days out of args, relative to the time now. False with a
// usage message when a value is missing or not a number in range.
bool TakeReleaseOptions(Args& args, std::uint64_t now, ReleaseOptions& options, std::string& usage);
// Reads a secret key file written without a password. A file that other users may read or
// write is refused. False with the reason.
bool LoadSecretKey(const std::string& path, ReleaseSecretKey& key, std::string& reason);
// The manifest's [release] section, a blank line after it.
std::string ReleaseSectionText(const ReleaseOptions& options);
// The trusted comment of a manifest's signature.
std::string ReleaseTrustedComment(const ReleaseOptions& options, std::uint64_t now);
// Signs the file list of every game version in the update server tree dst
// (patch/X.Y.Z/files.ini.gz), the signature beside it; with no key, removes those signatures,
// so that an unsigned tree carries none that no longer fits. False with the reason.
bool SignFileLists(const std::string& dst, const ReleaseSecretKey* key, const std::string& trustedComment,
                   std::string& reason);

// Prints "vlds: publish: message" on stderr and returns kExitFailed.
int PublishFailed(const std::string& message);
// Writes into the tree dst the manifest text as update.ini.gz, its signature by key (when one
// is given; otherwise any signature left there is removed) and, last of all, its descriptor
// update.ini.gz.cng with blocks of blockSize bytes. Prints what it wrote; returns the exit code.
int WriteManifestFiles(const std::string& dst, const std::string& manifest, std::int32_t blockSize,
                       std::int32_t threads, const ReleaseSecretKey* key, const std::string& trustedComment);
// vlds publish --resign KEY DST: the manifest of DST with a new serial and expiry, signed again.
int ResignTree(Args args, const std::string& keyPath);

}  // namespace vlds
