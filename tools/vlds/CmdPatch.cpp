// vlds descriptor, gunzip and publish: the update server's files, read and made.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "Commands.h"
#include "PublishVersions.h"
#include "HttpDownload/MD5Checksum.h"
#include "HttpDownload/PatchDescriptor.h"
#include "Release.h"
#include "patch/PatchFiles.h"
#include "patch/Sha256.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace vlds {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Reads FILE whole, parses it as a patch descriptor and prints its header fields and block list,
// as text or, with --json, as one object with "valid": true. Any failure prints the reason and
// returns kExitFailed.
int CmdDescriptor(Args args) {
    const bool json = TakeFlag(args, "--json");
    if (args.size() != 1 || !FirstUnknownOption(args).empty()) return UsageError("usage: vlds descriptor FILE [--json]");
    std::string bytes;
    if (!platform::ReadFileBytes(args[0], bytes)) {
        Message("descriptor: cannot read " + args[0]);
        return kExitFailed;
    }
    std::string reason;
    PatchDescriptor descriptor;
    // Text longer than kMaxPatchDescriptorText is refused before the copy into the fixed-size
    // PatchDescriptorText buffer, so the memcpy below never copies more than that many bytes.
    if (bytes.size() > kMaxPatchDescriptorText) {
        reason = "longer than " + std::to_string(kMaxPatchDescriptorText) + " bytes";
    } else {
        auto holder = std::make_unique<PatchDescriptorText>();
        std::memcpy(holder->text, bytes.data(), bytes.size());
        // The guard lives only to the end of this else block, so it covers the parse alone and not
        // the output below.
        const StdoutToStderr parserMessages;
        ParsePatchDescriptor(*holder, descriptor, &reason);
    }
    // Failure is judged by reason alone, which both the length check and the parser fill. With
    // --json a failure also prints an object with "valid": false and the same text under "reason"
    // and "error"; Message runs either way.
    if (!reason.empty()) {
        if (json) PrintJson(JsonObject().Add("valid", false).Add("reason", reason).Add("error", reason).Text());
        Message("descriptor: " + args[0] + ": " + reason);
        return kExitFailed;
    }
    const auto blocks = descriptor.blocks.Snapshot();
    if (json) {
        std::vector<std::string> list;
        for (const auto& b : blocks)
            list.push_back(
                JsonObject().Add("start", std::int64_t(b.start)).Add("end", std::int64_t(b.end)).Add("md5", b.digest).Text());
        PrintJson(JsonObject()
                      .Add("valid", true)
                      .Add("file_name", descriptor.fileName)
                      .Add("file_md5", descriptor.fileDigest)
                      .Add("file_length", std::int64_t(descriptor.fileLength))
                      .Add("block_size", std::int64_t(descriptor.blockSize))
                      .Add("block_count", std::int64_t(descriptor.blockCount))
                      .Add("thread_num", std::int64_t(descriptor.threadCount))
                      .AddRaw("blocks", JsonArray(list))
                      .Text());
    } else {
        std::cout << "file_name: " << descriptor.fileName << "\nfile_md5: " << descriptor.fileDigest
                  << "\nfile_length: " << descriptor.fileLength << "\nblock_size: " << descriptor.blockSize
                  << "\nblock_count: " << descriptor.blockCount << "\nthread_num: " << descriptor.threadCount << '\n';
        for (std::size_t i = 0; i < blocks.size(); ++i)
            std::cout << "block " << i << ": " << blocks[i].start << "-" << blocks[i].end << " " << blocks[i].digest << '\n';
    }
    return kExitOk;
}

// Decompresses FILE through GunzipFile with no output path given and kNoGunzipLimit. The exit
// status follows its result, and the reason is printed only on failure.
int CmdGunzip(Args args) {
    if (args.size() != 1 || !FirstUnknownOption(args).empty()) return UsageError("usage: vlds gunzip FILE[.gz]");
    std::string why;
    // done is set inside the inner block so that the StdoutToStderr guard has ended before Message
    // writes the reason.
    bool done;
    {
        const StdoutToStderr libraryMessages;
        done = GunzipFile(args[0], nullptr, kNoGunzipLimit, &why);
    }
    if (!done) Message("gunzip: " + why);
    return done ? kExitOk : kExitFailed;
}

// The defaults this help names for --block-size, --threads and --expires-days (4096, 1, 90) are
// the ones CmdPublish and TakeReleaseOptions set, and the order of writes it describes is the one
// WriteManifestFiles follows.
const char kPublishHelp[] = R"(usage: vlds publish SRC DST --base-url URL [--block-size N] [--threads N]
                    [--object-block-size N] [--object-threads N]
                    [--sign SECRET_KEY_FILE] [--serial N] [--expires-days N]
       vlds publish --resign SECRET_KEY_FILE DST [--serial N] [--expires-days N]

Builds in DST the update server tree of the release folder SRC. Serve DST at URL: that is
the launcher's update address (launch.ini, [update] url=URL).

