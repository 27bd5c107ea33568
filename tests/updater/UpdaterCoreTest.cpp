// The patch program's core without a server: file lists and the paths they may name, the game
// folder's walk around symbolic links, zstd frames, object descriptors and the journal's text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "HttpDownload/PatchDescriptor.h"
#include "patch/Sha256.h"
#include "support/TempFolder.h"
#include "updater/ApplyJournal.h"
#include "updater/FileIo.h"
#include "updater/FileList.h"
#include "updater/GameFolder.h"
#include "updater/ObjectStore.h"
#include "updater/Zstd.h"

namespace {

// Sixty-four hex characters, which pass the SHA256 format check; the content matters only as a
// well-formed digest.
const std::string kSha(64, 'a');
const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Every list has version 1.2.3 and a [removed] section, empty unless removed lines are given;
// files and removed must each end in a newline.
std::string ListWith(const std::string& files, const std::string& removed = "") {
    return "[version]\nnumber=1.2.3\n[files]\n" + files + "[removed]\n" + removed;
}

TEST(FileList, TextRoundTripsAndSkipsWhatItDoesNotKnow) {
    FileList list;
    list.version = 10203;
    list.files = {{"bin/Valdor game.exe", 12, kSha, true}, {"data/a b/c.pak", 0, kEmptySha, false}};
    list.removed = {"old/readme.txt"};
    FileList read;
    std::string error;
    // An unknown section after the list is skipped and the parse still succeeds.
    ASSERT_TRUE(ParseFileList(FileListText(list) + "[later]\nkey=value\n", read, error)) << error;
    // The number 10203 is written out as text and read back unchanged.
    EXPECT_EQ(read.version, 10203u);
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[0].path, "bin/Valdor game.exe");
    // Only the first entry is executable; its flag survives the text, as does a path with a space.
    EXPECT_TRUE(read.files[0].executable);
    EXPECT_EQ(read.files[1].sha256, kEmptySha);
    EXPECT_EQ(read.removed, list.removed);
}

