// vlds check and update: the launcher's start-up check and self-update, without the window.
#include <iostream>
#include <sstream>

#include "Commands.h"
#include "launcher/LauncherConfig.h"
#include "launcher/VersionFile.h"
#include "patch/PatchFiles.h"
#include "patch/PatchUpdate.h"

namespace vlds {
namespace {

struct CheckOptions {
    std::string updateUrl;
    bool json = false;
};

bool ParseCheckOptions(Args& args, const char* command, CheckOptions& options, int& exitCode) {
    options.json = TakeFlag(args, "--json");
    bool missing = false;
    TakeOption(args, "--update-url", options.updateUrl, missing);
    if (missing || !args.empty()) {
        exitCode = UsageError(std::string("usage: vlds ") + command + " [--update-url URL] [--json]");
        return false;
    }
    return true;
}

std::string Hex(std::int32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

JsonObject RecordJson(std::int32_t result, const UpdateCheckRecord& record) {
    JsonObject object;
    object.Add("result", std::int64_t(result))
        .Add("launcher", record.launcherFile)
        .Add("updater", record.updaterFile)
        .Add("patch", record.patchUrl)
        .Add("config", record.configFile)
        .Add("local", std::int64_t(record.localVersion))
        .Add("reachable", std::int64_t(record.reachableVersion))
        .Add("highest", std::int64_t(record.highestVersion));
    return object;
}

void PrintRecord(std::int32_t result, const UpdateCheckRecord& record) {
    std::cout << "result: " << Hex(result) << "\nlauncher: " << record.launcherFile
              << "\nupdater: " << record.updaterFile << "\npatch: " << record.patchUrl
              << "\nconfig: " << record.configFile << "\nlocal: " << record.localVersion << " ("
              << FormatVersion(record.localVersion) << ")\nreachable: " << record.reachableVersion << " ("
              << FormatVersion(record.reachableVersion) << ")\nhighest: " << record.highestVersion << " ("
              << FormatVersion(record.highestVersion) << ")\n";
}

// Prepares the folders and runs the check as the launcher does at start. False when the
// folders cannot be made (the message is printed).
bool RunCheck(CPatchUpdate& engine, const CheckOptions& options, const LauncherSettings& settings,
              UpdateCheckRecord& record, std::int32_t& result) {
    if (engine.PrepareUpdatesFolder() != 0 || engine.PrepareTempFolder() != 0) {
        std::cerr << "vlds: cannot create the folder " << engine.m_updatesFolder << "TEMP/\n";
        return false;
    }
    record.updateUrl = options.updateUrl.empty() ? settings.updateUrl : options.updateUrl;
    record.localVersion = ReadLocalVersion();
    const StdoutToStderr libraryMessages;
    result = engine.CheckUpdate(&record);
    return true;
}

LauncherSettings GameFolderSettings() {
    LauncherSettings settings;
    settings.InitBaseFolder();
    settings.LoadLauncherConfig();
    return settings;
}

}  // namespace

int CmdCheck(Args args) {
    CheckOptions options;
    int exitCode = kExitOk;
    if (!ParseCheckOptions(args, "check", options, exitCode)) return exitCode;
    const LauncherSettings settings = GameFolderSettings();
    CPatchUpdate engine;
    UpdateCheckRecord record;
    std::int32_t result = 0;
    if (!RunCheck(engine, options, settings, record, result)) return kExitFailed;
    DeleteFolderTree(engine.m_tempFolder);
    if (options.json) std::cout << RecordJson(result, record).Text() << '\n';
    else PrintRecord(result, record);
    return result == kCheckFailed ? kExitFailed : kExitOk;
}

int CmdUpdate(Args args) {
    CheckOptions options;
    int exitCode = kExitOk;
    if (!ParseCheckOptions(args, "update", options, exitCode)) return exitCode;
    const LauncherSettings settings = GameFolderSettings();
    CPatchUpdate engine;
    UpdateCheckRecord record;
    std::int32_t result = 0;
    if (!RunCheck(engine, options, settings, record, result)) return kExitFailed;

    // The component steps in the launcher's order. A new launcher.exe ends them: the patch
    // program replaces the launcher, and the launcher fetches launch.ini at its next start.
    // The launcher also runs the update.exe step when the check found no newer game version
    // (that word carries the same bit) with an empty address, which fails at once and changes
    // nothing; it is left out here.
    std::string steps;
    bool allOk = result != kCheckFailed;
    bool keepTemp = false;
    auto step = [&](const char* name, bool ok, const std::string& path) {
        if (!steps.empty()) steps += ", ";
        steps += JsonObject().Add("component", name).Add("ok", ok).Add("path", path).Text();
        if (!options.json) std::cout << "step " << name << ": " << (ok ? "ok " + path : std::string("failed")) << '\n';
        allOk = allOk && ok;
    };
    if (result != kCheckFailed) {
        if ((result & kUpdaterDiffers) && !record.updaterFile.empty()) {
            const bool ok = engine.UpdateUpdater(&record.updaterFile) &&
                            MoveIntoFolder(record.updaterFile, settings.baseFolder);
            step("update.exe", ok, ok ? settings.baseFolder + "update.exe" : "");
        }
        bool launcherReplaced = false;
        if (result & kLauncherDiffers) {
            launcherReplaced = engine.UpdateLauncher(&record.launcherFile);
            step("launcher.exe", launcherReplaced, launcherReplaced ? record.launcherFile : "");
            keepTemp = launcherReplaced;  // the patch program takes the new launcher from there
        }
        if ((result & kLaunchIniDiffers) && !launcherReplaced) {
            const bool ok = engine.UpdateLaunchIni(&record.configFile) &&
                            MoveIntoFolder(record.configFile, settings.baseFolder);
            step("launch.ini", ok, ok ? settings.baseFolder + "launch.ini" : "");
        }
    }
    if (!keepTemp) DeleteFolderTree(engine.m_tempFolder);
    if (options.json) std::cout << RecordJson(result, record).AddRaw("steps", "[" + steps + "]").Text() << '\n';
    else PrintRecord(result, record);
    return allOk ? kExitOk : kExitFailed;
}

}  // namespace vlds
