/*
 * Checks CIniReader and GetIniValue against small INI files written into a temporary folder. A
 * reader is pointed at a file with SetFileName. GetAllSections, GetSectionNames or GetSection then
 * return what it parsed, while GetIniValue looks up one value by file, section and key in a single
 * call. The tests pin section and entry order, repeated keys, lines without '=', the cut lengths
 * for long names and values, and the text "0" returned for a missing file, section or key.
 */
#include <gtest/gtest.h>

#include "patch/IniReader.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::TempFolder;
using vlds_test::WriteFile;

// Sections come back in file order, and entries keep duplicates: 'url' appears twice. A line
// splits only at its first '=', so 'url=again=twice' gives key 'url' and value 'again=twice'. A
// line with no '=' becomes an entry with an empty key.
TEST(IniReader, AllSectionsInFileOrder) {
    TempFolder folder;
    WriteFile(folder / "update.ini",
              "[update.url]\nurl=http://dl/patch/\n"
              "[update]\nurl=update.exe.gz\nmd5=0123\nurl=again=twice\n"
              "[launch]\nmd5=abcd\njust a line\n");
    CIniReader reader;
    ASSERT_TRUE(reader.SetFileName(folder / "update.ini"));
    std::vector<IniSection> sections;
    ASSERT_EQ(reader.GetAllSections(sections), 3);
    EXPECT_EQ(sections[0].name, "update.url");
    EXPECT_EQ(sections[1].name, "update");
    EXPECT_EQ(sections[2].name, "launch");
    const std::vector<IniEntry> update = {{"url", "update.exe.gz"}, {"md5", "0123"}, {"url", "again=twice"}};
    EXPECT_EQ(sections[1].entries, update);
    const std::vector<IniEntry> launch = {{"md5", "abcd"}, {"", "just a line"}};
    EXPECT_EQ(sections[2].entries, launch);
}

TEST(IniReader, MissingFileAndFolder) {
    TempFolder folder;
    CIniReader reader;
    EXPECT_FALSE(reader.SetFileName(folder / "none.ini"));
    // The vector starts non-empty to show that GetAllSections clears its output and returns 0 even
    // when no file could be set.
    std::vector<IniSection> sections{{"stale", {}}};
    EXPECT_EQ(reader.GetAllSections(sections), 0);
    EXPECT_TRUE(sections.empty());
    EXPECT_FALSE(reader.SetFileName(folder.path().string()));
    EXPECT_EQ(GetIniValue(folder / "none.ini", "update", "url"), "0");
}

TEST(IniReader, LongItemsAreCutTo259Bytes) {
    TempFolder folder;
    const std::string longName(400, 'n');
    const std::string longValue(600, 'v');
    WriteFile(folder / "t.ini", "[" + longName + "]\nkey=" + longValue + "\n");
    CIniReader reader;
    reader.SetFileName(folder / "t.ini");
    std::vector<std::string> names;
    ASSERT_EQ(reader.GetSectionNames(names), 1);
    EXPECT_EQ(names[0], longName.substr(0, 259));
    std::vector<IniEntry> entries;
    // The section is still found by its uncut 400-byte name. An entry line is cut as a whole, so
    // 'key=' takes 4 bytes and leaves 255 bytes of value. GetIniValue cuts only the value, to 259
    // bytes.
    ASSERT_EQ(reader.GetSection(longName, entries), 1);
    EXPECT_EQ(entries[0].first, "key");
    EXPECT_EQ(entries[0].second, longValue.substr(0, 255));  // "key=" and 255 bytes of value
    EXPECT_EQ(GetIniValue(folder / "t.ini", longName, "key"), longValue.substr(0, 259));
}

TEST(IniReader, GetIniValue) {
    TempFolder folder;
    WriteFile(folder / "launch.ini", "[exposition]\n0=http://news/default\n42=http://news/42\nempty=\n");
    EXPECT_EQ(GetIniValue(folder / "launch.ini", "exposition", "42"), "http://news/42");
    EXPECT_EQ(GetIniValue(folder / "launch.ini", "exposition", "0"), "http://news/default");
    EXPECT_EQ(GetIniValue(folder / "launch.ini", "exposition", "empty"), "");
    // A missing key gives '0', which is not the same as a present key with an empty value, which
    // gives ''.
    EXPECT_EQ(GetIniValue(folder / "launch.ini", "exposition", "7"), "0");
    EXPECT_EQ(GetIniValue(folder / "launch.ini", "update", "url"), "0");
}

}  // namespace
