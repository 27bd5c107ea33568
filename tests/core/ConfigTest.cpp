/*
 * Tests how LauncherSettings takes its values from launch.ini and den.dat in a temporary folder.
 * It covers the defaults, which given values are kept or replaced by defaults, how den.dat's
 * operation id picks the news page, what a reload resets, and that a folder other than the working
 * one is not read.
 */
#include <gtest/gtest.h>

#include "launcher/LauncherConfig.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::TempFolder;
using vlds_test::WriteFile;

LauncherSettings Load() {
    // The base folder is set before the config is read; the expectations build the game program's
    // path on it.
    LauncherSettings settings;
    settings.InitBaseFolder();
    settings.LoadLauncherConfig();
    return settings;
}

TEST(Config, DefaultsWithoutFiles) {
    // With TempFolder(true), baseFolder is that folder's path with a trailing "/", as the first
    // check shows.
    TempFolder folder(true);
    const LauncherSettings s = Load();
    const std::string base = folder.path().string() + "/";
    EXPECT_EQ(s.baseFolder, base);
    EXPECT_EQ(s.updateUrl, std::string(VLDS_PATCH_SERVER) + "/update/");
    EXPECT_EQ(s.gameProgram, base + "Valdor.exe");
    EXPECT_EQ(s.configTool, "ValdorConfigTool.exe");
    EXPECT_EQ(s.dlcTool, "ValdorDLCTools.exe");
    EXPECT_EQ(s.operationId, "0");
    EXPECT_EQ(s.newsUrl, std::string(VLDS_LINK_SERVER) + "/link/00000115");
}

TEST(Config, ValuesAndTheirFallbacks) {
    // Each case writes launch.ini, and den.dat unless denDat is null, into a fresh folder, then
    // loads and compares. Urls of three characters, or "0", fall back to the default, while a
    // seven-character one stays. An empty url falls back, but other empty values stay empty.
    struct Case {
        const char* what;
        const char* launchIni;
        const char* denDat;  // null: no den.dat
        const char* updateUrl;
        const char* gameProgram;  // after the base folder
        const char* configTool;
        const char* dlcTool;
        const char* newsUrl;
    } const cases[] = {
        {"every value given",
         "[update]\nurl=http://u/\nstart=bin/game\nconfig=cfg\ndlc=dlc\n[exposition]\n7=http://news/7\n",
         "[JointOperation]\nOperationId=7\n", "http://u/", "bin/game", "cfg", "dlc", "http://news/7"},
        {"url of three characters", "[update]\nurl=abc\n", nullptr, kDefaultUpdateUrl, "Valdor.exe",
         "ValdorConfigTool.exe", "ValdorDLCTools.exe", kDefaultNewsUrl},
        {"url of 0", "[update]\nurl=0\n", nullptr, kDefaultUpdateUrl, "Valdor.exe", "ValdorConfigTool.exe",
         "ValdorDLCTools.exe", kDefaultNewsUrl},
        {"url of 7 characters in any form stays", "[update]\nurl=1234567\n", nullptr, "1234567", "Valdor.exe",
         "ValdorConfigTool.exe", "ValdorDLCTools.exe", kDefaultNewsUrl},
        {"empty values stay empty, but not the url", "[update]\nurl=\nstart=\nconfig=\ndlc=\n", nullptr,
         kDefaultUpdateUrl, "", "", "", kDefaultNewsUrl},
        {"an absolute start path is still put after the base folder", "[update]\nstart=/opt/game\n", nullptr,
         kDefaultUpdateUrl, "/opt/game", "ValdorConfigTool.exe", "ValdorDLCTools.exe", kDefaultNewsUrl},
        {"operation id without a news page", "[exposition]\n0=http://news/0\n", "[JointOperation]\nOperationId=9\n",
         kDefaultUpdateUrl, "Valdor.exe", "ValdorConfigTool.exe", "ValdorDLCTools.exe", kDefaultNewsUrl},
        {"no den.dat looks up key 0", "[exposition]\n0=http://news/0\n", nullptr, kDefaultUpdateUrl, "Valdor.exe",
         "ValdorConfigTool.exe", "ValdorDLCTools.exe", "http://news/0"},
    };
    // An operation id whose key is absent from [exposition] gives the default news page, not key
    // 0's; without den.dat, key 0 is looked up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder(true);
        WriteFile("launch.ini", c.launchIni);
        if (c.denDat) WriteFile("den.dat", c.denDat);
        const LauncherSettings s = Load();
        EXPECT_EQ(s.updateUrl, c.updateUrl);
        // In every case gameProgram is the base folder followed by the start value, even for an
        // absolute one such as /opt/game.
        EXPECT_EQ(s.gameProgram, s.baseFolder + c.gameProgram);
        EXPECT_EQ(s.configTool, c.configTool);
        EXPECT_EQ(s.dlcTool, c.dlcTool);
        EXPECT_EQ(s.newsUrl, c.newsUrl);
    }
}

TEST(Config, ReloadReplacesEveryValueButTheBaseFolder) {
    TempFolder folder(true);
    WriteFile("launch.ini", "[update]\nurl=http://first/\nstart=a\n");
    LauncherSettings s = Load();
    EXPECT_EQ(s.updateUrl, "http://first/");
    // The second file has no url, so the first load's value must give way to the default instead
    // of staying.
    WriteFile("launch.ini", "[update]\nstart=b\n");
    s.LoadLauncherConfig();
    EXPECT_EQ(s.updateUrl, kDefaultUpdateUrl);
    EXPECT_EQ(s.gameProgram, s.baseFolder + "b");
}

TEST(Config, OtherWorkingFolderReadsNothingOfTheGameFolder) {
    // This folder is made without true, so its launch.ini is not the one Load reads; the settings
    // come from the other folder.
    TempFolder game;
    WriteFile(game / "launch.ini", "[update]\nstart=game\n");
    TempFolder elsewhere(true);
    const LauncherSettings s = Load();
    EXPECT_EQ(s.gameProgram, elsewhere.path().string() + "/Valdor.exe");
}

}  // namespace
