#include "launcher/UpdateFlow.h"

#include <chrono>
#include <exception>

#include "launcher/PatchHandoff.h"
#include "launcher/Product.h"
#include "launcher/VersionFile.h"
#include "patch/PatchFiles.h"
#include "platform/NamedMutex.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);  // how often a waiting worker looks up
constexpr int kUpdaterPollMs = 500;  // while a patch program holds its mutex

// Runs one step of a worker: an exception it throws (std::bad_alloc included) makes it a failed
// step with the result given, its reason in *why, so that none ever leaves a worker.
template <class Step, class Result>
Result Guarded(Step step, Result failed, std::string* why = nullptr) {
    try {
        return step();
    } catch (const std::exception& e) {
        if (why != nullptr) *why = std::string("failed with an exception: ") + e.what();
    } catch (...) {
        if (why != nullptr) *why = "failed with an exception";
    }
    return failed;
}

std::string Format(const char* chinese, const char* english, const std::string& value) {
    std::string text = UiText(chinese, english);
    return text.replace(text.find("%s"), 2, value);
}

}  // namespace

VersionState ClassifyVersions(VersionState previous, std::uint32_t local, std::uint32_t reachable) {
    if (previous == VersionState::noNetwork) return previous;
    if (local == reachable) return VersionState::newest;
    // A reachable version of 99.0.1 or more is what a failed check leaves behind.
    if (reachable > 990000) return VersionState::checkFailed;
    return VersionState::canUpgrade;
}

// The English texts are short: each version line has a slot of 118 pixels, its icon included,
// and must fit it with the longest version text, "99.99.99"; a message in the second line, with
// no third line, has the whole line of 218 pixels.
std::string CurrentVersionLine(std::uint32_t local) {
    return Format("当前版本 %s", "Current %s", FormatVersion(local));
}

std::array<std::string, 3> VersionLineTexts(const VersionDisplay& display) {
    std::array<std::string, 3> lines{CurrentVersionLine(display.local)};
    switch (display.state) {
    case VersionState::canUpgrade:
        lines[1] = Format("可升级为 %s", "Next %s", FormatVersion(display.reachable));
        lines[2] = Format("最高版本 %s", "Latest %s", FormatVersion(display.highest));
        break;
    case VersionState::noNetwork:
        lines[1] = UiText("没有可用的网络", "Network is not available");
        break;
    case VersionState::newest:
        lines[1] = UiText("当前已是最高版本", "Currently is the highest version");
        break;
    case VersionState::checkFailed:
        lines[1] = UiText("版本检查失败,请稍后再试。", "Version check failed, try again later.");
        break;
    }
    return lines;
}

int VersionLinesInUse(const VersionDisplay& display) { return display.state == VersionState::canUpgrade ? 3 : 2; }

UpdateFlow::UpdateFlow(UpdateFlowView& view, const LauncherSettings& settings, bool networkAvailable,
                       std::uint32_t local)
    : m_view(view), m_networkAvailable(networkAvailable), m_baseFolder(settings.baseFolder), m_settings(settings) {
    m_versions.local = local;
    if (!networkAvailable) m_versions.state = VersionState::noNetwork;
}

UpdateFlow::~UpdateFlow() { Stop(); }

void UpdateFlow::Start() { StartWorker([this] { CheckVersionThread(); }); }

void UpdateFlow::StartWorker(std::function<void()> body) {
    const std::lock_guard<std::mutex> guard(m_threadLock);
    if (Stopping()) return;
    // What a step does not catch ends the worker, never the process.
    m_threads.emplace_back([body = std::move(body)] {
        Guarded(
            [&] {
                body();
                return true;
            },
            false);
    });
}

void UpdateFlow::Join() {
    for (;;) {
        std::vector<std::thread> threads;
        {
            const std::lock_guard<std::mutex> guard(m_threadLock);
            threads.swap(m_threads);
        }
        if (threads.empty()) return;
        for (std::thread& thread : threads) thread.join();
    }
}

