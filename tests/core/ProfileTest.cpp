// The profile reader's semantics, one table row per rule of its header.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::TempFolder;
using vlds_test::WriteFile;

// The same file with every LF written as the given line end: LF, CR LF and a lone CR must
// read alike.
struct LineEnd {
    const char* name;
    const char* text;
};
// Every case below runs once for each line end in this table.
const LineEnd kLineEnds[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}};

// Rewrites each LF as the given ending, so 'a\nb' with CR LF becomes 'a\r\nb'. Other bytes,
// including any CR already in the text, pass through unchanged.
std::string WithLineEnds(const std::string& text, const LineEnd& lineEnd) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += lineEnd.text;
        else out += c;
    }
    return out;
}

// One lookup: the file text, the section and key to ask for, the buffer size passed to
// GetProfileString and the string expected back.
struct ValueCase {
    const char* what;
    std::string ini;
    const char* section;
    const char* key;
    std::uint32_t size;
    const char* expected;
};

TEST(Profile, ValueLookup) {
    // The CR LF case keeps its own CRs under every line end, so CR CR and CR CR LF endings must
    // read alike too. The NUL case builds its string with an explicit length of 12 so that the NUL
    // byte reaches the file.
    const ValueCase cases[] = {
        {"plain", "[update]\nurl=http://a/\n", "update", "url", 260, "http://a/"},
        {"section and key ignore case", "[Update]\nURL=x\n", "uPDATE", "Url", 260, "x"},
        {"white space trimmed", "  [ update ]  \n\t url \t=  x y \t\n", "update", "url", 260, "x y"},
        {"CR LF lines", "[s]\r\nk=v\r\n", "s", "k", 260, "v"},
        {"byte order mark skipped", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", 260, "v"},
        {"double quotes dropped", "[s]\nk=\" v \"\n", "s", "k", 260, " v "},
        {"single quotes dropped", "[s]\nk='v'\n", "s", "k", 260, "v"},
        {"unmatched quotes kept", "[s]\nk=\"v'\n", "s", "k", 260, "\"v'"},
        {"value keeps later = signs", "[s]\nk=a=b=c\n", "s", "k", 260, "a=b=c"},
        {"empty value", "[s]\nk=\n", "s", "k", 260, ""},
        {"line without = is a key with empty value", "[s]\nk\n", "s", "k", 260, ""},
        {"comment is no key", "[s]\n;k=v\n", "s", ";k", 260, "dflt"},
        {"inline ; is part of the value", "[s]\nk=v ; note\n", "s", "k", 260, "v ; note"},
        {"first duplicate key wins", "[s]\nk=1\nk=2\n", "s", "k", 260, "1"},
        {"first duplicate section wins", "[s]\nk=1\n[S]\nk=2\nj=3\n", "s", "j", 260, "dflt"},
        {"lines before any section", "k=v\n[s]\n", "s", "k", 260, "dflt"},
        {"missing section", "[s]\nk=v\n", "t", "k", 260, "dflt"},
        {"missing key", "[s]\nk=v\n", "s", "j", 260, "dflt"},
        {"name runs to the first ]", "[a]b]\nk=v\n", "a", "k", 260, "v"},
        {"non-ASCII bytes match exactly", "[版本]\nk=v\n", "版本", "k", 260, "v"},
        {"value cut to the buffer", "[s]\nk=abcdef\n", "s", "k", 4, "abc"},
        {"default cut to the buffer", "[s]\n", "s", "k", 3, "df"},
        {"NUL byte ends its line", std::string("[s]\nk=ab\0cd\n", 12), "s", "k", 260, "ab"},
    };
    for (const auto& c : cases) {
        for (const LineEnd& lineEnd : kLineEnds) {
            SCOPED_TRACE(std::string(c.what) + ", lines ending with " + lineEnd.name);
            TempFolder folder;
            WriteFile(folder / "t.ini", WithLineEnds(c.ini, lineEnd));
            // The buffer gets one byte beyond the size passed, preset to 'X', to catch a write
            // past the end. The count returned leaves out the NUL: size 4 with 'abcdef' gives
            // 'abc' and 3.
            std::vector<char> buffer(c.size + 1, 'X');
            const std::uint32_t n =
                platform::GetProfileString(c.section, c.key, "dflt", buffer.data(), c.size, folder / "t.ini");
            EXPECT_EQ(std::string(buffer.data()), c.expected);
            EXPECT_EQ(n, std::string(c.expected).size());
            EXPECT_EQ(buffer[c.size], 'X') << "wrote past the buffer";
        }
    }
}

// Trailing spaces and tabs are dropped from the default, while leading and inner blanks are kept.
// The cut to the buffer comes after that: 'abcd  ' with size 3 gives 'ab' and 2.
TEST(Profile, DefaultLosesTrailingBlanks) {
    const struct {
        const char* defaultValue;
        std::uint32_t size;
        const char* expected;
    } cases[] = {
        {"0 \t ", 260, "0"},
        {" inner  blanks stay \t", 260, " inner  blanks stay"},
        {" \t ", 260, ""},
        {"ab   ", 3, "ab"},
        {"abcd  ", 3, "ab"},
    };
    TempFolder folder;
    WriteFile(folder / "t.ini", "[s]\nk=v\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultValue);
        // Here the buffer is exactly size bytes, with no guard byte.
        std::vector<char> buffer(c.size, 'X');
        EXPECT_EQ(platform::GetProfileString("s", "missing", c.defaultValue, buffer.data(), c.size, folder / "t.ini"),
                  std::string(c.expected).size());
        EXPECT_EQ(std::string(buffer.data()), c.expected);
    }
}

TEST(Profile, EveryQuerySeesTheFileAsItIsNow) {
    // A file is read once and kept until it changes; each change below must show at once, even
    // one that keeps the size and comes within the same tick of the file system's clock.
    const struct {
        const char* what;
        std::function<void(const std::string&)> change;
        const char* expected;
    } cases[] = {
        {"rewritten in place, same size", [](const std::string& p) { WriteFile(p, "[s]\nk=2\n"); }, "2"},
        {"replaced by a rename",
         [](const std::string& p) {
             WriteFile(p + ".new", "[s]\nk=3\n");
             std::filesystem::rename(p + ".new", p);
         },
         "3"},
        {"grown", [](const std::string& p) { WriteFile(p, "[t]\n[s]\nk=44\n"); }, "44"},
        {"removed", [](const std::string& p) { std::filesystem::remove(p); }, "dflt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        // Each case uses a fresh folder, so a copy kept from an earlier case's file cannot answer
        // for this one.
        const std::string file = folder / "t.ini";
        WriteFile(file, "[s]\nk=1\n");
        char buffer[16];
        // The first query reads the file while it says k=1, so that copy is in place before the
        // change.
        platform::GetProfileString("s", "k", "dflt", buffer, sizeof buffer, file);
        ASSERT_STREQ(buffer, "1");
        c.change(file);
        platform::GetProfileString("s", "k", "dflt", buffer, sizeof buffer, file);
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(Profile, MissingFileGivesDefault) {
    char buffer[16];
    // The count is the length of the default copied, 1 for '0'. A size of 0 gives a result of 0.
    EXPECT_EQ(platform::GetProfileString("s", "k", "0", buffer, sizeof buffer, "/nonexistent/x.ini"), 1u);
    EXPECT_STREQ(buffer, "0");
    EXPECT_EQ(platform::GetProfileString("s", "k", "0", buffer, 0, "/nonexistent/x.ini"), 0u);
    // A folder where the file should be reads like a missing file.
    TempFolder folder;
    EXPECT_EQ(platform::GetProfileString("s", "k", "0", buffer, sizeof buffer, folder.path().string()), 1u);
    EXPECT_STREQ(buffer, "0");
    // A folder has no section names, so the list length is 0.
    EXPECT_EQ(platform::GetProfileSectionNames(buffer, sizeof buffer, folder.path().string()), 0u);
}

struct ListCase {
    const char* what;
    std::string ini;
    const char* section;  // null: the section names
    std::uint32_t size;
    std::string expected;  // the list's bytes, both final NULs included
    // The count returned leaves out the final NUL: 'a\0b\0\0' gives 4.
    std::uint32_t result;
};

TEST(Profile, Lists) {
    const std::string manifest = "[update.url]\nurl=http://x/\n[update]\nurl=u.gz\nmd5=abc\n[launch]\n";
    // When a list does not fit, the last item begun is cut so that its NUL and the final NUL end
    // on the buffer's last byte, giving size minus 2. Size 12 keeps 'url=u.gz', one byte 'm' of
    // 'md5=abc', then two NULs, and returns 10. Section lines are written with blanks around '='
    // removed and comment lines dropped. Sections match case-blind and empty names are skipped.
    const ListCase cases[] = {
        {"names in file order", manifest, nullptr, 1024, std::string("update.url\0update\0launch\0\0", 26), 25},
        {"duplicate section listed once", "[a]\n[b]\n[A]\n", nullptr, 1024, std::string("a\0b\0\0", 5), 4},
        {"empty name skipped", "[a]\n[]\nk=v\n[b]\n", nullptr, 1024, std::string("a\0b\0\0", 5), 4},
        {"no sections", "k=v\n", nullptr, 1024, std::string("\0\0", 2), 0},
        {"names cut to the buffer", manifest, nullptr, 8, std::string("update\0\0", 8), 6},
        {"names filling the buffer to its last byte", "[ab]\n[cd]\n", nullptr, 4, std::string("ab\0\0", 4), 2},
        {"lines filling the buffer to its last byte", "[s]\na=1\nb=2\n", "s", 5, std::string("a=1\0\0", 5), 3},
        {"lines in file order, trimmed", manifest, "update", 1024, std::string("url=u.gz\0md5=abc\0\0", 18), 17},
        {"duplicate keys all listed", "[s]\nk=1\nk = 2\n", "s", 1024, std::string("k=1\0k=2\0\0", 9), 8},
        {"line without = as written, comments dropped", "[s]\n; note\nplain text\n", "s", 1024,
         std::string("plain text\0\0", 12), 11},
        {"quotes kept in lines", "[s]\nk=\"v\"\n", "s", 1024, std::string("k=\"v\"\0\0", 7), 6},
        {"lines of the first duplicate only", "[s]\na=1\n[t]\n[s]\nb=2\n", "s", 1024, std::string("a=1\0\0", 5), 4},
        {"lines cut to the buffer", manifest, "update", 12, std::string("url=u.gz\0m\0\0", 12), 10},
        {"missing section", manifest, "none", 1024, std::string("\0\0", 2), 0},
    };
    for (const auto& c : cases) {
        for (const LineEnd& lineEnd : kLineEnds) {
            SCOPED_TRACE(std::string(c.what) + ", lines ending with " + lineEnd.name);
            TempFolder folder;
            WriteFile(folder / "t.ini", WithLineEnds(c.ini, lineEnd));
            std::vector<char> buffer(c.size + 1, 'X');
            const std::uint32_t n =
                c.section == nullptr ? platform::GetProfileSectionNames(buffer.data(), c.size, folder / "t.ini")
                                     : platform::GetProfileSection(c.section, buffer.data(), c.size, folder / "t.ini");
            EXPECT_EQ(n, c.result);
            // The list holds NULs inside it, so exactly the expected number of bytes is compared
            // rather than reading buffer.data() as a C string.
            EXPECT_EQ(std::string(buffer.data(), c.expected.size()), c.expected);
            EXPECT_EQ(buffer[c.size], 'X') << "wrote past the buffer";
        }
    }
}

}  // namespace
