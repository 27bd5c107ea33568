// vlds check and update: the launcher's start-up check and self-update, without the window.
#include <iostream>
#include <sstream>

#include "Commands.h"
#include "Release.h"
#include "launcher/LauncherConfig.h"
#include "launcher/VersionFile.h"
#include "patch/PatchFiles.h"
#include "patch/PatchUpdate.h"

namespace vlds {
namespace {

// One run of the start-up check in the current folder as the game folder.
struct CheckRun {
    bool json = false;
    LauncherSettings settings;
    CPatchUpdate engine;
    UpdateCheckRecord record;
    std::int32_t result = 0;
};

std::string Hex(std::int32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

JsonObject RecordJson(const CheckRun& run) {
    const UpdateCheckRecord& record = run.record;
    JsonObject object;
    object.Add("result", std::int64_t(run.result))
        .Add("launcher", record.launcherFile)
        .Add("updater", record.updaterFile)
        .Add("patch", record.patchUrl)
        .Add("config", record.configFile)
        .Add("local", std::int64_t(record.localVersion))
        .Add("reachable", std::int64_t(record.reachableVersion))
        .Add("highest", std::int64_t(record.highestVersion))
        .Add("signed", run.engine.Signed());
    if (run.result == kCheckFailed) object.Add("error", run.engine.m_checkError);
    return object;
}

void PrintRecord(const CheckRun& run) {
    const UpdateCheckRecord& record = run.record;
    std::cout << "result: " << Hex(run.result) << "\nlauncher: " << record.launcherFile
              << "\nupdater: " << record.updaterFile << "\npatch: " << record.patchUrl
              << "\nconfig: " << record.configFile << "\nlocal: " << record.localVersion << " ("
              << FormatVersion(record.localVersion) << ")\nreachable: " << record.reachableVersion << " ("
              << FormatVersion(record.reachableVersion) << ")\nhighest: " << record.highestVersion << " ("
              << FormatVersion(record.highestVersion) << ")\nsigned: " << (run.engine.Signed() ? "yes" : "no")
              << '\n';
}

// Reads the options, prepares the folders and runs the check as the launcher does at start.
// False with the exit code when the options are wrong or the folders cannot be made.
bool StartCheck(Args& args, const char* command, CheckRun& run, int& exitCode) {
    run.json = TakeFlag(args, "--json");
    std::string updateUrl;
    bool missing = false;
    TakeOption(args, "--update-url", updateUrl, missing);
    if (missing || !args.empty()) {
        exitCode = UsageError(std::string("usage: vlds ") + command + " [--update-url URL] [--json]");
        return false;
    }
    run.settings.InitBaseFolder();
    run.settings.LoadLauncherConfig();
    if (run.engine.PrepareUpdatesFolder() != 0 || run.engine.PrepareTempFolder() != 0) {
        std::cerr << "vlds: cannot create the folder " << run.engine.m_updatesFolder << "TEMP/\n";
        exitCode = kExitFailed;
        return false;
    }
    run.record.updateUrl = updateUrl.empty() ? run.settings.updateUrl : updateUrl;
    run.record.localVersion = ReadLocalVersion();
    run.engine.SetReleaseKeys(kToolReleaseKeys);
    const StdoutToStderr libraryMessages;
    run.result = run.engine.CheckUpdate(&run.record);
    if (run.result == kCheckFailed) std::cerr << "vlds: " << command << ": " << run.engine.m_checkError << '\n';
    return true;
}

}  // namespace

int CmdCheck(Args args) {
    CheckRun run;
    int exitCode = kExitOk;
    if (!StartCheck(args, "check", run, exitCode)) return exitCode;
    DeleteFolderTree(run.engine.m_tempFolder);
    if (run.json) std::cout << RecordJson(run).Text() << '\n';
    else PrintRecord(run);
    return run.result == kCheckFailed ? kExitFailed : kExitOk;
}

int CmdUpdate(Args args) {
    CheckRun run;
    int exitCode = kExitOk;
    if (!StartCheck(args, "update", run, exitCode)) return exitCode;
    const std::int32_t result = run.result;
    CPatchUpdate& engine = run.engine;
    UpdateCheckRecord& record = run.record;
    const std::string& baseFolder = run.settings.baseFolder;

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
        if (!run.json) std::cout << "step " << name << ": " << (ok ? "ok " + path : std::string("failed")) << '\n';
        allOk = allOk && ok;
    };
    if (result != kCheckFailed) {
        if ((result & kUpdaterDiffers) && !record.updaterFile.empty()) {
            const bool ok = engine.UpdateUpdater(&record.updaterFile) &&
                            MoveIntoFolder(record.updaterFile, baseFolder);
            step("update.exe", ok, ok ? baseFolder + "update.exe" : "");
        }
        bool launcherReplaced = false;
        if (result & kLauncherDiffers) {
            launcherReplaced = engine.UpdateLauncher(&record.launcherFile);
            step("launcher.exe", launcherReplaced, launcherReplaced ? record.launcherFile : "");
            keepTemp = launcherReplaced;  // the patch program takes the new launcher from there
        }
        if ((result & kLaunchIniDiffers) && !launcherReplaced) {
            const bool ok = engine.UpdateLaunchIni(&record.configFile) &&
                            MoveIntoFolder(record.configFile, baseFolder);
            step("launch.ini", ok, ok ? baseFolder + "launch.ini" : "");
        }
    }
    if (!keepTemp) DeleteFolderTree(engine.m_tempFolder);
    if (run.json) std::cout << RecordJson(run).AddRaw("steps", "[" + steps + "]").Text() << '\n';
    else PrintRecord(run);
    return allOk ? kExitOk : kExitFailed;
}

}  // namespace vlds
