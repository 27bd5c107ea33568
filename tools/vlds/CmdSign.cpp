// vlds keygen and the signing side of vlds publish: release keys in minisign's formats, the
// signed [release] section, and a tree signed again before it expires.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "Commands.h"
#include "HttpDownload/PatchDescriptor.h"
#include "Release.h"
#include "patch/IniReader.h"
#include "patch/PatchFiles.h"
#include "patch/PatchUpdate.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "updater/FileList.h"

namespace vlds {
namespace {

// The expiry is now + days × 86400, so 90 days add 7,776,000 seconds.
constexpr std::uint64_t kDaySeconds = 24 * 60 * 60;
constexpr std::uint64_t kDefaultExpiresDays = 90;

std::uint64_t Now() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// A temporary folder (ending in "/") that is removed with everything in it.
class ScratchFolder {
public:
    // mkdtemp fills in the XXXXXX and creates the folder. On failure m_path stays empty, which
    // ResignTree checks before use.
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlds-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern + "/";
    }
    // Removes the tree only when the folder was created.
    ~ScratchFolder() {
        if (!m_path.empty()) DeleteFolderTree(m_path);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The manifest text without its [release] section.
std::string WithoutReleaseSection(const std::string& manifest) {
    std::istringstream in(manifest);
    std::string out;
    bool inRelease = false;
    for (std::string line; std::getline(in, line);) {
        // Each line starting with '[' sets inRelease by whether it begins with "[release]". Lines
        // inside that section, its header included, are dropped, and lines before any header are
        // kept: "[release]\nserial=5\n\n[update.url]\nurl=x" becomes "[update.url]\nurl=x\n".
        if (!line.empty() && line.front() == '[') inRelease = line.rfind("[release]", 0) == 0;
        if (!inRelease) out += line + "\n";
    }
    // Leading blank lines are cut so the text can follow ReleaseSectionText, which already ends in
    // a blank line.
    const std::size_t start = out.find_first_not_of('\n');
    return start == std::string::npos ? std::string() : out.substr(start);
}

}  // namespace

// Walks the folders of DST/patch. Each one holding a file list gets the list's signature written
// beside it, or deleted when there is no key; other entries are skipped.
bool SignFileLists(const std::string& dst, const ReleaseSecretKey* key, const std::string& trustedComment,
                   std::string& reason) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dst) / "patch", error)) {
        const std::string list = (entry.path() / kFileListName).string();
        const std::string signature = list + kSignatureSuffix;
        if (!entry.is_directory() || !platform::FileExists(list)) continue;
        if (key == nullptr) {
            platform::DeleteFile(signature);
            continue;
        }
        std::string bytes;
        if (!platform::ReadFileBytes(list, bytes)) {
            reason = "cannot read " + list;
            return false;
        }
        const std::string text = SignRelease(bytes, *key, trustedComment);
        if (!platform::ReplaceFile(signature, text.data(), text.size())) {
            reason = "cannot write " + signature;
            return false;
        }
        std::cout << "signature " << entry.path().filename().string() << "/" << kFileListName << kSignatureSuffix << '\n';
    }
    // A missing DST/patch only means there is nothing to sign; any other listing error fails.
    if (error && error != std::errc::no_such_file_or_directory) {
        reason = "cannot read " + dst + "patch/: " + error.message();
        return false;
    }
    return true;
}

// Takes --serial and --expires-days out of args. The days must be 1 to 36600 (100 × 366), and the
// serial defaults to now. With now 1000 and --expires-days 2, expires is 1000 + 172800 = 173800.
bool TakeReleaseOptions(Args& args, std::uint64_t now, ReleaseOptions& options, std::string& usage) {
    std::string serial, days = std::to_string(kDefaultExpiresDays);
    bool missing = false;
    options.serialGiven = TakeOption(args, "--serial", serial, missing);
    TakeOption(args, "--expires-days", days, missing);
    std::uint64_t dayCount = 0;
    if (missing || (options.serialGiven && !platform::ParseDecimal(serial, options.serial)) ||
        !platform::ParseDecimal(days, dayCount, 100 * 366) || dayCount < 1) {
        usage = "publish: --serial takes a number, --expires-days a number of days from 1 to 36600";
        return false;
    }
    if (!options.serialGiven) options.serial = now;
    options.expires = now + dayCount * kDaySeconds;
    return true;
}

