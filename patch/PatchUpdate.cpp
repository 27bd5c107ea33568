/*
 * Carries out the launcher's self-update check and the download of its own components. CheckUpdate
 * reads a small descriptor into memory and downloads the manifest it names into the temp folder.
 * It checks that manifest against the descriptor's digest and, when release keys are set, against
 * its signature and release stamp. It then decompresses the manifest to "update.ini" and walks its
 * sections to fill the caller's record and build the result word. UpdateComponent depends on that
 * "update.ini" when it checks each fetched component, so a check must run before any component
 * update, and PrepareUpdatesFolder must run before PrepareTempFolder. Stop sets m_stopped, which
 * downloads and digest routines all watch; while a component downloads, m_mode, m_componentLength
 * and m_received feed GetProgress.
 */
#include "patch/PatchUpdate.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <vector>

#include "HttpDownload/MD5Checksum.h"
#include "HttpDownload/PatchDescriptor.h"
#include "patch/IniReader.h"
#include "patch/PatchFiles.h"
#include "patch/Sha256.h"
#include "platform/Text.h"
#include "ReleaseKeys.h"

namespace {

// Size of the zero-filled buffer the descriptor is downloaded into, and the most bytes later
// copied from it.
constexpr std::uint32_t kDescriptorCapacity = 65535;
constexpr char kDescriptorName[] = "update.ini.gz.cng";
constexpr char kManifestName[] = "update.ini";  // the descriptor's name cut before its first ".gz"
// The manifest sections of the three components, each naming the address and digests of one.
constexpr const char* kComponentSections[] = {"update", "launch", "launch.ini"};
// A signed manifest is verified in memory; no real one comes near this.
constexpr std::uint64_t kMaxSignedManifestBytes = 16u << 20;

// Appends "/" only to a non-empty folder that lacks one: "C:/game" becomes "C:/game/", and ""
// stays "", so appending a file name still gives a relative path.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Whether a local component differs from the manifest's digest, compared exactly. A missing
// file differs, and so does one that cannot be read.
bool ComponentDiffers(const std::string& path, const std::string& digest, const std::atomic<bool>& stop) {
    if (!platform::FileExists(path)) return true;
    try {
        return GetFileMD5(path, &stop) != digest;
    } catch (const platform::FileError&) {
        // An unreadable file counts as different, so that component is fetched again and the check
        // itself does not fail.
        return true;
    }
}

// The value of the first entry with the key in a section; empty when there is none.
std::string EntryValue(const IniSection& section, const std::string& key) {
    for (const auto& [name, value] : section.entries)
        if (name == key) return value;
    return {};
}

}  // namespace

// Starts from a default record, so every address field is empty and highestVersion is 0.
// reachableVersion is set to the largest uint32 because CheckUpdate keeps the smallest version
// found above the local one by comparing with this value. For example, with local version 5 and
// server versions 7, 6 and 9, reachableVersion ends at 6 and highestVersion at 9.
void MarkCheckFailed(UpdateCheckRecord& record) {
    UpdateCheckRecord failed;
    failed.updateUrl = std::move(record.updateUrl);
    failed.localVersion = record.localVersion;
    failed.reachableVersion = 0xFFFFFFFF;
    record = std::move(failed);
}

// Only the three component sections are tested, and only those that carry a non-empty md5=,
// because a section without md5= is never compared with a local file. Repeated sections are each
// tested.
bool ManifestComponentsHaveSha256(const std::vector<IniSection>& sections, std::string& reason) {
    for (const auto& section : sections) {
        for (const char* name : kComponentSections) {
            if (section.name != name || EntryValue(section, "md5").empty()) continue;
            if (!IsSha256Text(EntryValue(section, "sha256"))) {
                reason = "the manifest's [" + section.name + "] has no sha256= of 64 lower-case hexadecimal digits";
                return false;
            }
        }
    }
    return true;
}

