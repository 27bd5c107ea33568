// The launcher's version check and self-update flow, without a window.
//
// At every start the flow asks the update server what is current, replaces the launcher's own
// components (update.exe, launch.ini; a new launcher.exe goes to the patch program), works out
// what the version lines show, and waits for the patch program to end, after which it reads
// the installed version again. It runs on worker threads of its own and tells a view each step
// a player sees: the window shows them, `vlds update` prints them. The view's calls come from
// the workers, in the order a player sees the steps; a view that must touch a window posts them
// to the window's thread.
//
// Stopping is prompt and final: Stop ends every transfer, decompression and digest within a
// fraction of a second, no patch program is started after it, and it returns when every
// worker has ended, so the view hears nothing after that. A view's blocking call
// (ShowFolderError) must return by itself when the view is ending.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/LauncherConfig.h"
#include "patch/PatchUpdate.h"
#include "platform/Process.h"

// What the version lines show.
enum class VersionState { canUpgrade = 0, noNetwork = 1, newest = 2, checkFailed = 3 };

// The outcome the version lines and the title show.
struct VersionDisplay {
    VersionState state = VersionState::canUpgrade;
    std::uint32_t local = 0;
    std::uint32_t reachable = 0;
    std::uint32_t highest = 0;
};

// The state a display shows: no network stays no network; otherwise newest when the local
// version is the reachable one, a failed check when the reachable version is above 99.0.0 (as
// a failed check leaves it), else an upgrade.
VersionState ClassifyVersions(VersionState previous, std::uint32_t local, std::uint32_t reachable);
// The texts of the version lines in the player's language; the third is empty unless an
// upgrade is offered.
std::array<std::string, 3> VersionLineTexts(const VersionDisplay& display);
// How many version lines a display uses: three with an upgrade, else two.
int VersionLinesInUse(const VersionDisplay& display);
// The first version line alone, as the folder error leaves it.
std::string CurrentVersionLine(std::uint32_t local);

// Where the flow shows what it does. Every call comes from a worker of the flow.
class UpdateFlowView {
public:
    virtual ~UpdateFlowView() = default;

    // The status line shows text / is hidden / keeps showing but without text.
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void HideStatus() = 0;
    virtual void ClearStatus() = 0;
    // The progress bar, which follows the engine's progress while it is shown.
    virtual void ShowProgress(bool shown) = 0;
    virtual void ShowUpgradeButton(bool shown) = 0;
    // The folder error box; returns when the player has closed it (or the view ends). Only the
    // first version line and the title then show the local version.
    virtual void ShowFolderError(std::uint32_t local) = 0;
    // The version lines, the title and the caption for a display; settings are those just read
    // again from the game folder, for the commands of the view.
    virtual void ShowVersions(const VersionDisplay& display, const LauncherSettings& settings) = 0;
    // The patch program has ended and the installed version did not change: the upgrade button
    // blinks again if it is shown.
    virtual void ResumeBlinking() = 0;
    // Whether the DLC tool exists may have changed (the patch program ended).
    virtual void RefreshDlcButton() = 0;

    // Not shown by the window; for tools and tests.
    // A component the check named was fetched and verified (ok) or not; path is where it now is.
    virtual void ComponentStep(const char* component, bool ok, const std::string& path) {
        (void)component, (void)ok, (void)path;
    }
    // The patch program was started with this command.
    virtual void HandoffStarted(const std::vector<std::string>& command) { (void)command; }
    // The start's check and its component steps are over: the result word and the record, whose
    // component fields now hold the paths of the verified files.
    virtual void CheckFinished(std::int32_t result, const UpdateCheckRecord& record) { (void)result, (void)record; }
};

class UpdateFlow {
public:
    // settings: the launcher's settings as the window read them (base folder included);
    // networkAvailable: whether the machine had a network when the window was laid out;
    // local: the installed version.
    UpdateFlow(UpdateFlowView& view, const LauncherSettings& settings, bool networkAvailable, std::uint32_t local);
    ~UpdateFlow();
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    // Starts the check and self-update of a launcher start on a worker (CheckVersionThread);
    // it ends by waiting for the patch program (WaitUpdaterThread).
    void Start();
    // Classifies the versions, reads the settings again and shows the display (the window
    // without a network does so at once, on its own thread).
    void ShowVersionState();
    // What the upgrade command does with the patch address of the last check.
    enum class Upgrade { started, running, notStarted };
    // Starts the patch program with the patch address and waits for it on a worker (started);
    // when a patch program runs already, starts nothing (running: the caller notifies it); when
    // there is no usable address, the flow has stopped or the program cannot be started,
    // notStarted.
    Upgrade StartUpgrade();
    // An update address every check uses instead of the settings' (the tool's --update-url).
    void PinUpdateAddress(const std::string& url);
    // Waits until every worker has ended (for a caller that runs the flow to its end).
    void Join();
    // Stops everything and waits for the workers.
    void Stop();

    // The engine, for its progress and its temp folder. Its operations are the flow's.
    CPatchUpdate& Engine() { return m_engine; }

private:
    // The patch address of the upgrade command, as the last check delivered it.
    std::string PatchAddress() const;
    void CheckVersionThread();
    void WaitUpdaterThread(platform::ProcessHandle patchProgram);
    // Starts a worker unless the flow has stopped.
    void StartWorker(std::function<void()> body);
    // The check with the current settings and local version, under the engine's lock; keeps
    // the versions it learns (and the patch address when it offers an upgrade).
    std::int32_t RunCheck(UpdateCheckRecord& record);
    // One component step: status line, the engine's routine, the move into the game folder.
    bool RunComponentStep(const char* statusText, const char* component,
                       bool (CPatchUpdate::*routine)(std::string*), std::string& field, bool moveIntoPlace,
                       bool program);
    // Starts the patch program with one switch, unless the flow has stopped.
    platform::ProcessHandle StartPatchProgram(const char* switchText, const std::string& argument);
    bool Stopping() const { return m_stopping; }
    // Sleeps, or less when the flow stops meanwhile (false).
    bool SleepUnlessStopping(std::chrono::milliseconds time);

    UpdateFlowView& m_view;
    const bool m_networkAvailable;
    const std::string m_baseFolder;
    CPatchUpdate m_engine;
    std::mutex m_engineLock;  // one engine operation at a time

    mutable std::mutex m_stateLock;  // the versions, the patch address and the settings
    VersionDisplay m_versions;
    std::string m_patchUrl;
    LauncherSettings m_settings;
    std::string m_pinnedUpdateUrl;

    std::mutex m_threadLock;  // the workers, and the decision to start a program or a worker
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stopping{false};
};