void UpdateFlow::Stop() {
    {
        // Taken with the lock under which programs and workers start: none starts after this.
        const std::lock_guard<std::mutex> guard(m_threadLock);
        m_stopping = true;
    }
    m_engine.Stop();
    Join();
}

bool UpdateFlow::SleepUnlessStopping(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (!Stopping()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kPollInterval));
    }
    return false;
}

void UpdateFlow::PinUpdateAddress(const std::string& url) {
    const std::lock_guard<std::mutex> guard(m_stateLock);
    m_pinnedUpdateUrl = url;
}

std::string UpdateFlow::PatchAddress() const {
    const std::lock_guard<std::mutex> guard(m_stateLock);
    return m_patchUrl;
}

std::int32_t UpdateFlow::RunCheck(UpdateCheckRecord& record) {
    {
        const std::lock_guard<std::mutex> guard(m_stateLock);
        record.updateUrl = m_pinnedUpdateUrl.empty() ? m_settings.updateUrl : m_pinnedUpdateUrl;
        record.localVersion = m_versions.local;
    }
    std::int32_t result;
    {
        const std::lock_guard<std::mutex> guard(m_engineLock);
        result = Guarded([&] { return m_engine.CheckUpdate(&record); }, kCheckFailed, &m_engine.m_failure);
    }
    if (result == kCheckFailed) MarkCheckFailed(record);  // an exception may have ended it anywhere
    const std::lock_guard<std::mutex> guard(m_stateLock);
    m_versions.reachable = record.reachableVersion;
    m_versions.highest = record.highestVersion;
    if (result & kNewerVersion) m_patchUrl = record.patchUrl;
    return result;
}

void UpdateFlow::ShowVersionState() {
    VersionDisplay display;
    LauncherSettings settings;
    {
        const std::lock_guard<std::mutex> guard(m_stateLock);
        m_versions.state = ClassifyVersions(m_versions.state, m_versions.local, m_versions.reachable);
        display = m_versions;
        // A launch.ini put in place by the self-update takes effect here.
        m_settings.LoadLauncherConfig();
        settings = m_settings;
    }
    m_view.ShowVersions(display, settings);
}

platform::ProcessHandle UpdateFlow::StartPatchProgram(const char* switchText, const std::string& argument) {
    const std::lock_guard<std::mutex> guard(m_threadLock);
    if (Stopping()) return {};
    const std::vector<std::string> command = UpdaterCommand(m_baseFolder, switchText, argument);
    platform::ProcessHandle program = StartProgram(command);
    if (program) m_view.HandoffStarted(command);
    return program;
}

UpdateFlow::Upgrade UpdateFlow::StartUpgrade() {
    if (platform::NamedMutexExists(kUpdaterMutexName)) return Upgrade::running;
    const std::string address = PatchAddress();
    if (!IsPatchAddressUsable(address)) return Upgrade::notStarted;
    platform::ProcessHandle program = StartPatchProgram(kSwitchVersion, address);
    if (!program) return Upgrade::notStarted;
    StartWorker([this, program] { WaitUpdaterThread(program); });
    return Upgrade::started;
}

bool UpdateFlow::RunComponentStep(const char* statusText, const char* component,
                                  bool (CPatchUpdate::*routine)(std::string*), std::string& field,
                                  bool moveIntoPlace, bool program) {
    m_view.ShowStatus(statusText);
    // An empty address (the check found this component current) fails at once, unseen.
    const bool named = !field.empty();
    bool ok;
    {
        const std::lock_guard<std::mutex> guard(m_engineLock);
        ok = Guarded([&] { return (m_engine.*routine)(&field); }, false, &m_engine.m_failure);
        if (ok && moveIntoPlace) {
            ok = Guarded([&] { return MoveIntoFolder(field, m_baseFolder, program); }, false, &m_engine.m_failure);
            if (!ok) m_engine.m_failure = std::string(component) + ": cannot be put into " + m_baseFolder;
        }
    }
    if (named) m_view.ComponentStep(component, ok, !ok ? std::string() : moveIntoPlace ? m_baseFolder + component : field);
    return ok;
}

