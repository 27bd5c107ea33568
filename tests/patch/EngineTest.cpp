/*
 * Drives CPatchUpdate through its members directly. It checks the progress percentage computed
 * from the received bytes and the component length, and the download data callback that counts
 * chunk sizes only in component mode. It also checks the updates and temp folders derived from the
 * current folder, and a component update attempted by a freshly prepared engine. The tests set
 * m_mode and the counters by hand instead of going through a download.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "patch/PatchUpdate.h"
#include "platform/Files.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::ReadFile;
using vlds_test::TempFolder;
using vlds_test::WriteFile;

TEST(Engine, Progress) {
    CPatchUpdate engine;
    struct Case {
        std::int32_t mode;
        std::uint32_t received, length;
        std::int32_t percent;
    } const cases[] = {
        {0, 512, 1024, 0},  {5, 0, 1024, 0},     {5, 512, 1024, 50}, {5, 1024, 1024, 100},
        {5, 1, 3, 33},      {5, 2048, 1024, 199}, {5, 10, 0, 0},      {5, 4294967295u, 1, 2147483647},
    };
    // In mode 5 progress is received * 100 / length, truncated: 1 of 3 gives 33, 2048 of 1024
    // gives 199, a zero length gives 0, and 4294967295 over 1 is capped at the int32 maximum; mode
    // 0 gives 0.
    for (const auto& c : cases) {
        engine.m_mode = c.mode;
        engine.m_received = c.received;
        engine.m_componentLength = c.length;
        EXPECT_EQ(engine.GetProgress(), c.percent) << c.mode << " " << c.received << "/" << c.length;
    }
}

TEST(Engine, DataCallbackCountsOnlyComponentDownloads) {
    CPatchUpdate engine;
    std::int32_t chunk = 700;
    // Outside component mode the callback returns its argument and sets the chunk to 0, so nothing
    // is counted.
    EXPECT_EQ(engine.m_download->m_callback->Invoke(&chunk), &chunk);
    EXPECT_EQ(chunk, 0);
    EXPECT_EQ(engine.m_received, 0u);
    engine.m_mode = CPatchUpdate::kModeComponent;
    chunk = 700;
    engine.m_download->m_callback->Invoke(&chunk);
    chunk = 300;
    engine.m_download->m_callback->Invoke(&chunk);
    EXPECT_EQ(engine.m_received, 1000u);
    // Reset clears the byte count and the mode together.
    engine.Reset();
    EXPECT_EQ(engine.m_received, 0u);
    EXPECT_EQ(engine.m_mode, 0);
}

TEST(Engine, FoldersBesideTheGameFolder) {
    TempFolder root;
    std::filesystem::create_directories(root / "games/valdor");
    {
        // CurrentFolder changes the working folder for this scope; the engine takes its program
        // folder from it when constructed, and the updates folder is made as that folder's
        // sibling.
        const vlds_test::CurrentFolder game(root / "games/valdor");
        CPatchUpdate engine;
        EXPECT_EQ(engine.m_programFolder, root / "games/valdor/");
        EXPECT_EQ(engine.PrepareUpdatesFolder(), 0);
        EXPECT_EQ(engine.m_updatesFolder, root / "games/updates/");
        EXPECT_EQ(engine.PrepareTempFolder(), 0);
        EXPECT_EQ(engine.m_tempFolder, root / "games/updates/TEMP/");
        EXPECT_TRUE(platform::IsDirectory(engine.m_tempFolder));
        // The temp folder's name is listed in .hidden inside the updates folder, and preparing a
        // second time must not add another line.
        EXPECT_EQ(ReadFile(root / "games/updates/.hidden"), "TEMP\n");
        EXPECT_EQ(engine.PrepareTempFolder(), 0);  // again: nothing changes, listed once
        EXPECT_EQ(ReadFile(root / "games/updates/.hidden"), "TEMP\n");

        // A temp folder that cannot be made fails although the updates folder is there.
        std::filesystem::remove_all(root / "games/updates/TEMP");
        // A regular file standing at the temp folder's path makes preparation return 1 even though
        // the updates folder exists.
        WriteFile(root / "games/updates/TEMP", "a file in the way");
        EXPECT_EQ(engine.PrepareTempFolder(), 1);
    }
    // An updates folder that cannot be made: nobody creates files in /proc.
    const vlds_test::CurrentFolder proc("/proc/self");
    CPatchUpdate engine;
    // With /proc/self as the working folder, the sibling updates folder cannot be created, so
    // preparation returns 1.
    EXPECT_EQ(engine.PrepareUpdatesFolder(), 1);
}

TEST(Engine, ComponentRoutineWithoutAddressFailsAndIdles) {
    TempFolder root;
    std::filesystem::create_directories(root / "game");
    const vlds_test::CurrentFolder game(root / "game");
    CPatchUpdate engine;
    engine.PrepareUpdatesFolder();
    engine.PrepareTempFolder();
    std::string field;
    // The freshly prepared engine's UpdateUpdater returns false, leaves the field empty, the mode
    // and status at 0 and no component file open.
    EXPECT_FALSE(engine.UpdateUpdater(&field));
    EXPECT_EQ(field, "");
    EXPECT_EQ(engine.m_mode, 0);
    EXPECT_EQ(engine.m_statusCode, 0u);
    EXPECT_FALSE(engine.m_componentFile.IsOpen());
    EXPECT_FALSE(engine.UpdateLaunchIni(nullptr));
}

}  // namespace
