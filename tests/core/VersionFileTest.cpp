/*
 * Checks how the local version is read from version.xml in the current folder and shown as text.
 * ReadLocalVersion takes major, minor and build, each modulo 100, and packs them as major*10000 +
 * minor*100 + build. It reads 0 when the file is missing, locked or not XML, and it writes a 1.0.0
 * file only when none exists. FormatVersion splits the number back into its parts and shows a
 * major of 0 as 1.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/VersionFile.h"
#include "platform/Files.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::ReadFile;
using vlds_test::TempFolder;
using vlds_test::WriteFile;

TEST(VersionFile, MissingFileIsCreatedAndReadsZeroFirst) {
    TempFolder folder(true);
    // The first read writes the default file but still returns 0; only the second read finds
    // 1.0.0, which packs to 10000.
    EXPECT_EQ(ReadLocalVersion(), 0u);
    const std::string written = ReadFile("version.xml");
    EXPECT_EQ(written,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><major>1</major><minor>0</minor>"
              "<build_number>0</build_number></version>");
    EXPECT_EQ(ReadLocalVersion(), 10000u);
    EXPECT_EQ(FormatVersion(0), "1.0.0");
    EXPECT_EQ(FormatVersion(10000), "1.0.0");
}

TEST(VersionFile, ReadsComponents) {
    struct Case {
        const char* what;
        const char* xml;
        std::uint32_t version;
        const char* text;
    } const cases[] = {
        {"no declaration", "<version><major>2</major><minor>15</minor><build_number>7</build_number></version>",
         21507, "2.15.7"},
        {"any order, any depth",
         "<version><build_number>3</build_number><x><minor>2</minor></x><major>1</major></version>", 10203, "1.2.3"},
        {"components above 99 wrap", "<version><major>250</major><minor>100</minor><build_number>105</build_number></version>",
         500005, "50.0.5"},
        {"major 0", "<version><major>0</major><minor>4</minor><build_number>9</build_number></version>", 409, "1.4.9"},
        {"digits then letters, sign, blanks", "<version><major> +3x</major><minor>7b</minor><build_number>q</build_number></version>",
         30700, "3.7.0"},
        {"negative wraps as unsigned", "<version><major>-1</major><minor>0</minor><build_number>0</build_number></version>",
         950000, "95.0.0"},
        {"element without text", "<version><major></major><minor>1</minor><build_number/></version>", 100, "1.1.0"},
        {"not XML", "version 9.9.9", 0, "1.0.0"},
        {"broken off, earlier values kept", "<version><major>4</major><minor>5</minor><build_number>/version", 40500,
         "4.5.0"},
        {"empty file", "", 0, "1.0.0"},
    };
    // Each case writes its own file in a fresh folder. For example, major 250, minor 100 and build
    // 105 become 50, 0 and 5, giving 50*10000 + 0 + 5 = 500005. A -1 read as unsigned is
    // 4294967295, whose last two digits give 95.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder(true);
        WriteFile("version.xml", c.xml);
        testing::internal::CaptureStdout();  // the parser's messages
        const std::uint32_t version = ReadLocalVersion();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(FormatVersion(version), c.text);
        EXPECT_EQ(ReadFile("version.xml"), c.xml) << "the file is only read";
    }
}

TEST(VersionFile, FormatVersion) {
    EXPECT_EQ(FormatVersion(10203), "1.2.3");
    EXPECT_EQ(FormatVersion(990000), "99.0.0");
    // FormatVersion takes no modulo on the major part, so 4294967295 splits as 429496, and the
    // remaining 7295 splits into 72 and 95.
    EXPECT_EQ(FormatVersion(4294967295u), "429496.72.95");
}

TEST(VersionFile, FileHeldByAnotherOpenerReadsZeroAndStaysUntouched) {
    TempFolder folder(true);
    const std::string xml = "<version><major>3</major><minor>0</minor><build_number>0</build_number></version>";
    WriteFile("version.xml", xml);
    platform::File holder;
    ASSERT_TRUE(holder.Open("version.xml", platform::File::modeReadWrite | platform::File::shareExclusive));
    // An exclusive hold by another opener makes the read give 0 without rewriting the file; once
    // released, the same file reads 3.0.0 as 30000.
    EXPECT_EQ(ReadLocalVersion(), 0u);
    holder.Close();
    EXPECT_EQ(ReadLocalVersion(), 30000u);
    EXPECT_EQ(ReadFile("version.xml"), xml);
}

TEST(VersionFile, UnwritableFolderWritesNothing) {
    // Nobody, root included, can create files in /proc.
    const vlds_test::CurrentFolder proc("/proc");
    EXPECT_EQ(ReadLocalVersion(), 0u);
    EXPECT_FALSE(platform::PathExists("version.xml"));
}

}  // namespace