// The download client reports each chunk to OnDownloadData through m_callback, and it sees
// m_stopped through m_ownerStop, so Stop reaches a running transfer. The program folder is
// captured once here, so later changes of the current folder do not change which local components
// are compared.
CPatchUpdate::CPatchUpdate() {
    Reset();
    m_download = std::make_unique<CHttpDownload>();
    m_callback = std::make_unique<TemplateCallbackFunction<CPatchUpdate>>(this, &CPatchUpdate::OnDownloadData);
    m_download->m_callback = m_callback.get();
    m_download->m_ownerStop = &m_stopped;
    m_programFolder = WithSlash(platform::GetCurrentFolder());
    SetReleaseKeys(VLDS_RELEASE_KEYS);
}

// The error is cleared first, so a readable list set after an unreadable one lets checks run
// again. An empty or blank list gives no keys and no error, so Signed() is false and checks accept
// unsigned manifests.
void CPatchUpdate::SetReleaseKeys(std::string_view keys) {
    m_releaseKeysError.clear();
    if (!ParseReleaseKeyList(keys, m_releaseKeys, m_releaseKeysError))
        m_releaseKeysError = "the release keys cannot be read: " + m_releaseKeysError;
}

CPatchUpdate::~CPatchUpdate() {
    // The component file is closed before the download client that writes into it is destroyed.
    m_componentFile.Close();
    if (m_download) {
        // A transfer waiting between two chunks wakes up and ends.
        m_download->Stop();
        m_download.reset();
    }
}

void CPatchUpdate::Stop() {
    // Reset never clears this flag, so once it is set the engine stays stopped.
    m_stopped = true;
    m_download->Stop();
}

// Leaves m_stopped and m_failure as they are; only the download state is cleared.
void CPatchUpdate::Reset() {
    m_statusCode = 0;
    m_componentLength = 0;
    m_received = 0;
    m_mode = 0;
    m_componentFile.Close();
}

// For example, "/home/p/game/" loses its trailing slash, the last "/" is found at index 7, and the
// result is "/home/p/updates/". A bare "game" has no slash, so the result is the relative
// "updates/".
std::string UpdatesFolderOf(std::string folder) {
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return parent + "updates/";
}

int CPatchUpdate::PrepareUpdatesFolder() {
    const std::string folder = UpdatesFolderOf(platform::GetCurrentFolder());
    // The result of creating the folder is not used; the ownership test below decides.
    // m_updatesFolder is assigned even when that test fails.
    if (!platform::PathExists(folder)) platform::CreateFolder(folder);
    m_updatesFolder = folder;
    // A link or a folder of somebody else's would let others steer what is written here.
    if (!platform::IsOwnFolder(m_updatesFolder))
        return Failed(1, "the folder " + m_updatesFolder + " is not a real folder of the player's own");
    return 0;
}

int CPatchUpdate::PrepareTempFolder() {
    // Built from m_updatesFolder, so without a successful PrepareUpdatesFolder this becomes the
    // relative "TEMP/".
    m_tempFolder = m_updatesFolder + "TEMP/";
    // Nothing is made inside an updates folder that is not the player's own.
    if (!platform::IsOwnFolder(m_updatesFolder))
        return Failed(1, "the folder " + m_updatesFolder + " is not a real folder of the player's own");
    if (!platform::PathExists(m_tempFolder)) {
        std::error_code error;
        // The error is discarded because the ownership test that follows rejects a folder that was
        // not made.
        std::filesystem::create_directories(m_tempFolder, error);
    }
    if (!platform::IsOwnFolder(m_tempFolder))
        return Failed(1, "the folder " + m_tempFolder + " is not a real folder of the player's own");
    platform::HideFile(m_tempFolder);
    return 0;
}


std::int32_t CPatchUpdate::GetProgress() const {
    if (m_mode != kModeComponent) return 0;
    const std::uint32_t length = m_componentLength;
    // Without a length there is nothing to measure against.
    if (length == 0) return 0;
    // The tiny offsets keep the quotient defined. For example, 512 of 1024 bytes gives just over
    // 0.5, which becomes 50. More bytes than the announced length can exceed 100, so the value is
    // clamped to the int32 range.
    const double percent = (m_received + 0.000001) / (length + 0.000001) * 100;
    return percent >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                               : static_cast<std::int32_t>(percent);
}