SRC may hold any of:
  update.exe       the patch program      -> DST/patch/update.exe.gz    manifest [update]
  launcher.exe     the launcher           -> DST/patch/launcher.exe.gz  manifest [launch]
  launch.ini       the launcher settings  -> DST/launch.ini.gz          manifest [launch.ini]
  versions/X.Y.Z/  the complete game tree of version X.Y.Z (each part 0 to 99): each
                   distinct file content once into DST/patch/objects/ (by its SHA-256, zstd-
                   compressed when smaller, with its descriptor), the file list into
                   DST/patch/X.Y.Z/files.ini.gz   manifest [version X.Y.Z] ver=number url=X.Y.Z/
The manifest carries the serial and expiry of the release ([release]), the MD5 and SHA-256
digests of each uncompressed component, and sends the launcher to URL/patch/ for the patch
files ([update.url]). It is written as DST/update.ini.gz, then its signature
DST/update.ini.gz.minisig (with --sign, which signs each version's file list likewise), and
last of all its descriptor DST/update.ini.gz.cng, so a launcher never sees a manifest whose
components are not in place yet.

options:
  --base-url URL    the address DST is served at (required; "/" is added when missing)
  --block-size N    bytes per block in the manifest's descriptor (default 4096)
  --threads N       download threads the manifest's descriptor suggests (default 1)
  --sign KEY        signs the manifest and the versions' file lists with the secret key file KEY (minisign's format
                    without a password: vlds keygen, or minisign -G -W), which launchers
                    built with its public key demand
  --serial N        the release's serial (default: the time of publishing in seconds);
                    launchers refuse a release whose serial is lower than one they accepted
  --expires-days N  days until launchers refuse the release (default 90): sign it again
                    before then with --resign
  --resign KEY      signs the tree DST again with a new serial (by default the time, and
                    above the tree's present one) and expiry, without rebuilding it
  --object-block-size N  bytes per block of a game file's descriptor (default 1048576;
                         doubled for a file too large for the descriptor)
  --object-threads N     download threads a game file's descriptor suggests, 1 to 8 (default 4)
)";

namespace {

// A file that may appear in SRC, published gzip-compressed as DST/[patch/]file.gz and listed in
// the manifest under section with url, md5 and sha256 entries.
struct Component {
    const char* file;     // in SRC
    const char* section;  // of the manifest
    bool underPatchBase;  // DST/patch/ (relative to the patch base) or DST/ (to the update address)
};

const Component kComponents[] = {
    {"update.exe", "update", true},
    {"launcher.exe", "launch", true},
    {"launch.ini", "launch.ini", false},
};

}  // namespace

int PublishFailed(const std::string& message) {
    Message("publish: " + message);
    return kExitFailed;
}

// Writes the manifest as DST/update.ini, compresses it at level 9 into update.ini.gz and deletes
// the plain file. It then builds the descriptor from the compressed bytes, writes or deletes the
// signature, and writes update.ini.gz.cng last. ResignTree reuses it with the old descriptor's
// block size and threads.
int WriteManifestFiles(const std::string& dst, const std::string& manifest, std::int32_t blockSize,
                       std::int32_t threads, const ReleaseSecretKey* key, const std::string& trustedComment) {
    const std::string iniPath = (fs::path(dst) / "update.ini").string();
    const std::string gzPath = iniPath + ".gz";
    // On either failure the plain update.ini is removed too, so DST never keeps an uncompressed
    // manifest.
    if (!platform::ReplaceFile(iniPath, manifest.data(), manifest.size()) || !GzipFile(iniPath, gzPath, 9)) {
        platform::DeleteFile(iniPath);
        return PublishFailed("cannot write " + gzPath);
    }
    platform::DeleteFile(iniPath);

    std::string compressed;
    // The descriptor and the signature are both taken from the .gz bytes as written, the exact
    // bytes the server hands out.
    if (!platform::ReadFileBytes(gzPath, compressed)) return PublishFailed("cannot read " + gzPath);
    const auto length = static_cast<std::uint32_t>(compressed.size());
    std::size_t at = 0;
    // DescribePatchFile pulls the data through this callback. at marks how far it has read, and
    // each call copies min(count, bytes left), so past the end it returns 0: a 10000-byte file
    // read in 4096-byte requests gives 4096, 4096, 1808, then 0.
    const std::string descriptor = DescribePatchFile(
        "update.ini.gz", length, static_cast<std::uint32_t>(blockSize), threads, [&](char* data, std::size_t count) {
            const std::size_t n = std::min(count, compressed.size() - at);
            std::memcpy(data, compressed.data() + at, n);
            at += n;
            return n;
        });
    // An empty result means the descriptor text would not fit kMaxPatchDescriptorText; a larger
    // block size gives fewer blocks and so a shorter text.
    if (descriptor.empty())
        return PublishFailed("the descriptor would exceed " + std::to_string(kMaxPatchDescriptorText) +
                             " bytes: give a larger --block-size");
    // A signature left from an earlier release never stands beside this manifest.
    const std::string signaturePath = gzPath + ".minisig";
    // Without a key any old signature is deleted; with one, the compressed bytes, not the plain
    // manifest, are signed together with the trusted comment.
    if (key == nullptr) {
        platform::DeleteFile(signaturePath);
    } else if (const std::string signature = SignRelease(compressed, *key, trustedComment);
               !platform::ReplaceFile(signaturePath, signature.data(), signature.size())) {
        return PublishFailed("cannot write " + signaturePath);
    } else {
        std::cout << "signature update.ini.gz.minisig, key id " << KeyIdText(key->keyId) << ", " << trustedComment
                  << '\n';
    }
    const std::string descriptorPath = (fs::path(dst) / "update.ini.gz.cng").string();
    if (!platform::ReplaceFile(descriptorPath, descriptor.data(), descriptor.size()))
        return PublishFailed("cannot write " + descriptorPath);
    std::cout << "manifest update.ini.gz " << length << " bytes, descriptor update.ini.gz.cng\n";
    return kExitOk;
}

