// update.exe, the patch program, started by the launcher in the game folder (its current
// folder) with one switch and its argument:
//
//   update.exe /v ADDRESS   patch the game to the version whose folder is at ADDRESS
//   update.exe /l PATH      put the verified new launcher.exe at PATH in place
//   update.exe /t PATH      once the launcher at PATH has ended, make it launcher.exe, start it
//
// It holds the named mutex "VLDS-UPDATE.EXE" while it runs (a second one ends at once) and
// first completes an apply journal an earlier run left. "/v" shows a small window, or, with
// --headless or without a display, prints its progress on the standard error. Exit status 0
// when the work is done, 1 when it failed or was cancelled, 2 for a wrong command line.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "launcher/PatchHandoff.h"
#include "platform/Files.h"
#include "platform/NamedMutex.h"
#include "updater/LauncherSwap.h"
#include "updater/Patcher.h"
#include "updater/UpdaterTexts.h"
#ifdef VLDS_UPDATER_WINDOW
#include "updater/UpdaterWindow.h"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kLauncherWaitSeconds = 30;

PatchProgress g_progress;

void OnStopSignal(int) { g_progress.cancel = true; }

void Say(const std::string& text) { std::fprintf(stderr, "update.exe: %s\n", text.c_str()); }

int Failed(const PatchError& error) {
    Say(FailureText(error.kind) + (error.detail.empty() ? "" : " " + error.detail));
    return kExitFailed;
}

// The patch with its progress on the standard error: a line at every step and every second.
int PatchHeadless(const std::string& gameFolder, const std::string& address) {
    PatchError error;
    std::atomic<bool> finished{false};
    bool ok = false;
    std::thread worker([&] {
        ok = PatchGameFolder(gameFolder, address, g_progress, error);
        finished = true;
    });
    CRateMeter meter;
    PatchStep shown = PatchStep::done;
    auto next = std::chrono::steady_clock::now();
    for (bool last = false; !last;) {
        last = finished;
        const auto now = std::chrono::steady_clock::now();
        meter.Add(now, g_progress.counters.fetched);
        const PatchStep step = g_progress.step;
        if (!last && (step != shown || now >= next)) {
            std::string line = StepText(g_progress) + " (" + std::to_string(StepPercent(g_progress)) + "%)";
            if (step == PatchStep::fetch) {
                const std::string speed = SpeedText(meter.Rate(), g_progress.counters.total - g_progress.counters.done);
                if (!speed.empty()) line += ", " + speed;
            }
            Say(line);
            shown = step;
            next = now + std::chrono::seconds(1);
        }
        if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    worker.join();
    if (!ok) return Failed(error);
    Say(FetchedText(g_progress.counters));
    Say(DoneText(g_progress.version));
    return kExitOk;
}

int Usage(const char* why) {
    std::fprintf(stderr, "update.exe: %s\nusage: update.exe [--headless] /v ADDRESS | /l PATH | /t PATH\n", why);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool headless = false;
    std::erase_if(args, [&](const std::string& a) { return a == "--headless" ? (headless = true) : false; });
    if (args.size() != 2) return Usage("one switch and its argument are needed");
    const std::string& which = args[0];
    std::string argument = args[1];
    if (which != kSwitchVersion && which != kSwitchLauncher && which != kSwitchRename) return Usage("unknown switch");
    if (argument.empty()) return Usage("the switch's argument is empty");

    const platform::NamedMutex running(kUpdaterMutexName);
    if (!running.Held()) {
        Say("another patch program is running");
        return kExitFailed;
    }
    const std::string gameFolder = platform::GetCurrentFolder();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    if (which == kSwitchVersion) {
        if (argument.back() != '/') argument += '/';
#ifdef VLDS_UPDATER_WINDOW
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (!headless && ((display && *display) || (wayland && *wayland)))
            return PatchInWindow(argc, argv, gameFolder, argument, g_progress) ? kExitOk : kExitFailed;
#endif
        return PatchHeadless(gameFolder, argument);
    }

    // The launcher hand-overs: an interrupted patch is completed first, and does not stop them.
    CPatcher patcher(g_progress);
    PatchError error;
    if (!patcher.Open(gameFolder, error) || !patcher.CompletePending(error)) Failed(error);
    GameFolder game;
    error = PatchError();
    if (!game.Open(gameFolder)) error.Fail(PatchFailure::local, "cannot open the game folder " + gameFolder);
    else if (which == kSwitchLauncher) PlaceNewLauncher(game, argument, error);
    else RenameLauncher(game, argument, kLauncherWaitSeconds, error);
    return error.kind == PatchFailure::none ? kExitOk : Failed(error);
}