std::int32_t* CPatchUpdate::OnDownloadData(std::int32_t* size) {
    // Only component downloads are counted, so fetching the descriptor, manifest and signature
    // never moves the progress.
    if (m_mode == kModeComponent) m_received += static_cast<std::uint32_t>(*size);
    *size = 0;
    return size;
}

std::int32_t CPatchUpdate::CheckUpdate(UpdateCheckRecord* record) {
    if (record == nullptr) return Failed(kCheckFailed, "no check record");
    // Marking the record as failed first means every early return leaves it in the failed shape,
    // and it also seeds reachableVersion for the smallest-version search below.
    MarkCheckFailed(*record);
    std::int32_t result = 0;
    // A release key list that cannot be read fails the check before anything is fetched.
    if (!m_releaseKeysError.empty()) return Failed(kCheckFailed, m_releaseKeysError);

    // The descriptor, whole, into memory.
    std::vector<char> buffer(kDescriptorCapacity, '\0');
    std::uint32_t capacity = kDescriptorCapacity;
    if (m_download->DownloadToMemory(buffer.data(), capacity, record->updateUrl + kDescriptorName, 0, 0, "null") != 0)
        return Failed(kCheckFailed, std::string(kDescriptorName) + ": " + m_download->m_failure);
    auto holder = std::make_unique<PatchDescriptorText>();
    std::memcpy(holder->text, buffer.data(), std::min<std::size_t>(capacity, kDescriptorCapacity));
    PatchDescriptor descriptor;
    std::string reason;
    if (!ParsePatchDescriptor(*holder, descriptor, &reason))
        return Failed(kCheckFailed, std::string(kDescriptorName) + ": " + reason);

    // The manifest it names, verified against its digest and, for a signed release, its
    // signature before anything of it is read.
    const std::string fileName = descriptor.fileName;
    // currentUrl is reused below: each "url" entry of a section replaces it, and the entries that
    // follow in that section use it.
    std::string currentUrl = record->updateUrl + fileName;
    const std::string manifestPath = m_tempFolder + fileName;
    const std::string iniPath = m_tempFolder + kManifestName;
    const std::string serialPath = m_updatesFolder + kAcceptedSerialName;
    // A signed manifest that is refused leaves nothing behind that a component routine could read.
    auto refuse = [&](std::string why) {
        platform::DeleteFile(manifestPath);
        platform::DeleteFile(iniPath);
        return Failed(kCheckFailed, std::move(why));
    };
    m_download->PrepareFile(m_tempFolder, currentUrl, fileName);
    std::vector<IniSection> sections;
    ReleaseStamp stamp;
    if (m_download->DownloadFile() != 0) {
        // Without its manifest a signed release cannot vouch for anything, not even for "no
        // newer version"; an unsigned one has no sections then: no newer version.
        if (Signed()) return Failed(kCheckFailed, fileName + ": " + m_download->m_failure);
        // The reason is kept in m_failure, but the check goes on with no sections and reports
        // kNoNewerVersion.
        Failed(0, fileName + ": " + m_download->m_failure);
    } else {
        std::string digest;
        try {
            digest = GetFileMD5(manifestPath, &m_stopped);
        } catch (const platform::FileError& e) {
            return Failed(kCheckFailed, fileName + ": " + e.what());
        }
        // The digests are compared without regard to case.
        if (!platform::EqualsIgnoreCase(digest, descriptor.fileDigest))
            return Failed(kCheckFailed, fileName + ": digest mismatch");
        ResetPatchDescriptor(descriptor);
        // The signature covers the bytes exactly as downloaded, before they are decompressed.
        if (Signed() && !VerifyManifestSignature(currentUrl, manifestPath)) return refuse(m_failure);
        // The component routines read the decompressed manifest as "update.ini". A manifest
        // that cannot be decompressed whole gives no sections (never those of an older one).
        if (fileName.size() > 3 && fileName.compare(fileName.size() - 3, 3, ".gz") == 0) {
            if (std::string why; !GunzipFile(manifestPath, &m_stopped, VLDS_MANIFEST_LIMIT, &why)) {
                Failed(0, fileName + ": " + why);
            } else {
                CIniReader reader;
                // GunzipFile leaves its output at the path without ".gz", which is the file read
                // here.
                reader.SetFileName(manifestPath.substr(0, manifestPath.size() - 3));
                reader.GetAllSections(sections);
            }
        }
        // The release stamp is checked before the SHA-256 entries. The stamp's serial is kept in
        // `stamp` until the whole check has succeeded.
        if (Signed() && (!CheckReleaseStamp(sections, serialPath, std::time(nullptr), stamp, reason) ||
                         !ManifestComponentsHaveSha256(sections, reason)))
            return refuse(reason);
    }

    // Sections are taken in manifest order, so an "update.url" section changes the base only for
    // the sections after it.
    std::string patchBase = kBuiltInPatchBase;
    // The address recorded for a component is whatever currentUrl holds when its md5= is read. A
    // url= placed after md5= therefore does not count for that component. launch.ini addresses are
    // relative to the configured update address, not to patchBase.
    auto component = [&](const IniSection& section, const std::string& base, const char* name, std::int32_t bit,
                         std::string& field) {
        for (const auto& [key, value] : section.entries) {
            if (key == "url") {
                currentUrl = base + value;
            } else if (key == "md5" && ComponentDiffers(m_programFolder + name, value, m_stopped)) {
                result |= bit;
                field = currentUrl;
            }
        }
    };
    for (const auto& section : sections) {
        if (section.name == "update.url") {
            for (const auto& [key, value] : section.entries)
                if (key == "url") patchBase = value;
        } else if (section.name == "update") {
            component(section, patchBase, "update.exe", kUpdaterDiffers, record->updaterFile);
        } else if (section.name == "launch") {
            component(section, patchBase, "launcher.exe", kLauncherDiffers, record->launcherFile);
        } else if (section.name == "launch.ini") {
            component(section, record->updateUrl, "launch.ini", kLaunchIniDiffers, record->configFile);
        } else if (section.name.find("version") != std::string::npos) {
            for (const auto& [key, value] : section.entries) {
                if (key == "url") {
                    currentUrl = patchBase + value;
                } else if (key == "ver") {
                    const std::uint32_t version = platform::DecimalToUInt32(value);
                    // For example, with local version 5, an entry ver=4 or ver=5 is skipped. ver=6
                    // and ver=9 make 6 reachable, with its url, and 9 the highest.
                    if (version <= record->localVersion) continue;
                    if (version > record->highestVersion) record->highestVersion = version;
                    if (version < record->reachableVersion) {
                        record->reachableVersion = version;
                        record->patchUrl = currentUrl;
                    }
                }
            }
        }
    }

    // A stop during the check leaves it unfinished: the component digests were not all compared.
    if (m_stopped) {
        MarkCheckFailed(*record);
        return Failed(kCheckFailed, "stopped");
    }
    // When no version above the local one was found, reachableVersion is still the uint32 maximum
    // and highestVersion is 0. For example, with local version 5, both fields become 5.
    if (record->reachableVersion <= record->localVersion || record->reachableVersion > record->highestVersion) {
        record->reachableVersion = record->localVersion;
        record->highestVersion = record->localVersion;
        result |= kNoNewerVersion;
    } else {
        result |= kNewerVersion;
    }
    // The serial is stored only after the whole check succeeded. AcceptReleaseSerial rewrites the
    // file only when the serial is higher than the stored one.
    if (Signed() && !AcceptReleaseSerial(serialPath, stamp.serial)) {
        MarkCheckFailed(*record);
        return Failed(kCheckFailed, "cannot write " + serialPath);
    }
    return result;
}