bool LoadSecretKey(const std::string& path, ReleaseSecretKey& key, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "no secret key file " + path;
        return false;
    }
    // The key must be a regular file with no group or other permission bits. Mode 0600 passes,
    // while 0644 is refused and reported as "0644".
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        // Masking with 07777 drops the file-type bits, leaving the permission digits printed in
        // octal.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        reason = "the secret key file " + path + " may be read or changed by other users (mode " + mode +
                 "); allow only its owner: chmod 600 " + path;
        return false;
    }
    std::string text;
    if (!platform::ReadFileBytes(path, text)) {
        reason = "cannot read the secret key file " + path;
        return false;
    }
    if (!ParseReleaseSecretKey(text, key, reason)) {
        reason = path + ": " + reason;
        return false;
    }
    return true;
}

// Serial 7 and expires 100 give "[release]\nserial=7\nexpires=100\n\n"; the trailing blank line
// separates it from the next section.
std::string ReleaseSectionText(const ReleaseOptions& options) {
    return "[release]\nserial=" + std::to_string(options.serial) + "\nexpires=" + std::to_string(options.expires) +
           "\n\n";
}

// The fields are tab-separated. The file field always reads update.ini.gz, and the same comment is
// used for the versions' file-list signatures.
std::string ReleaseTrustedComment(const ReleaseOptions& options, std::uint64_t now) {
    return "timestamp:" + std::to_string(now) + "\tfile:update.ini.gz\tserial:" + std::to_string(options.serial) +
           "\texpires:" + std::to_string(options.expires);
}

const char kKeygenHelp[] =
    "usage: vlds keygen NAME\n\nWrites a release key pair in minisign's formats: NAME.pub, the public key, whose\n"
    "second line goes into the launcher's build setting VLDS_RELEASE_KEYS; and NAME.key, the\n"
    "secret key, without a password and readable by its owner only: keep it off the update\n"
    "server. Existing files are never replaced.\n";

// Refuses before writing anything if either file exists. The secret key is written first, mode
// 0600; if the public key then fails, the secret key is deleted so no half pair remains.
int CmdKeygen(Args args) {
    if (args.size() != 1 || !FirstUnknownOption(args).empty()) return UsageError("usage: vlds keygen NAME");
    const std::string pubPath = args[0] + ".pub", keyPath = args[0] + ".key";
    for (const auto& path : {pubPath, keyPath}) {
        if (platform::PathExists(path)) {
            Message("keygen: " + path + " exists already; it is left as it is");
            return kExitFailed;
        }
    }
    const ReleaseSecretKey key = GenerateReleaseKey();
    const std::string secretText = SecretKeyFileText(key), publicText = PublicKeyFileText(key.PublicKey());
    if (!platform::WriteNewFile(keyPath, secretText.data(), secretText.size(), 0600)) {
        Message("keygen: cannot write " + keyPath);
        return kExitFailed;
    }
    if (!platform::WriteNewFile(pubPath, publicText.data(), publicText.size())) {
        platform::DeleteFile(keyPath);
        Message("keygen: cannot write " + pubPath);
        return kExitFailed;
    }
    std::cout << "secret key " << keyPath << " (keep it off the update server)\npublic key " << pubPath
              << ", key id " << KeyIdText(key.keyId) << ":\n"
              << ReleaseKeyLine(key.PublicKey()) << "\nbuild the launcher with -DVLDS_RELEASE_KEYS="
              << ReleaseKeyLine(key.PublicKey()) << '\n';
    return kExitOk;
}

