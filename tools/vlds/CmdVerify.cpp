// vlds verify [--repair]: the installed game files against the installed version's list.
#include <iostream>

#include "Commands.h"
#include "Release.h"
#include "launcher/LauncherConfig.h"
#include "launcher/PatchHandoff.h"
#include "launcher/VersionFile.h"
#include "patch/PatchFiles.h"
#include "patch/PatchUpdate.h"
#include "platform/Files.h"
#include "platform/NamedMutex.h"
#include "updater/Patcher.h"

namespace vlds {
namespace {

const char kUsage[] = "usage: vlds verify [--repair] [--update-url URL] [--json]";

// The address of the installed version's folder, found as the launcher's check finds the
// next version: the smallest version the server offers above the one before the installed
// one must be the installed one.
bool FindInstalledVersion(const std::string& updateUrl, std::uint32_t installed, std::string& address,
                          std::string& error) {
    // A separate engine with the tool's release keys; its updates and temp folders must be ready
    // before it can check.
    CPatchUpdate engine;
    engine.SetReleaseKeys(kToolReleaseKeys);
    if (engine.PrepareUpdatesFolder() != 0 || engine.PrepareTempFolder() != 0) {
        error = engine.m_failure;
        return false;
    }
    UpdateCheckRecord record;
    record.updateUrl = updateUrl;
    // Asking as the version just below the installed one makes the installed one the next version
    // the check can report. CmdVerify refuses 0 before calling, so installed - 1 cannot wrap.
    record.localVersion = installed - 1;
    const StdoutToStderr libraryMessages;
    const std::int32_t result = engine.CheckUpdate(&record);
    // The temp folder is deleted whether or not the check succeeded.
    DeleteFolderTree(engine.m_tempFolder);
    if (result == kCheckFailed) {
        error = "the update server at " + updateUrl + " cannot be asked: " + engine.m_failure;
        return false;
    }
    // Both conditions must hold: the check found a newer version, and it is exactly the installed
    // one. A server offering only a later version is refused here.
    if (!(result & kNewerVersion) || record.reachableVersion != installed) {
        error = "the update server does not offer the installed version " + FormatVersion(installed);
        return false;
    }
    address = record.patchUrl;
    return true;
}

}  // namespace

const char kVerifyHelp[] =
    "usage: vlds verify [--repair] [--update-url URL] [--json]\n\n"
    "Checks every file of the installed game version (version.xml) in the current folder\n"
    "against the version's file list on the update server (launch.ini, or --update-url):\n"
    "size, SHA-256 digest and executable bit. Prints each file that differs; exit status 1\n"
    "when one does. With --repair it fetches and puts right exactly those files, as\n"
    "update.exe does.\n";

int CmdVerify(Args args) {
    const bool json = TakeFlag(args, "--json");
    const bool repair = TakeFlag(args, "--repair");
    std::string updateUrl;
    bool missing = false;
    TakeOption(args, "--update-url", updateUrl, missing);
    if (missing || !args.empty()) return UsageError(kUsage);

    JsonObject out;
    // Every failure goes through fail. The reason goes through Message and, with --json, is added
    // as error to the object built so far (which holds version and address once they are known).
    // The exit code is kExitFailed.
    const auto fail = [&](const std::string& why) {
        Message("verify: " + why);
        if (json) PrintJson(out.Add("error", why).Text());
        return kExitFailed;
    };
    // running stays in scope until the command returns. When it is not held, the patch program
    // holds it and the game files may be changing, so nothing is compared.
    const platform::NamedMutex running(kUpdaterMutexName);
    if (!running.Held()) return fail("the patch program is running");

    LauncherSettings settings;
    settings.InitBaseFolder();
    settings.LoadLauncherConfig();
    const std::uint32_t installed = ReadLocalVersion();
    if (installed == 0) return fail("no installed version in version.xml");
    out.Add("version", FormatVersion(installed));
    std::string address, why;
    if (!FindInstalledVersion(updateUrl.empty() ? settings.updateUrl : updateUrl, installed, address, why)) return fail(why);
    out.Add("address", address);

    PatchProgress progress;
    CPatcher patcher(progress);
    patcher.SetReleaseKeys(kToolReleaseKeys);
    PatchError error;
    FileList list;
    std::vector<FileDifference> differences;
    const std::string gameFolder = platform::GetCurrentFolder();
    if (!patcher.Open(gameFolder, error)) return fail(error.detail);
    // With --repair, a patch left half applied is completed first, so the comparison sees its
    // result. Without --repair, the command refuses instead of reporting the half-applied files as
    // differences.
    if (repair && !patcher.CompletePending(error)) return fail(error.detail);
    if (!repair && patcher.HasPending())
        return fail("a patch was stopped while it was applied; update.exe or vlds verify --repair completes it");
    if (!patcher.FetchList(address, list, error) || !patcher.Compare(list, differences, error)) return fail(error.detail);

    std::vector<std::string> found;
    for (const auto& difference : differences) {
        found.push_back(JsonObject().Add("path", difference.file->path).Add("what", DifferenceText(difference.what)).Text());
        if (!json) std::cout << difference.file->path << ": " << DifferenceText(difference.what) << '\n';
    }
    out.AddRaw("differences", JsonArray(found));
    // Without --repair the differences are the answer: exit status 1 when any file differs, with
    // or without --json.
    if (!repair) {
        if (json) PrintJson(out.Text());
        else if (differences.empty()) std::cout << "all " << list.files.size() << " files of " << FormatVersion(installed) << " are intact\n";
        return differences.empty() ? kExitOk : kExitFailed;
    }
    PatchOptions options;
    // With these two options off, the patch is asked neither to remove files nor to write
    // version.xml; only the differing files are patched.
    options.removeFiles = false;
    options.writeVersion = false;
    // When nothing differs, Patch is not called and 0 files are reported repaired.
    if (!differences.empty() && !patcher.Patch(address, list, differences, options, error))
        return fail("the repair failed: " + error.detail);
    out.Add("repaired", std::int64_t(differences.size()));
    if (json) PrintJson(out.Text());
    else std::cout << "repaired " << differences.size() << " files\n";
    return kExitOk;
}

}  // namespace vlds