bool CPatchUpdate::VerifyManifestSignature(const std::string& url, const std::string& manifestPath) {
    std::uint64_t manifestSize = 0;
    std::string manifest;
    // The size is tested before reading, so an oversized file is never loaded into memory.
    if (!platform::GetFileSize(manifestPath, manifestSize) || manifestSize > kMaxSignedManifestBytes ||
        !platform::ReadFileBytes(manifestPath, manifest)) {
        return Failed(false, "the manifest " + url + " cannot be read or is larger than " +
                                 std::to_string(kMaxSignedManifestBytes) + " bytes");
    }
    return VerifyFetchedRelease(*m_download, url, manifest, m_releaseKeys, m_failure);
}

// Each component is tied to the manifest section that holds its md5= and sha256=.
bool CPatchUpdate::UpdateUpdater(std::string* field) { return UpdateComponent("update.exe", "update", field); }

bool CPatchUpdate::UpdateLauncher(std::string* field) { return UpdateComponent("launcher.exe", "launch", field); }

bool CPatchUpdate::UpdateLaunchIni(std::string* field) { return UpdateComponent("launch.ini", "launch.ini", field); }

bool CPatchUpdate::UpdateComponent(const char* name, const char* section, std::string* field) {
    Reset();
    m_mode = kModeComponent;
    // GunzipFile writes compressedPath without its ".gz", which is componentPath.
    const std::string compressedPath = m_tempFolder + name + ".gz";
    const std::string componentPath = m_tempFolder + name;
    auto fail = [this, name](const std::string& reason) {
        // The mode goes back to idle so GetProgress returns 0 after a failed download.
        m_mode = 0;
        m_componentFile.Close();
        return Failed(false, std::string(name) + ": " + reason);
    };
    // A component left by an earlier run must never pass for this one.
    platform::DeleteFile(componentPath);
    if (field == nullptr) return fail("no address");
    // Made anew: nothing is written through a link planted in the temp folder.
    using F = platform::File;
    // The compressed file is opened here so the transfer can stream straight into it.
    if (int error = 0; !m_componentFile.Open(
            compressedPath, F::modeCreate | F::modeFresh | F::modeReadWrite | F::shareDenyNone | F::typeBinary, &error))
        return fail("cannot write " + compressedPath + ": " + std::strerror(error));

    std::int32_t status = 0;
    std::uint32_t length = 0;
    std::int64_t lastModified = 0;
    // The HEAD status and length are published to the window's thread; the length is also the size
    // expected by the download below.
    m_download->QueryHead(*field, status, length, lastModified);
    m_statusCode = static_cast<std::uint32_t>(status);
    m_componentLength = length;
    // Statuses 200 through 300 are accepted. A status of 0 means no answer arrived, so the
    // client's own reason is reported.
    if (status > 300 || status < 200)
        return fail(status != 0 ? "status " + std::to_string(status) : m_download->m_failure);
    std::uint32_t size = length;
    if (m_download->DownloadToStream(*field, size, m_componentFile, 0) != 0) return fail(m_download->m_failure);
    m_mode = 0;
    m_componentFile.Close();

    if (std::string why; !GunzipFile(compressedPath, &m_stopped, VLDS_COMPONENT_LIMIT, &why))
        return Failed(false, std::string(name) + ": " + why);
    const std::string manifestPath = m_tempFolder + kManifestName;
    try {
        // The digests are compared with those in the "update.ini" that the last CheckUpdate left
        // in the temp folder.
        if (!platform::EqualsIgnoreCase(GetFileMD5(componentPath, &m_stopped), GetIniValue(manifestPath, section, "md5")))
            return Failed(false, std::string(name) + ": digest mismatch");
        // A signed release vouches for its components by their SHA-256 as well.
        if (Signed() && !platform::EqualsIgnoreCase(GetFileSHA256(componentPath, &m_stopped),
                                                    GetIniValue(manifestPath, section, "sha256")))
            return Failed(false, std::string(name) + ": SHA-256 mismatch");
    } catch (const platform::FileError& e) {
        return Failed(false, std::string(name) + ": " + e.what());
    }
    *field = componentPath;
    return true;
}