TEST(FileList, RefusesTheWholeListForOneBadLine) {
    // A file line is "file=" then the digest, the size, a flag and the path; here the size is 1,
    // the flag is "-", and the path is appended in each case.
    const std::string file = "file=" + kSha + " 1 - ";
    // Each reason is a fragment that must appear in the error, so the case fails for that reason
    // and not for another.
    const struct {
        std::string text;
        const char* reason;
    } cases[] = {
        {ListWith(file + "../x\n"), "\"..\""},
        {ListWith(file + "a/../../x\n"), "\"..\""},
        {ListWith(file + "/etc/passwd\n"), "absolute"},
        {ListWith(file + "a//b\n"), "empty"},
        {ListWith(file + "a/./b\n"), "\".\""},
        {ListWith(file + "a\\b\n"), "\"\\\""},
        {ListWith(file + "a\tb\n"), "control character"},
        {ListWith(file + "a\r\n"), "control character"},
        {ListWith(file + "dir/\n"), "empty"},
        {ListWith(file + "Update.EXE\n"), "launcher's own"},
        {ListWith(file + "version.xml\n"), "launcher's own"},
        {ListWith(file + std::string(256, 'n') + "\n"), "longer than 255"},
        {ListWith(file + "a\n" + file + "a\n"), "listed twice"},
        {ListWith(file + "a\n" + file + "a/b\n"), "a file and a folder"},
        {ListWith(file + "a\n", "file=a\n"), "both listed and removed"},
        {ListWith(file + "a/b\n", "file=a\n"), "folder of listed files"},
        {ListWith(file + "a\n", "file=a/b\n"), "a folder of removed files"},
        {ListWith(file + "a\n" + "file=" + kSha + " 2 - b\n"), "two sizes"},
        {ListWith("", "file=../x\n"), "\"..\""},
        {ListWith("file=" + kSha.substr(1) + "g 1 - a\n"), "SHA256"},
        {ListWith("file=" + kSha + " -1 - a\n"), "SHA256"},
        {ListWith("file=" + kSha + " 1 y a\n"), "SHA256"},
        {ListWith("file=" + kSha + " 1 -\n"), "SHA256"},
        {"[files]\n" + file + "a\n", "no [version]"},
        {"[version]\nnumber=1.100.0\n", "X.Y.Z"},
        {"[version\nnumber=1.0.0\n", "\"]\""},
        {"[version]\nnumber 1.0.0\n", "key=value"},
    };
    for (const auto& c : cases) {
        FileList list;
        std::string error;
        EXPECT_FALSE(ParseFileList(c.text, list, error)) << c.text;
        // The error is matched as a substring, and the text is printed with it on failure.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(FileList, GzipIsBoundedAndWhole) {
    vlds_test::TempFolder folder;
    FileList list;
    list.version = 10000;
    list.files = {{"a", 0, kEmptySha, false}};
    std::string error;
    ASSERT_TRUE(WriteFileListFile(folder / "files.ini.gz", list, error)) << error;
    const std::string compressed = vlds_test::ReadFile(folder / "files.ini.gz");
    std::string text;
    // The second argument caps the unpacked size; 1000 is well above this list's text.
    EXPECT_TRUE(GunzipBytes(compressed, 1000, text));
    EXPECT_EQ(text, FileListText(list));
    // A cap one byte short of the text's length fails, so output longer than the cap is refused
    // rather than cut.
    EXPECT_FALSE(GunzipBytes(compressed, text.size() - 1, text));              // longer than allowed
    EXPECT_FALSE(GunzipBytes(compressed.substr(0, compressed.size() - 4), 1000, text));  // cut short
    EXPECT_FALSE(GunzipBytes(compressed + "x", 1000, text));                  // something after it
    FileList read;
    EXPECT_TRUE(ReadFileListFile(folder / "files.ini.gz", read, error)) << error;
    // Reading leaves no ".text" file beside the list.
    EXPECT_FALSE(std::filesystem::exists(folder / "files.ini.gz.text"));
}

TEST(GameFolder, NeverWalksThroughALink) {
    vlds_test::TempFolder folder;
    namespace fs = std::filesystem;
    fs::create_directories(folder.path() / "game/data");
    fs::create_directories(folder.path() / "outside");
    vlds_test::WriteFile(folder / "game/data/a.pak", "abc");
    vlds_test::WriteFile(folder / "game/file", "f");
    // game/linked leads out to the folder "outside", and data/link.pak leads to game/file, so both
    // a folder link and a file link are present.
    fs::create_directory_symlink(folder.path() / "outside", folder.path() / "game/linked");
    fs::create_symlink(folder.path() / "game/file", folder.path() / "game/data/link.pak");
    GameFolder game;
    // Open takes the game folder; Inspect, OpenParent and OpenFile then resolve paths relative to
    // it.
    ASSERT_TRUE(game.Open(folder / "game"));

    const struct {
        const char* path;
        GameFolder::Kind kind;
        const char* reason;
    } cases[] = {
        {"data/a.pak", GameFolder::Kind::file, ""},
        {"data/new/b.pak", GameFolder::Kind::missing, ""},
        {"linked/x.pak", GameFolder::Kind::blocked, "\"linked\" in the game folder is a symbolic link"},
        {"data/link.pak", GameFolder::Kind::blocked, "\"data/link.pak\" in the game folder is a symbolic link"},
        {"file/x", GameFolder::Kind::blocked, "a file where a folder belongs"},
        {"data", GameFolder::Kind::blocked, "a folder"},
    };
    for (const auto& c : cases) {
        const GameFolder::Entry entry = game.Inspect(c.path);
        EXPECT_EQ(entry.kind, c.kind) << c.path;
        EXPECT_NE(entry.reason.find(c.reason), std::string::npos) << c.path << " gave: " << entry.reason;
        // The reason is empty exactly for the file and missing cases and set for each blocked one.
        EXPECT_EQ(entry.reason.empty(), *c.reason == '\0') << c.path;
    }
    // Inspect also gives the size: 3 bytes for "abc".
    EXPECT_EQ(game.Inspect("data/a.pak").size, 3u);

    // Neither making folders nor opening a file goes through a link.
    std::string leaf;
    // With true, OpenParent creates the missing folders; through "linked" it fails, and the check
    // after it shows that nothing was made under "outside".
    EXPECT_LT(game.OpenParent("linked/new/x.pak", true, leaf), 0);
    EXPECT_FALSE(fs::exists(folder.path() / "outside/new"));
    EXPECT_LT(game.OpenFile("data/link.pak"), 0);
    // UniqueFd owns the descriptor returned for the parent folder; leaf receives the last path
    // part, and the folders between are made.
    const UniqueFd made(game.OpenParent("data/new/deeper/x.pak", true, leaf));
    EXPECT_GE(made.get(), 0);
    EXPECT_EQ(leaf, "x.pak");
    EXPECT_TRUE(fs::is_directory(folder.path() / "game/data/new/deeper"));
}

TEST(Zstd, DecompressesExactlyOneFrameOfTheSizeListed) {
    vlds_test::TempFolder folder;
    std::string content;
    // Two hundred thousand lines drawn from 977 repeated texts compress to under a tenth, which
    // the frame-size check needs.
    for (int i = 0; i < 200000; ++i) content += "line " + std::to_string(i % 977) + "\n";
    vlds_test::WriteFile(folder / "plain", content);
    std::string error;
    ASSERT_TRUE(ZstdCompressFile(folder / "plain", folder / "frame", error)) << error;
    const std::string frame = vlds_test::ReadFile(folder / "frame");
    EXPECT_LT(frame.size(), content.size() / 10);

    // Writes the stored bytes to "in", unpacks them into "out" with the expected size, hashing
    // what is written, and hands back the result; digest is set even when the frame is refused.
    const auto unpack = [&](const std::string& stored, std::uint64_t size, std::string& digest) {
        vlds_test::WriteFile(folder / "in", stored);
        const UniqueFd in(::open((folder / "in").c_str(), O_RDONLY));
        const UniqueFd out(::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        CSha256 sha;
        std::string why;
        const ZstdResult result = ZstdDecompress(in.get(), out.get(), size, sha, why);
        digest = sha.Final();
        return result;
    };
    std::string digest;
    // The listed size is exact, so the result is done, the digest is the SHA-256 of the content
    // and "out" holds it whole.
    EXPECT_EQ(unpack(frame, content.size(), digest), ZstdResult::done);
    CSha256 expected;
    expected.Update(content.data(), content.size());
    EXPECT_EQ(digest, expected.Final());
    EXPECT_EQ(vlds_test::ReadFile(folder / "out"), content);

    EXPECT_EQ(unpack(frame, content.size() - 1, digest), ZstdResult::damaged);      // more than listed
    EXPECT_EQ(unpack(frame, content.size() + 1, digest), ZstdResult::damaged);      // less than listed
    // Half a frame is refused, not unpacked in part.
    EXPECT_EQ(unpack(frame.substr(0, frame.size() / 2), content.size(), digest), ZstdResult::damaged);
    EXPECT_EQ(unpack(frame + frame, content.size(), digest), ZstdResult::damaged);  // a second frame
    EXPECT_EQ(unpack("not a frame at all", content.size(), digest), ZstdResult::damaged);
}

TEST(ObjectStore, AddressesAndDescriptorsItTakes) {
    std::string store;
    EXPECT_TRUE(ObjectStoreAddress("http://h:1/update/patch/1.0.1/", store));
    EXPECT_EQ(store, "http://h:1/update/patch/objects/");
    EXPECT_TRUE(ObjectStoreAddress("http://h/1.0.1", store));
    EXPECT_EQ(store, "http://h/objects/");
    EXPECT_FALSE(ObjectStoreAddress("http://h/", store));
    EXPECT_FALSE(ObjectStoreAddress("1.0.1/", store));

    const auto take = [](const std::string& name, std::uint32_t length, std::uint32_t blockSize, std::uint64_t size,
                         int threads, std::string& error) {
        // The descriptor lists one 32 character digest per block, the length rounded up to whole
        // blocks: 1000 at 100 gives 10 blocks, 100 at 64 gives 2, and length 0 gives none.
        const std::uint32_t blocks = length == 0 ? 0 : (length + blockSize - 1) / blockSize;
        auto holder = std::make_unique<PatchDescriptorText>();
        const std::string text = MakePatchDescriptorText(name, std::string(32, '0'), length, blockSize, threads,
                                                         std::string(32 * blocks, 'f'));
        std::memcpy(holder->text, text.data(), text.size());
        PatchDescriptor descriptor;
        ObjectLayout layout;
        return ParsePatchDescriptor(*holder, descriptor) && TakeObjectLayout(descriptor, kSha, size, layout, error) &&
               layout.threads >= 1 && layout.threads <= kMaxConnections;
    };
    std::string error;
    EXPECT_TRUE(take(kSha, 1000, 100, 1000, 4, error)) << error;
    // A ".zst" object may be shorter than the file size it unpacks to: 100 bytes for a size of
    // 1000 is taken.
    EXPECT_TRUE(take(kSha + ".zst", 100, 64, 1000, 99, error)) << error;
    EXPECT_TRUE(take(kSha, 10, 4, 10, 0, error)) << error;
    EXPECT_FALSE(take("other", 1000, 100, 1000, 4, error));
    EXPECT_NE(error.find("names the object"), std::string::npos);
    EXPECT_FALSE(take(kSha, 999, 100, 1000, 4, error));               // a copy of another length
    EXPECT_FALSE(take(kSha + ".zst", 100000, 65536, 1000, 4, error));  // more than any frame of it
    // 1 << 25 is 32 MiB for the block size, above the 16 MiB limit, and the error names the block
    // size.
    EXPECT_FALSE(take(kSha, 1u << 25, 1u << 25, 1u << 25, 4, error));  // blocks above 16 MiB
    EXPECT_NE(error.find("block size"), std::string::npos);
}

TEST(ApplyJournal, TextRoundTripsAndRefusesForeignSteps) {
    Journal journal;
    journal.gameFolder = "/games/valdor saga";
    // Each step gives a kind, a path, a mode, a source and a version; unused fields are 0, and the
    // version step has no path.
    journal.steps = {{JournalStep::Kind::put, "data/a b.pak", 0644, 3, 0},
                     {JournalStep::Kind::mode, "bin/game", 0755, 0, 0},
                     {JournalStep::Kind::remove, "old/readme.txt", 0, 0, 0},
                     {JournalStep::Kind::version, "", 0, 0, 10201}};
    Journal read;
    std::string error;
    ASSERT_TRUE(ParseJournal(JournalText(journal), read, error)) << error;
    EXPECT_EQ(read.gameFolder, journal.gameFolder);
    ASSERT_EQ(read.steps.size(), 4u);
    EXPECT_EQ(read.steps[0].path, "data/a b.pak");
    EXPECT_EQ(read.steps[0].source, 3u);
    EXPECT_EQ(read.steps[1].mode, 0755u);
    EXPECT_EQ(read.steps[3].version, 10201u);

    // A journal starts with a format line and a folder line; each bad text adds one faulty step,
    // except the last, which lacks the format line.
    const std::string head = "vlds-journal 1\nfolder /g\n";
    // The bad texts bring an escaping path, an absolute path, a mode of 1777, a mode step with no
    // path, a non-integer version, an unknown kind and a last line without a newline; each is
    // refused.
    for (const std::string& bad : {head + "put 644 1 ../x\n", head + "remove /etc/passwd\n", head + "put 1777 1 a\n",
                                   head + "mode 644\n", head + "version 1.0\n", head + "delete a\n",
                                   head + "remove a", std::string("folder /g\n")})
        EXPECT_FALSE(ParseJournal(bad, read, error)) << bad;
}

}  // namespace