// Signs a published tree again without rebuilding it. It reads the block size and threads from the
// old descriptor and unpacks a copy of the manifest in a scratch folder. It then requires SHA-256
// digests for the components, signs the file lists and rewrites the manifest with a new [release]
// section.
int ResignTree(Args args, const std::string& keyPath) {
    const std::uint64_t now = Now();
    ReleaseOptions options;
    std::string usage;
    if (!TakeReleaseOptions(args, now, options, usage)) return UsageError(usage);
    if (keyPath.empty() || args.size() != 1 || !FirstUnknownOption(args).empty())
        return UsageError("usage: vlds publish --resign SECRET_KEY_FILE DST [--serial N] [--expires-days N]");
    // dst gets a trailing slash because the paths below are joined as strings.
    const std::string dst = args[0] + (args[0].back() == '/' ? "" : "/");
    ReleaseSecretKey key;
    std::string reason;
    if (!LoadSecretKey(keyPath, key, reason)) return PublishFailed(reason);

    // What the tree was published with: the descriptor's blocks and threads, the manifest.
    std::string bytes;
    auto holder = std::make_unique<PatchDescriptorText>();
    // Text that fills the whole PatchDescriptorText buffer is refused, as is a missing file.
    if (!platform::ReadFileBytes(dst + "update.ini.gz.cng", bytes) || bytes.size() >= sizeof holder->text)
        return PublishFailed("no update server tree in " + dst + " (update.ini.gz.cng missing)");
    std::copy(bytes.begin(), bytes.end(), holder->text);
    PatchDescriptor descriptor;
    if (!ParsePatchDescriptor(*holder, descriptor, &reason))
        return PublishFailed(dst + "update.ini.gz.cng: " + reason);
    // The scratch folder and its contents are removed by its destructor on every return.
    const ScratchFolder scratch;
    const std::string copy = scratch.path() + "update.ini.gz";
    std::error_code error;
    // The copy is gunzipped inside the scratch folder, leaving the served update.ini.gz untouched.
    // An empty scratch path means the folder could not be made.
    if (scratch.path().empty() || !std::filesystem::copy_file(dst + "update.ini.gz", copy, error) ||
        !GunzipFile(copy))
        return PublishFailed("cannot read the manifest " + dst + "update.ini.gz");
    const std::string iniPath = scratch.path() + "update.ini";
    std::string manifest;
    std::vector<IniSection> sections;
    CIniReader reader;
    // The sections are read for the checks below, and the raw text is kept to be written back with
    // only its [release] section replaced.
    reader.SetFileName(iniPath);
    reader.GetAllSections(sections);
    if (!platform::ReadFileBytes(iniPath, manifest)) return PublishFailed("cannot read the manifest");
    // A manifest whose components lack SHA-256 digests must be published again, not only signed.
    if (!ManifestComponentsHaveSha256(sections, reason))
        return PublishFailed(reason + ": publish the release again to sign it");

    // A new serial by default is never lower than the one the tree had.
    std::uint64_t previous = 0;
    for (const auto& section : sections)
        if (section.name == "release")
            for (const auto& [name, value] : section.entries)
                if (name == "serial") platform::ParseDecimal(value, previous);
    // Without --serial the serial is max(now, previous + 1): previous 2000 and now 1500 give 2001,
    // while now 3000 gives 3000. A tree with no serial leaves previous at 0.
    if (!options.serialGiven) options.serial = std::max(now, previous + 1);

    const std::string trustedComment = ReleaseTrustedComment(options, now);
    if (!SignFileLists(dst, &key, trustedComment, reason)) return PublishFailed(reason);
    // The tree's own block size and thread count are reused for the new descriptor.
    return WriteManifestFiles(dst, ReleaseSectionText(options) + WithoutReleaseSection(manifest),
                              static_cast<std::int32_t>(descriptor.blockSize), descriptor.threadCount, &key,
                              trustedComment);
}

}  // namespace vlds
