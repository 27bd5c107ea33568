/*
 * Checks the MD5 helpers and Base64Encode. Digests are compared with the RFC 1321 suite both from
 * memory (GetBufferMD5) and from files (GetFileMD5, GetFileMD5Text). A CMD5Checksum fed in pieces
 * through Update and then Final must give the same digest as the one-shot call. The text forms
 * must be exactly 32 lowercase hex digits followed by a NUL. File errors, including a stop flag
 * already set, must surface as platform::FileError. The Base64 cases cover each fill length, a
 * null input and input cut short by an embedded NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "HttpDownload/Base64.h"
#include "HttpDownload/MD5Checksum.h"
#include "platform/Files.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::TempFolder;
using vlds_test::WriteFile;

// The test suite of RFC 1321, appendix A.5.
const std::pair<std::string, std::string> kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteFromBufferAndFile) {
    TempFolder folder;
    for (const auto& [input, digest] : kRfc1321) {
        SCOPED_TRACE(input);
        EXPECT_EQ(GetBufferMD5(input.data(), static_cast<std::uint32_t>(input.size())), digest);
        WriteFile(folder / "f", input);
        EXPECT_EQ(GetFileMD5(folder / "f"), digest);
        const DigestText text = GetFileMD5Text(folder / "f");
        EXPECT_EQ(std::string(text.data()), digest);
        // DigestText holds the 32 hex characters and then a terminating NUL at index 32.
        EXPECT_EQ(text[32], '\0');
    }
}

TEST(Md5, PieceBoundariesGiveTheSameDigest) {
    // Feeding the same bytes in pieces that cross and end on block edges (55, 56, 63, 64 and
    // 65 bytes are where the end marking changes) must not change the digest.
    std::string data;
    // The bytes follow i*7+3 cut to char. Since 7 and 256 share no factor, every byte value occurs
    // in the data.
    for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7 + 3);
    // Each length is hashed whole once, then again in pieces. The last piece is shorter when the
    // length is not a multiple of the piece size: length 120 with 64-byte pieces feeds 64 and then
    // 56.
    for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        const std::string whole = GetBufferMD5(data.data(), static_cast<std::uint32_t>(length));
        for (std::size_t piece : {1u, 3u, 63u, 64u, 65u}) {
            CMD5Checksum md5;
            for (std::size_t at = 0; at < length; at += piece)
                md5.Update(data.data() + at, static_cast<std::uint32_t>(std::min(piece, length - at)));
            EXPECT_EQ(md5.Final(), whole) << "length " << length << " piece " << piece;
        }
    }
}

TEST(Md5, TextIsAlways32LowerCaseDigits) {
    // "jk8ssl" has a digest with a 0x00 byte; the rest bring bytes below 16 and above 0x9f.
    for (const std::string input : {"jk8ssl", "abc", "The quick brown fox"}) {
        const DigestText text = GetBufferMD5Text(static_cast<std::uint32_t>(input.size()), input.data());
        const std::string s(text.data());
        ASSERT_EQ(s.size(), 32u);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    }
    // The expected text begins with zeros, so leading zero bytes must print as '00' pairs rather
    // than shortening or ending the text.
    EXPECT_EQ(GetBufferMD5("jk8ssl", 6), "0000000018e6137ac2caab16074784a6");
}

TEST(Md5, UnreadableOrStoppedFileThrows) {
    TempFolder folder;
    EXPECT_THROW(GetFileMD5(folder / "missing"), platform::FileError);
    EXPECT_THROW(GetFileMD5(folder.path().string()), platform::FileError);  // a folder
    WriteFile(folder / "f", "data");
    // The flag is already true when the read starts, so the digest is abandoned and reported as a
    // FileError rather than returned.
    const std::atomic<bool> stop{true};
    EXPECT_THROW(GetFileMD5(folder / "f", &stop), platform::FileError);
}

TEST(Base64, EncodesWithFill) {
    struct Case {
        const char* text;
        const char* encoded;
    } const cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"user:pass", "dXNlcjpwYXNz"},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& c : cases) {
        // out starts non-empty to show that Base64Encode replaces its output. The return value
        // must equal the length of the encoded text.
        std::string out = "stale";
        EXPECT_EQ(Base64Encode(c.text, out), static_cast<std::int32_t>(std::string(c.encoded).size()));
        EXPECT_EQ(out, c.encoded);
    }
    std::string out = "stale";
    // A null input encodes as nothing, returns 0 and still empties out.
    EXPECT_EQ(Base64Encode(nullptr, out), 0);
    EXPECT_EQ(out, "");
    // The input is read as a C string, so encoding stops at the embedded NUL. Only 'ab' is
    // encoded, giving the 4 characters 'YWI='.
    const char withZero[] = "ab\0cd";
    EXPECT_EQ(Base64Encode(withZero, out), 4);
    EXPECT_EQ(out, "YWI=");
}

}  // namespace
