// vlds check and update: the launcher's start-up check and self-update, without the window.
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>

#include "Commands.h"
#include "Release.h"
#include "launcher/LauncherConfig.h"
#include "launcher/UpdateFlow.h"
#include "launcher/VersionFile.h"
#include "patch/PatchFiles.h"
#include "patch/PatchUpdate.h"

namespace vlds {
namespace {

std::string Hex(std::int32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

JsonObject RecordJson(std::int32_t result, const UpdateCheckRecord& record, bool releaseSigned) {
    JsonObject object;
    object.Add("result", std::int64_t(result))
        .Add("launcher", record.launcherFile)
        .Add("updater", record.updaterFile)
        .Add("patch", record.patchUrl)
        .Add("config", record.configFile)
        .Add("local", std::int64_t(record.localVersion))
        .Add("reachable", std::int64_t(record.reachableVersion))
        .Add("highest", std::int64_t(record.highestVersion))
        .Add("signed", releaseSigned);
    return object;
}

void PrintRecord(std::int32_t result, const UpdateCheckRecord& record, bool releaseSigned) {
    std::cout << "result: " << Hex(result) << "\nlauncher: " << record.launcherFile
              << "\nupdater: " << record.updaterFile << "\npatch: " << record.patchUrl
              << "\nconfig: " << record.configFile << "\nlocal: " << record.localVersion << " ("
              << FormatVersion(record.localVersion) << ")\nreachable: " << record.reachableVersion << " ("
              << FormatVersion(record.reachableVersion) << ")\nhighest: " << record.highestVersion << " ("
              << FormatVersion(record.highestVersion) << ")\nsigned: " << (releaseSigned ? "yes" : "no") << '\n';
}

// The options of check and update; false with the exit code when they are wrong.
bool TakeCheckOptions(Args& args, const char* command, bool& json, std::string& updateUrl, int& exitCode) {
    json = TakeFlag(args, "--json");
    bool missing = false;
    TakeOption(args, "--update-url", updateUrl, missing);
    if (missing || !args.empty()) {
        exitCode = UsageError(std::string("usage: vlds ") + command + " [--update-url URL] [--json]");
        return false;
    }
    return true;
}

// The update flow's view for the tool: keeps each step (the status-line texts, the component
// steps, the patch program started) and the version lines last shown, and reports them when
// the flow has ended, as text lines or as one JSON object. (While the flow runs, what the libraries
// write on the standard output goes to the standard error.) The flow calls it from its
// workers, one after the other.
class PrintingView : public UpdateFlowView {
public:
    explicit PrintingView(bool json) : m_json(json) {}

    void ShowStatus(const std::string& text) override {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_status.push_back(text);
        m_text += "status: " + text + "\n";
    }
    void HideStatus() override {}
    void ClearStatus() override {}
    void ShowProgress(bool) override {}
    void ShowUpgradeButton(bool) override {}
    void ShowFolderError(std::uint32_t) override {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_folderError = true;
    }
    void ShowVersions(const VersionDisplay& display, const LauncherSettings&) override {
        const std::lock_guard<std::mutex> guard(m_lock);
        const std::array<std::string, 3> lines = VersionLineTexts(display);
        m_lines.assign(lines.begin(), lines.begin() + VersionLinesInUse(display));
    }
    void ResumeBlinking() override {}
    void RefreshDlcButton() override {}
    void ComponentStep(const char* component, bool ok, const std::string& path) override {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_steps.push_back(JsonObject().Add("component", component).Add("ok", ok).Add("path", path).Text());
        m_allStepsOk = m_allStepsOk && ok;
        m_text += std::string("step ") + component + ": " + (ok ? "ok " + path : std::string("failed")) + "\n";
    }
    void HandoffStarted(const std::vector<std::string>& command) override {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_handoff = command;
        m_text += "handoff:";
        for (const std::string& word : command) m_text += " " + word;
        m_text += "\n";
    }
    void CheckFinished(std::int32_t result, const UpdateCheckRecord& record) override {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_result = result;
        m_record = record;
    }

    // After the flow: the report, and whether everything it did succeeded. reason: why the
    // engine's last operation that failed did so; releaseSigned: whether it demanded signed
    // releases.
    bool Finish(const std::string& reason, bool releaseSigned) {
        const std::lock_guard<std::mutex> guard(m_lock);
        const bool failed = m_folderError || m_result == kCheckFailed || !m_allStepsOk;
        const std::string error = !failed           ? ""
                                  : !reason.empty() ? reason
                                  : m_folderError   ? "the updates folder cannot be used"
                                  : m_result == kCheckFailed ? "the version check failed"
                                                             : "a component could not be replaced";
        if (m_json) {
            JsonObject object = RecordJson(m_result, m_record, releaseSigned);
            object.AddRaw("steps", JsonArray(m_steps))
                .AddRaw("status", JsonStrings(m_status))
                .AddRaw("handoff", m_handoff ? JsonStrings(*m_handoff) : "null")
                .AddRaw("lines", JsonStrings(m_lines));
            if (!error.empty()) object.Add("error", error);
            PrintJson(object.Text());
        } else {
            std::cout << m_text;
            for (const std::string& line : m_lines) std::cout << "line: " << line << '\n';
            if (!m_folderError) PrintRecord(m_result, m_record, releaseSigned);
        }
        if (!error.empty()) Message(error);
        return error.empty();
    }

private:
    const bool m_json;
    std::mutex m_lock;
    std::string m_text;  // the steps as text lines
    std::vector<std::string> m_status;
    std::vector<std::string> m_steps;
    std::vector<std::string> m_lines;
    std::optional<std::vector<std::string>> m_handoff;
    std::int32_t m_result = kCheckFailed;
    UpdateCheckRecord m_record;
    bool m_folderError = false;
    bool m_allStepsOk = true;
};

}  // namespace

int CmdCheck(Args args) {
    bool json = false;
    std::string updateUrl;
    int exitCode = kExitOk;
    if (!TakeCheckOptions(args, "check", json, updateUrl, exitCode)) return exitCode;
    LauncherSettings settings;
    settings.InitBaseFolder();
    settings.LoadLauncherConfig();
    CPatchUpdate engine;
    engine.SetReleaseKeys(kToolReleaseKeys);
    if (engine.PrepareUpdatesFolder() != 0 || engine.PrepareTempFolder() != 0) {
        Message(engine.m_failure);
        return kExitFailed;
    }
    UpdateCheckRecord record;
    record.updateUrl = updateUrl.empty() ? settings.updateUrl : updateUrl;
    record.localVersion = ReadLocalVersion();
    std::int32_t result;
    {
        const StdoutToStderr libraryMessages;
        result = engine.CheckUpdate(&record);
    }
    DeleteFolderTree(engine.m_tempFolder);
    if (result == kCheckFailed) Message(engine.m_failure);
    if (json) {
        JsonObject object = RecordJson(result, record, engine.Signed());
        if (result == kCheckFailed) object.Add("error", engine.m_failure);
        PrintJson(object.Text());
    } else {
        PrintRecord(result, record, engine.Signed());
    }
    return result == kCheckFailed ? kExitFailed : kExitOk;
}

int CmdUpdate(Args args) {
    bool json = false;
    std::string updateUrl;
    int exitCode = kExitOk;
    if (!TakeCheckOptions(args, "update", json, updateUrl, exitCode)) return exitCode;
    LauncherSettings settings;
    settings.InitBaseFolder();
    settings.LoadLauncherConfig();

    // The launcher's own flow, from the check to the end of a patch program it started.
    PrintingView view(json);
    std::string reason;
    bool releaseSigned = false;
    {
        const StdoutToStderr libraryMessages;
        UpdateFlow flow(view, settings, true, ReadLocalVersion());
        flow.Engine().SetReleaseKeys(kToolReleaseKeys);
        releaseSigned = flow.Engine().Signed();
        if (!updateUrl.empty()) flow.PinUpdateAddress(updateUrl);
        flow.Start();
        flow.Join();
        // As when the launcher window ends: the temp folder goes, the patch program is done with it.
        reason = flow.Engine().m_failure;
        const std::string& tempFolder = flow.Engine().m_tempFolder;
        if (tempFolder.find("TEMP") != std::string::npos) DeleteFolderTree(tempFolder);
    }
    return view.Finish(reason, releaseSigned) ? kExitOk : kExitFailed;
}

}  // namespace vlds
