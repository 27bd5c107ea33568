// The self-update engine: asks the update server what is current and brings the launcher's own
// components (update.exe, launcher.exe, launch.ini) up to date, verified by their digests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BuildSettings.h"
#include "HttpDownload/HttpDownload.h"
#include "patch/ReleaseSignature.h"
#include "platform/Files.h"

// The result word of CPatchUpdate::CheckUpdate: kCheckFailed alone, or the component bits
// found together with exactly one of kNewerVersion and kNoNewerVersion. Mind that
// kNoNewerVersion contains the bit of kUpdaterDiffers.
inline constexpr std::int32_t kCheckFailed = 0x1001;
inline constexpr std::int32_t kLauncherDiffers = 0x1;
inline constexpr std::int32_t kUpdaterDiffers = 0x10;
inline constexpr std::int32_t kNewerVersion = 0x100;
inline constexpr std::int32_t kNoNewerVersion = 0x1010;
inline constexpr std::int32_t kLaunchIniDiffers = 0x10000;

// Where the manifest's component and version addresses are relative to, unless the manifest
// names another place in its "update.url" section.
inline constexpr char kBuiltInPatchBase[] = VLDS_DOWNLOAD_SERVER "/vlds/patch/";

// In the updates folder: the highest release serial this game folder has accepted.
inline constexpr char kAcceptedSerialName[] = "release.serial";

// What one check asks and learns. The caller fills updateUrl and localVersion.
struct UpdateCheckRecord {
    std::string updateUrl;         // the configured update address, normally ending in "/"
    std::string launcherFile;      // address of the new launcher.exe (kLauncherDiffers)
    std::string updaterFile;       // address of the new update.exe (kUpdaterDiffers)
    std::string patchUrl;          // address of the next game version's patch (kNewerVersion)
    std::string configFile;        // address of the new launch.ini (kLaunchIniDiffers)
    std::uint32_t localVersion = 0;
    std::uint32_t reachableVersion = 0;  // smallest server version above the local one
    std::uint32_t highestVersion = 0;    // largest server version above the local one
};

// Puts a record in the shape a failed check leaves, whatever it was doing when it failed: the
// address and the local version stay, nothing else is known, and no version is reachable.
void MarkCheckFailed(UpdateCheckRecord& record);

// Whether every component section of a manifest that names an MD5 digest names the file's
// SHA-256 too, as a signed release must. False with the reason.
bool ManifestComponentsHaveSha256(const std::vector<IniSection>& sections, std::string& reason);

// The folder "updates/" beside a folder (in its parent), ending in "/": where the launcher and
// the patch program keep what they fetch for a game folder. At the root nothing is left of
// the parent and the result is the relative "updates/".
std::string UpdatesFolderOf(std::string folder);

class CPatchUpdate {
public:
    CPatchUpdate();
    ~CPatchUpdate();
    CPatchUpdate(const CPatchUpdate&) = delete;
    CPatchUpdate& operator=(const CPatchUpdate&) = delete;

    // Idle again: no component download, counters 0, component file closed.
    void Reset();
    // Ends the running operation and every later one, from any thread, for good: transfers,
    // decompression and digests notice it within a fraction of a second and fail.
    void Stop();
    // The folder "updates/" beside the current folder (in its parent); 0 when it is there as a
    // real folder (not a symbolic link) of the player's own, else 1.
    int PrepareUpdatesFolder();
    // The hidden folder "TEMP/" in the updates folder; 0 when it is there, as above.
    int PrepareTempFolder();
    // Percent of the running component download; 0 when none runs or its length is unknown.
    std::int32_t GetProgress() const;
    // The download client's data callback: counts a chunk and lets the transfer go on.
    std::int32_t* OnDownloadData(std::int32_t* size);

    // The release keys the checks trust: minisign public key lines separated by commas (the
    // engine starts with the built-in ones). With keys, a check accepts only a manifest signed
    // by one of them, fresh and not older than the last one accepted, and every component must
    // match its SHA-256 as well. A list that cannot be read makes every check fail.
    void SetReleaseKeys(std::string_view keys);
    // Whether the checks demand signed releases.
    bool Signed() const { return !m_releaseKeys.empty() || !m_releaseKeysError.empty(); }

    // Fetches the descriptor and the manifest it names, verifies the manifest and compares it
    // with the local components and version. Returns the result word; kCheckFailed with the
    // reason in m_failure.
    std::int32_t CheckUpdate(UpdateCheckRecord* record);

    // Each downloads its component from the address in *field into the temp folder,
    // decompresses it and verifies it against the manifest the last check left there. On
    // success *field becomes the verified file's path; on failure it stays as it was.
    bool UpdateUpdater(std::string* field);
    bool UpdateLauncher(std::string* field);
    bool UpdateLaunchIni(std::string* field);

    std::unique_ptr<CHttpDownload> m_download;
    std::unique_ptr<TemplateCallbackFunction<CPatchUpdate>> m_callback;
    platform::File m_componentFile;
    std::string m_updatesFolder;   // ends in "/"; empty until PrepareUpdatesFolder
    std::string m_tempFolder;      // ends in "/"; empty until PrepareTempFolder
    std::string m_programFolder;   // the current folder at construction, ending in "/"
    std::vector<ReleaseKey> m_releaseKeys;
    std::string m_releaseKeysError;  // why the release key list could not be read

    // Read by the window's thread while a worker downloads.
    std::atomic<std::uint32_t> m_statusCode{0};
    std::atomic<std::uint32_t> m_componentLength{0};
    std::atomic<std::uint32_t> m_received{0};
    std::atomic<std::int32_t> m_mode{0};  // 0 idle, kModeComponent while a component downloads
    std::atomic<bool> m_stopped{false};   // set by Stop
    // Why the last operation that failed did so, in words ("update.exe: status 404", ...).
    // Written by the engine's operations, read by their caller after them.
    std::string m_failure;

    static constexpr std::int32_t kModeComponent = 5;

private:
    // Fetches the signature of the manifest at manifestPath from url + ".minisig" and verifies
    // it with the release keys. False with the reason in m_failure.
    bool VerifyManifestSignature(const std::string& url, const std::string& manifestPath);
    bool UpdateComponent(const char* name, const char* section, std::string* field);
    // Keeps the reason of a failure and returns result.
    template <class T>
    T Failed(T result, std::string reason) {
        m_failure = std::move(reason);
        return result;
    }
};
