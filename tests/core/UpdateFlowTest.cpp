// The update flow without a window: a stop is prompt and final. (Its roads against a published
// tree are in tests/patch/test_update.py, through vlds update, and in the window's end-to-end
// tests.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "download/ScriptedServer.h"
#include "launcher/UpdateFlow.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using vlds_test::TempFolder;

// Keeps what the flow shows, as lines.
class RecordingView : public UpdateFlowView {
public:
    void ShowStatus(const std::string& text) override { Add("status " + text); }
    void HideStatus() override { Add("hide status"); }
    void ClearStatus() override { Add("clear status"); }
    void ShowProgress(bool shown) override { Add(shown ? "progress" : "no progress"); }
    void ShowUpgradeButton(bool shown) override { Add(shown ? "upgrade" : "no upgrade"); }
    void ShowFolderError(std::uint32_t) override { Add("folder error"); }
    void ShowVersions(const VersionDisplay& display, const LauncherSettings&) override {
        Add("versions " + VersionLineTexts(display)[1]);
    }
    void ResumeBlinking() override { Add("blink"); }
    void RefreshDlcButton() override { Add("dlc"); }
    void HandoffStarted(const std::vector<std::string>&) override { Add("handoff"); }

    std::vector<std::string> Events() const {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    bool WaitFor(const std::string& event) const {
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
            for (const std::string& seen : Events())
                if (seen == event) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    void Add(std::string event) {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(std::move(event));
    }
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
};

// A game folder of its own, in a folder of its own (the updates folder goes beside it).
class FlowTest : public testing::Test {
protected:
    FlowTest() {
        std::filesystem::create_directories(m_root / "game");
        std::filesystem::create_directories(m_root / "run");
        ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        m_game = std::make_unique<vlds_test::CurrentFolder>(m_root / "game");
        m_settings.InitBaseFolder();
        m_settings.LoadLauncherConfig();
    }
    ~FlowTest() override { ::unsetenv("XDG_RUNTIME_DIR"); }
    TempFolder m_root;
    std::unique_ptr<vlds_test::CurrentFolder> m_game;
    LauncherSettings m_settings;
};

TEST_F(FlowTest, StopEndsAStalledCheckPromptlyAndForGood) {
    // A server that takes the connection and never answers: the check waits for a header.
    const vlds_test::SilentListener silent;
    RecordingView view;
    UpdateFlow flow(view, m_settings, true, 10000);
    flow.PinUpdateAddress(silent.url("/update/"));
    flow.Start();
    ASSERT_TRUE(view.WaitFor("status Checking version information..."));
    std::this_thread::sleep_for(200ms);  // the request is out, its answer awaited

    const auto start = std::chrono::steady_clock::now();
    flow.Stop();
    // Every wait notices a stop within 50 ms; the receive time-out it ends is 10 s. The bound
    // leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    const std::vector<std::string> events = view.Events();
    // Stopped for good: nothing more happens, and no new worker starts.
    flow.Start();
    EXPECT_EQ(flow.StartUpgrade(), UpdateFlow::Upgrade::notStarted);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(view.Events(), events);
}

TEST_F(FlowTest, StoppedEngineSendsNoMoreRequests) {
    vlds_test::ScriptedServer server({vlds_test::ScriptedServer::Response("x")});
    CPatchUpdate engine;
    ASSERT_EQ(engine.PrepareUpdatesFolder(), 0);
    ASSERT_EQ(engine.PrepareTempFolder(), 0);
    engine.Stop();
    // Each transfer clears the download client's own stop flag; the engine's stop stays.
    UpdateCheckRecord record;
    record.updateUrl = server.url("/update/");
    EXPECT_EQ(engine.CheckUpdate(&record), kCheckFailed);
    std::string field = server.url("/update.exe.gz");
    EXPECT_FALSE(engine.UpdateUpdater(&field));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