// --resign is looked for first and, when present, hands all remaining arguments to ResignTree.
// Otherwise the release and version options are taken out, then this command's own; what is left
// must be exactly SRC and DST.
int CmdPublish(Args args) {
    std::string resignKey;
    bool missing = false;
    if (TakeOption(args, "--resign", resignKey, missing)) return ResignTree(args, resignKey);
    // The same now sets the default serial, the base of the expiry and the trusted comment's
    // timestamp.
    const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
    ReleaseOptions release;
    std::string usage;
    if (!TakeReleaseOptions(args, now, release, usage)) return UsageError(usage);
    VersionOptions versionOptions;
    std::string versionError;
    if (!TakeVersionOptions(args, versionOptions, versionError)) return UsageError("publish: " + versionError);
    // These defaults stand when the options are absent. missing is shared by every TakeOption call
    // here, so any one of them setting it fails the whole command.
    std::string baseUrl, blockSizeText = "4096", threadsText = "1", keyPath;
    TakeOption(args, "--base-url", baseUrl, missing);
    TakeOption(args, "--block-size", blockSizeText, missing);
    TakeOption(args, "--threads", threadsText, missing);
    const bool sign = TakeOption(args, "--sign", keyPath, missing);
    if (missing || args.size() != 2 || !FirstUnknownOption(args).empty() || baseUrl.empty())
        return UsageError("usage: vlds publish SRC DST --base-url URL [--block-size N] [--threads N] (see --help)");
    // Both values must come out at 1 or more, or the command stops with a usage error before
    // anything is written.
    const std::int32_t blockSize = platform::DecimalToInt32(blockSizeText);
    const std::int32_t threads = platform::DecimalToInt32(threadsText);
    if (blockSize < 1 || threads < 1) return UsageError("publish: --block-size and --threads take positive numbers");
    // A trailing slash lets "patch/" be appended directly: a base a/b becomes a/b/, and
    // [update.url] then reads url=a/b/patch/.
    if (baseUrl.back() != '/') baseUrl += '/';
    const fs::path src = args[0], dst = args[1];
    if (!fs::is_directory(src)) return PublishFailed("no release folder " + src.string());
    ReleaseSecretKey key;
    std::string reason;
    // The key is loaded before DST is touched, so a bad key file leaves the tree unchanged.
    if (sign && !LoadSecretKey(keyPath, key, reason)) return PublishFailed(reason);

    std::error_code error;
    fs::create_directories(dst / "patch", error);
    if (error) return PublishFailed("cannot create " + (dst / "patch").string() + ": " + error.message());

    std::ostringstream manifest;
    manifest << ReleaseSectionText(release) << "[update.url]\nurl=" << baseUrl << "patch/\n";
    for (const auto& c : kComponents) {
        const fs::path file = src / c.file;
        if (!fs::exists(file)) continue;
        const fs::path target = (c.underPatchBase ? dst / "patch" : dst) / (std::string(c.file) + ".gz");
        // The digests are of the uncompressed file; a FileError thrown while reading it ends the
        // command with its message.
        std::string digest, sha256;
        try {
            digest = GetFileMD5(file.string());
            sha256 = GetFileSHA256(file.string());
        } catch (const platform::FileError& e) {
            return PublishFailed(e.what());
        }
        // Each component is compressed to its target before its section is added, so the manifest
        // lists only components already written.
        if (!GzipFile(file.string(), target.string(), 9)) return PublishFailed("cannot write " + target.string());
        manifest << "\n[" << c.section << "]\nurl=" << c.file << ".gz\nmd5=" << digest << "\nsha256=" << sha256 << '\n';
        std::cout << "component " << c.file << " " << digest << '\n';
    }

    // PublishVersions receives the manifest stream and reports a failure through versionError.
    if (!PublishVersions(src, dst, versionOptions, manifest, versionError)) return PublishFailed(versionError);
    const std::string trustedComment = ReleaseTrustedComment(release, now);
    // The versions' file lists are signed, or their old signatures deleted when unsigned, before
    // the manifest is written, so the manifest's descriptor still comes last.
    if (!SignFileLists(dst.string(), sign ? &key : nullptr, trustedComment, reason)) return PublishFailed(reason);
    return WriteManifestFiles(dst.string(), manifest.str(), blockSize, threads, sign ? &key : nullptr, trustedComment);
}

}  // namespace vlds
