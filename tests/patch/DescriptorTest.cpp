/*
 * Tests ParsePatchDescriptor, which reads a patch XML text into a PatchDescriptor, splits the file
 * into blocks that carry one 32-character digest each, and refuses malformed texts. Descriptor
 * builds the XML and Parse feeds it through the fixed-size holder with the parser's stdout
 * silenced. The tests then check the fields and the block snapshot. They also check that a refused
 * parse keeps the values read before the failing field until ResetPatchDescriptor clears them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HttpDownload/PatchDescriptor.h"

namespace {

// Three distinct 32-character digests; kA is also the whole-file digest in every descriptor built
// here.
const std::string kA(32, 'a'), kB(32, 'b'), kC(32, 'c');

std::string Descriptor(const std::string& name, const std::string& length, const std::string& blockSize,
                       const std::string& blocks, bool withThreads = true) {
    // Fields follow a fixed order, and blocks_md5 holds the block digests joined without
    // separators, so three blocks take 96 characters.
    std::string text = "<patch><file_name>" + name + "</file_name><file_md5>" + kA + "</file_md5><file_length>" +
                       length + "</file_length><block_size>" + blockSize + "</block_size>";
    if (withThreads) text += "<thread_num>3</thread_num>";
    return text + "<blocks_md5>" + blocks + "</blocks_md5></patch>";
}

int Parse(const std::string& text, PatchDescriptor& descriptor) {
    PatchDescriptorText holder;
    // Copies at most one byte less than the buffer holds, so a longer text is cut short rather
    // than written past the end.
    std::strncpy(holder.text, text.c_str(), sizeof holder.text - 1);
    testing::internal::CaptureStdout();
    const int result = ParsePatchDescriptor(holder, descriptor);
    // The captured output only keeps the test log quiet; its content is dropped.
    testing::internal::GetCapturedStdout();
    // Whatever the result, the parser must leave no reader attached to the holder.
    EXPECT_EQ(holder.reader, nullptr);
    return result;
}

TEST(Descriptor, FieldsAndBlocks) {
    struct Case {
        const char* what;
        std::string length, blockSize, blocks;
        // Each expected entry is start, inclusive end and digest; for example a length of 10 in
        // blocks of 4 gives 0-3, 4-7 and the short last block 8-9.
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string>> expected;
    } const cases[] = {
        {"remainder block", "10", "4", kA + kB + kC, {{0, 3, kA}, {4, 7, kB}, {8, 9, kC}}},
        {"exact blocks", "8", "4", kA + kB, {{0, 3, kA}, {4, 7, kB}}},
        {"block size 0 counts as 1", "2", "0", kA + kB, {{0, 0, kA}, {1, 1, kB}}},
        {"empty file", "0", "4", "", {}},
        {"extra digests ignored", "3", "4", kA + kB, {{0, 2, kA}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PatchDescriptor d;
        ASSERT_EQ(Parse(Descriptor("update.ini.gz", c.length, c.blockSize, c.blocks), d), 1);
        EXPECT_STREQ(d.fileName, "update.ini.gz");
        EXPECT_EQ(d.fileDigest, kA);
        EXPECT_EQ(d.threadCount, 3);
        // blockCount must match the number of block entries, so a zero length yields none.
        EXPECT_EQ(d.blockCount, c.expected.size());
        const auto blocks = d.blocks.Snapshot();
        ASSERT_EQ(blocks.size(), c.expected.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].start, std::get<0>(c.expected[i]));
            EXPECT_EQ(blocks[i].end, std::get<1>(c.expected[i]));
            EXPECT_EQ(blocks[i].digest, std::get<2>(c.expected[i]));
        }
    }
}

TEST(Descriptor, Invalid) {
    struct Case {
        const char* what;
        std::string text;
    } const cases[] = {
        {"no thread_num", Descriptor("update.ini.gz", "10", "4", kA + kB + kC, false)},
        {"no blocks_md5", "<patch><file_name>x</file_name><file_md5>" + kA +
                              "</file_md5><file_length>1</file_length><block_size>1</block_size>"
                              "<thread_num>1</thread_num></patch>"},
        {"too few block digests", Descriptor("update.ini.gz", "10", "4", kA + kB)},
        {"block digests without text", Descriptor("update.ini.gz", "1", "4", "")},
        {"huge file of one-byte blocks", Descriptor("update.ini.gz", "2000000000", "1", kA)},
        {"name with a slash", Descriptor("../update.ini.gz", "1", "4", kA)},
        {"name with a backslash", Descriptor("a\\b", "1", "4", kA)},
        {"name ..", Descriptor("..", "1", "4", kA)},
        {"name .", Descriptor(".", "1", "4", kA)},
        {"empty name", Descriptor("", "1", "4", kA)},
        {"name of 256 bytes", Descriptor(std::string(256, 'n'), "1", "4", kA)},
        {"digest of 33 characters", "<patch><file_name>x</file_name><file_md5>" + kA +
                                        "0</file_md5><file_length>1</file_length><block_size>1</block_size>"
                                        "<thread_num>1</thread_num><blocks_md5>" + kA + "</blocks_md5></patch>"},
        {"not XML", "garbage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PatchDescriptor d;
        EXPECT_EQ(Parse(c.text, d), 0);
        // A refused text leaves the block list empty, even when fields before the bad one were
        // read.
        EXPECT_EQ(d.blocks.Size(), 0u);
    }
}

TEST(Descriptor, ValuesBeforeAMissingOneStay) {
    PatchDescriptor d;
    // thread_num is missing, so parsing fails after the name, length and block size were stored;
    // 10 bytes in blocks of 4 already gave a blockCount of 3.
    ASSERT_EQ(Parse(Descriptor("update.ini.gz", "10", "4", kA, false), d), 0);
    EXPECT_STREQ(d.fileName, "update.ini.gz");
    EXPECT_EQ(d.fileLength, 10u);
    EXPECT_EQ(d.blockSize, 4u);
    EXPECT_EQ(d.blockCount, 3u);
    // Clearing the leftovers is ResetPatchDescriptor's job; the failed parse did not do it.
    ResetPatchDescriptor(d);
    EXPECT_STREQ(d.fileName, "");
    EXPECT_EQ(d.fileLength, 0u);
}

TEST(Descriptor, LongestNameFits) {
    PatchDescriptor d;
    // 255 bytes is the longest name accepted, while 256 is refused in the invalid cases; a zero
    // length with an empty blocks_md5 also parses.
    ASSERT_EQ(Parse(Descriptor(std::string(255, 'n'), "0", "4", ""), d), 1);
    EXPECT_EQ(std::string(d.fileName), std::string(255, 'n'));
}

}  // namespace