void UpdateFlow::CheckVersionThread() {
    {
        const std::lock_guard<std::mutex> guard(m_stateLock);
        m_versions.reachable = 0;
        m_versions.highest = 0;
    }
    if (!m_networkAvailable) {
        ShowVersionState();
        StartWorker([this] { WaitUpdaterThread({}); });
        return;
    }

    bool foldersFailed;
    {
        const std::lock_guard<std::mutex> guard(m_engineLock);
        m_engine.PrepareUpdatesFolder();
        m_engine.PrepareTempFolder();
        m_view.ShowStatus(UiText("正在检查版本信息。。。", "Checking version information..."));
        foldersFailed = m_engine.PrepareUpdatesFolder() != 0 || m_engine.PrepareTempFolder() != 0;
    }
    if (foldersFailed) {
        std::uint32_t local;
        {
            const std::lock_guard<std::mutex> guard(m_stateLock);
            local = m_versions.local;
        }
        m_view.ShowFolderError(local);
        StartWorker([this] { WaitUpdaterThread({}); });
        return;
    }

    UpdateCheckRecord record;
    const std::int32_t result = RunCheck(record);
    m_view.ShowUpgradeButton(false);
    m_view.ShowProgress(true);

    if (result != kCheckFailed) {
        if ((result & kUpdaterDiffers) && !Stopping()) {
            RunComponentStep(UiText("正在更新update.exe", "Updating update.exe"), "update.exe",
                             &CPatchUpdate::UpdateUpdater, record.updaterFile, true, true);
            m_view.HideStatus();
        }
        if ((result & kLauncherDiffers) && !Stopping()) {
            if (RunComponentStep(UiText("正在更新launcher.exe", "Updating launcher.exe"), "launcher.exe",
                                 &CPatchUpdate::UpdateLauncher, record.launcherFile, false, true)) {
                // The patch program replaces the running launcher; this run's steps end here,
                // launch.ini waits for the next start. The upgrade button keeps the patch
                // address the check delivered.
                const platform::ProcessHandle patchProgram = StartPatchProgram(kSwitchLauncher, record.launcherFile);
                m_view.ShowProgress(false);
                m_view.ClearStatus();
                m_view.ShowUpgradeButton(true);
                ShowVersionState();
                m_view.CheckFinished(result, record);
                StartWorker([this, patchProgram] { WaitUpdaterThread(patchProgram); });
                return;
            }
            m_view.HideStatus();
        }
        if ((result & kLaunchIniDiffers) && !Stopping()) {
            RunComponentStep(UiText("正在更新配置文件", "Updating configuration files"), "launch.ini",
                             &CPatchUpdate::UpdateLaunchIni, record.configFile, true, false);
            m_view.HideStatus();
        }
        if (result & kNewerVersion) m_view.ShowUpgradeButton(true);
    }
    m_view.ShowProgress(false);
    m_view.HideStatus();
    ShowVersionState();
    m_view.CheckFinished(result, record);
    StartWorker([this] { WaitUpdaterThread({}); });
}

void UpdateFlow::WaitUpdaterThread(platform::ProcessHandle patchProgram) {
    // Until the patch program the flow started has ended...
    while (patchProgram && !patchProgram.HasEnded())
        if (!SleepUnlessStopping(kPollInterval)) return;
    // ...and as long as any patch program holds its mutex.
    while (platform::NamedMutexExists(kUpdaterMutexName))
        if (!SleepUnlessStopping(std::chrono::milliseconds(kUpdaterPollMs))) return;
    if (Stopping()) return;

    // A version that cannot be read (0) tells of no new version.
    const std::uint32_t version = Guarded([] { return ReadLocalVersion(); }, 0u);
    bool changed;
    {
        const std::lock_guard<std::mutex> guard(m_stateLock);
        changed = version != 0 && version != m_versions.local;
        if (changed) m_versions.local = version;
    }
    if (!changed) {
        m_view.ResumeBlinking();
    } else {
        UpdateCheckRecord record;
        RunCheck(record);
        ShowVersionState();
    }
    m_view.RefreshDlcButton();
}
