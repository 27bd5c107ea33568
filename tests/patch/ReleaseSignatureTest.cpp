/*
 * Tests the release signing code against minisign's formats, using keys and a signed text read
 * from the folder named by VLDS_TEST_DATA. It covers verifying minisign's hashed and legacy
 * signatures and SignRelease's own, each refusal with the text its reason must contain, and
 * reading and writing public and secret key files and key lists. It also covers the [release]
 * section's serial and expiry checks against the stored serial file, and file SHA-256. The helpers
 * cut a key or signature text into lines and replace or alter a single line, so each damage hits
 * one field.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "patch/ReleaseSignature.h"
#include "patch/Sha256.h"
#include "platform/Files.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::ReadFile;
using vlds_test::TempFolder;
using vlds_test::WriteFile;

// The test release keys and a text that `minisign -S` signed with release-a, in both kinds.
std::string Fixture(const std::string& name) {
    // The variable must be set, because its value goes into a std::string unchecked.
    return ReadFile(std::string(std::getenv("VLDS_TEST_DATA")) + "/keys/" + name);
}

// The line at index of a key or signature file's text.
std::string KeyLineOf(const std::string& text, std::size_t index) {
    std::size_t start = 0;
    // Each step moves past the next newline, so index 1 is the second line, the base64 line under
    // the untrusted comment.
    for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    // For the last line without a newline, find gives npos and substr takes the rest of the text.
    return text.substr(start, text.find('\n', start) - start);
}

// Index 1 is the base64 key line below the untrusted comment.
std::string KeyLine(const std::string& pubFile) { return KeyLineOf(Fixture(pubFile), 1); }

ReleaseKey PublicKey(const std::string& pubFile) {
    ReleaseKey key;
    std::string reason;
    EXPECT_TRUE(ParseReleaseKey(KeyLine(pubFile), key, reason)) << reason;
    return key;
}

ReleaseSecretKey SecretKey(const std::string& keyFile) {
    ReleaseSecretKey key;
    std::string reason;
    EXPECT_TRUE(ParseReleaseSecretKey(Fixture(keyFile), key, reason)) << reason;
    return key;
}

// Replaces the line at index in a signature file text.
std::string WithLine(const std::string& text, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Every line is collected and later written back followed by a newline.
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // at throws for an index past the last line, so a wrong index fails the test instead of
    // writing out of range.
    lines.at(index) = line;
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The same base64 text with one decoded byte changed (a character in the middle swapped).
std::string Flipped(std::string base64) {
    // Swapping one middle character alters a decoded byte but keeps the length and padding, so the
    // text still decodes and the change reaches the signature check.
    char& c = base64[base64.size() / 2];
    c = c == 'A' ? 'B' : 'A';
    return base64;
}

TEST(ReleaseSignature, MinisignSignaturesOfBothKindsAndOurOwnVerifyAndNothingElseDoes) {
    const ReleaseKey a = PublicKey("release-a.pub"), b = PublicKey("release-b.pub");
    const std::string data = Fixture("signed.txt");
    // A signature made by this code with the fixture secret key, carrying serial:7 as its trusted
    // comment.
    const std::string ours = SignRelease(data, SecretKey("release-a.key"), "serial:7");
    const std::pair<const char*, std::string> signatures[] = {
        {"minisign, hashed", Fixture("signed.txt.minisig")},
        {"minisign, legacy", Fixture("signed.txt.legacy.minisig")},
        {"ours", ours},
    };
    for (const auto& [kind, signature] : signatures) {
        SCOPED_TRACE(kind);
        std::string comment, reason;
        // Verification takes a list of keys and must use the one whose id the signature names.
        EXPECT_TRUE(VerifyRelease(data, signature, {a}, comment, reason)) << reason;
        // A second key beside the first: either may have signed.
        EXPECT_TRUE(VerifyRelease(data, signature, {b, a}, comment, reason)) << reason;
        // The signature line and the global signature line get a trailing carriage return, as in a
        // file with CRLF endings, and must still verify.
        const std::string crlf = WithLine(WithLine(signature, 1, KeyLineOf(signature, 1) + "\r"), 3,
                                          KeyLineOf(signature, 3) + "\r");
        EXPECT_TRUE(VerifyRelease(data, crlf, {a}, comment, reason)) << reason;

        // Each damage comes with text the reason must contain, and an empty text only demands
        // refusal. A changed trusted comment and a changed global signature both fail the same
        // check, so both reasons mention the trusted comment.
        const struct {
            const char* what;
            std::string data, signature;
            std::vector<ReleaseKey> keys;
            const char* reason;
        } refused[] = {
            {"another key only", data, signature, {b}, "unknown key"},
            {"no keys", data, signature, {}, "unknown key"},
            {"data changed", data + " ", signature, {a}, "does not match the file"},
            {"signature changed", data, WithLine(signature, 1, Flipped(KeyLineOf(signature, 1))), {a}, ""},
            {"trusted comment changed", data, WithLine(signature, 2, "trusted comment: serial:999999999"), {a},
             "trusted comment"},
            {"global signature changed", data, WithLine(signature, 3, Flipped(KeyLineOf(signature, 3))), {a},
             "trusted comment"},
            {"untrusted line gone", data, WithLine(signature, 0, "comment: x"), {a}, "not a minisign signature"},
            {"base64 cut", data, WithLine(signature, 1, KeyLineOf(signature, 1).substr(4)), {a},
             "not a minisign signature"},
            {"a line more", data, signature + "x\n", {a}, "not a minisign signature"},
            {"cut after two lines", data, signature.substr(0, signature.find("trusted comment:")), {a},
             "not a minisign signature"},
        };
        for (const auto& c : refused) {
            // Clearing reason keeps one case's message from satisfying the next case's check.
            reason.clear();
            EXPECT_FALSE(VerifyRelease(c.data, c.signature, c.keys, comment, reason)) << c.what;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        }
    }
    // The trusted comment is returned from a successful verification, and minisign's own comment
    // comes back as it stands, tabs included.
    std::string comment, reason;
    ASSERT_TRUE(VerifyRelease(data, ours, {a}, comment, reason));
    EXPECT_EQ(comment, "serial:7");
    ASSERT_TRUE(VerifyRelease(data, Fixture("signed.txt.minisig"), {a}, comment, reason));
    EXPECT_EQ(comment, "timestamp:1797000000\tfile:signed.txt\thashed");
    // Empty text, a single word, bare newlines and four lines with empty base64 lines are all
    // refused.
    for (const char* text : {"", "garbage", "\n\n\n\n", "untrusted comment: x\n\ntrusted comment: y\n\n"})
        EXPECT_FALSE(VerifyRelease(data, text, {a}, comment, reason)) << text;
}

TEST(ReleaseSignature, KeysInMinisignsFormats) {
    // The fixture keys were made by `minisign -G -W`, which leaves the checksum zero.
    const ReleaseSecretKey secret = SecretKey("release-a.key");
    const ReleaseKey key = PublicKey("release-a.pub");
    // The public part derived from the secret key matches the public key file in both id and key.
    EXPECT_EQ(secret.PublicKey().keyId, key.keyId);
    EXPECT_EQ(secret.PublicKey().publicKey, key.publicKey);
    // KeyIdText gives the 16-character id as the public key file writes it, and PublicKeyFileText
    // rebuilds that file byte for byte.
    EXPECT_EQ(KeyIdText(key.keyId), Fixture("release-a.pub").substr(39, 16));  // "...public key <id>"
    EXPECT_EQ(PublicKeyFileText(key), Fixture("release-a.pub"));

    // A new pair reads back, and its signatures verify with its public key.
    const ReleaseSecretKey fresh = GenerateReleaseKey();
    ReleaseSecretKey again;
    std::string reason, comment;
    ASSERT_TRUE(ParseReleaseSecretKey(SecretKeyFileText(fresh), again, reason)) << reason;
    EXPECT_EQ(again.keyId, fresh.keyId);
    EXPECT_EQ(again.secretKey, fresh.secretKey);
    ReleaseKey freshPublic;
    ASSERT_TRUE(ParseReleaseKey(ReleaseKeyLine(fresh.PublicKey()), freshPublic, reason));
    EXPECT_TRUE(VerifyRelease("x", SignRelease("x", fresh, "c"), {freshPublic}, comment, reason)) << reason;

    // Secret key files that are not usable, each with its reason. In the base64 line every 4
    // characters are 3 bytes: bytes 2-3 are the key derivation ("Sc" with a password), 62-125
    // the secret key, 126-157 the checksum.
    const std::string line = KeyLineOf(SecretKeyFileText(fresh), 1);
    // Overwrites base64 characters in place, so the line keeps its length, and wraps the result in
    // a two-line file with a fixed comment.
    auto changed = [&](std::size_t at, const std::string& base64) {
        return "untrusted comment: k\n" + std::string(line).replace(at, base64.size(), base64) + "\n";
    };
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } secretCases[] = {
        {"with a password", changed(0, "RWRTY0Iy"), "password"},  // "Ed", "Sc", "B2"
        {"checksum changed", changed(168, "AAAA"), "damaged"},    // bytes 126-128
        {"secret key changed", changed(84, "AAAA"), "damaged"},   // bytes 63-65
        {"public key line", "untrusted comment: k\n" + KeyLine("release-a.pub") + "\n", "not a minisign secret key"},
        {"empty", "", "not a minisign secret key"},
    };
    // Changing either the secret key or its checksum breaks the match between them and reads as
    // damaged; a public key line where a secret key belongs, or no text, is not a secret key at
    // all.
    for (const auto& c : secretCases) {
        ReleaseSecretKey parsed;
        reason.clear();
        EXPECT_FALSE(ParseReleaseSecretKey(c.text, parsed, reason)) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }

    // Key lists as the build setting gives them.
    std::vector<ReleaseKey> keys;
    const std::string a = KeyLine("release-a.pub"), b = KeyLine("release-b.pub");
    const struct {
        std::string list;
        std::size_t count;  // or npos: refused
    } lists[] = {
        {"", 0}, {"  ", 0}, {a, 1}, {a + "," + b, 2}, {" " + a + " ,\t" + b + " ", 2},
        {a + ",", std::string::npos}, {a + ",," + b, std::string::npos}, {a.substr(1), std::string::npos},
        {line, std::string::npos},
    };
    // Keys are separated by commas with spaces and tabs trimmed; an empty or blank list gives zero
    // keys, while an empty item, a damaged line or a secret key line refuses the whole list.
    for (const auto& c : lists) {
        const bool ok = ParseReleaseKeyList(c.list, keys, reason);
        EXPECT_EQ(ok, c.count != std::string::npos) << c.list;
        EXPECT_EQ(keys.size(), ok ? c.count : 0) << c.list;
    }
}

TEST(ReleaseSignature, ReleaseStampAgainstRollbackAndFreeze) {
    TempFolder folder;
    const std::string serialPath = folder / "release.serial";
    // Puts an [update.url] section before [release], so the check has to find its section by name.
    auto sections = [](std::vector<IniEntry> entries) {
        return std::vector<IniSection>{{"update.url", {{"url", "x"}}}, {"release", std::move(entries)}};
    };
    // A fixed clock: expiry must be strictly later than now, so 1800000001 passes and 1800000000
    // counts as expired.
    const std::int64_t now = 1800000000;
    const struct {
        const char* what;
        std::vector<IniSection> sections;
        const char* stored;  // content of the serial file, or nullptr: none
        const char* reason;  // empty: accepted
    } cases[] = {
        {"first release", sections({{"serial", "100"}, {"expires", "1800000001"}}), nullptr, ""},
        {"same serial again", sections({{"serial", "100"}, {"expires", "1800000001"}}), "100\n", ""},
        {"newer serial", sections({{"serial", "101"}, {"expires", "1800000001"}}), "100\n", ""},
        {"older serial", sections({{"serial", "99"}, {"expires", "1800000001"}}), "100\n", "lower than 100"},
        {"expires now", sections({{"serial", "100"}, {"expires", "1800000000"}}), nullptr, "expired"},
        {"expired", sections({{"serial", "100"}, {"expires", "1"}}), nullptr, "expired"},
        {"no serial", sections({{"expires", "1800000001"}}), nullptr, "no serial="},
        {"no expiry", sections({{"serial", "1"}}), nullptr, "no expires="},
        {"serial not a number", sections({{"serial", "-1"}, {"expires", "1800000001"}}), nullptr, "serial="},
        {"serial twice", sections({{"serial", "1"}, {"serial", "9"}, {"expires", "1800000001"}}), nullptr, "serial="},
        {"expiry with a sign", sections({{"serial", "1"}, {"expires", "+1800000001"}}), nullptr, "expires="},
        {"no section", {{"update.url", {}}}, nullptr, "no [release]"},
        {"two sections", {{"release", {}}, {"release", {}}}, nullptr, "two [release]"},
        {"serial file damaged", sections({{"serial", "100"}, {"expires", "1800000001"}}), "1x\n", "does not hold"},
    };
    // The serial file is removed or rewritten before each case, so no case sees another's stored
    // serial; an equal serial is accepted and a lower one refused.
    for (const auto& c : cases) {
        platform::DeleteFile(serialPath);
        if (c.stored) WriteFile(serialPath, c.stored);
        ReleaseStamp stamp;
        std::string reason;
        const bool ok = CheckReleaseStamp(c.sections, serialPath, now, stamp, reason);
        // An empty expected reason means acceptance, and since find of an empty string always
        // matches, the reason is not checked then.
        EXPECT_EQ(ok, *c.reason == '\0') << c.what << ": " << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }

    // The highest serial accepted is kept; the file is replaced whole, not written through a
    // link that stands where it should be.
    platform::DeleteFile(serialPath);
    // The higher value is kept: 150 after 200 succeeds but leaves 200 stored.
    EXPECT_TRUE(AcceptReleaseSerial(serialPath, 200));
    EXPECT_TRUE(AcceptReleaseSerial(serialPath, 150));
    EXPECT_EQ(ReadFile(serialPath), "200\n");
    WriteFile(folder / "elsewhere", "keep");
    platform::DeleteFile(serialPath);
    // A link at the serial path must be replaced by a regular file rather than followed to its
    // target.
    std::filesystem::create_symlink(folder / "elsewhere", serialPath);
    EXPECT_TRUE(AcceptReleaseSerial(serialPath, 300));
    EXPECT_EQ(ReadFile(folder / "elsewhere"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(serialPath));
    EXPECT_EQ(ReadFile(serialPath), "300\n");
    // Only elsewhere and release.serial remain, so replacing the file left no temporary file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);  // no leftovers
}

TEST(ReleaseSignature, FileSha256) {
    TempFolder folder;
    WriteFile(folder / "abc", "abc");
    WriteFile(folder / "empty", "");
    // Expected values are the lowercase hex SHA-256 digests of abc and of an empty file; a missing
    // file throws platform::FileError instead of returning a value.
    EXPECT_EQ(GetFileSHA256(folder / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(GetFileSHA256(folder / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_THROW(GetFileSHA256(folder / "missing"), platform::FileError);
}

}  // namespace
