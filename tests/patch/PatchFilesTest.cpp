/*
 * Checks GunzipFile and DeleteFolderTree on real files in temporary folders. GunzipFile must
 * accept a path with or without the .gz suffix, write through a .part file and replace the output
 * only on success. Damaged input, a stop request or a missing file must leave both the old output
 * and the .gz as they were. DeleteFolderTree must remove a tree without following symbolic links
 * and return 0 when something stays. RunUnprivileged runs the permission case without root's right
 * to ignore permissions.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <functional>

#include "patch/PatchFiles.h"
#include "platform/Files.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::ReadFile;
using vlds_test::TempFolder;
using vlds_test::WriteFile;

void WriteGzip(const std::string& path, const std::string& data) {
    // Mode wb6 writes at compression level 6, and a short write stops the test.
    gzFile gz = gzopen(path.c_str(), "wb6");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
    gzclose(gz);
}

std::string Payload() {
    std::string data;
    // A large, compressible text, so the damage cases below fall inside the compressed stream
    // rather than in its header.
    for (int i = 0; i < 100000; ++i) data += std::to_string(i * 31) + ",";
    return data;
}

TEST(GunzipFile, BothNameForms) {
    TempFolder folder;
    const std::string data = Payload();
    // Both forms name the same pair: launcher.exe.gz is the input and launcher.exe the output, and
    // an existing output is overwritten.
    for (const bool withSuffix : {true, false}) {
        SCOPED_TRACE(withSuffix ? "path ends in .gz" : "path without .gz");
        WriteGzip(folder / "launcher.exe.gz", data);
        WriteFile(folder / "launcher.exe", "older output");
        EXPECT_TRUE(GunzipFile(withSuffix ? folder / "launcher.exe.gz" : folder / "launcher.exe"));
        EXPECT_EQ(ReadFile(folder / "launcher.exe"), data);
        // On success the .gz input is gone and no .part file is left behind.
        EXPECT_FALSE(platform::PathExists(folder / "launcher.exe.gz"));
        EXPECT_FALSE(platform::PathExists(folder / "launcher.exe.part"));
    }
}

TEST(GunzipFile, PlainInputIsCopied) {
    TempFolder folder;
    WriteFile(folder / "a.gz", "not compressed at all");
    // Input that is not gzip comes out unchanged, as zlib's gzread passes plain files through.
    EXPECT_TRUE(GunzipFile(folder / "a.gz"));
    EXPECT_EQ(ReadFile(folder / "a"), "not compressed at all");
}

TEST(GunzipFile, FailuresLoseNothing) {
    TempFolder folder;
    const std::string data = Payload();
    WriteGzip(folder / "whole.gz", data);
    const std::string compressed = ReadFile(folder / "whole.gz");

    struct Case {
        const char* what;
        std::string input;
    } const cases[] = {
        {"cut short", compressed.substr(0, compressed.size() / 2)},
        {"damaged in the middle", compressed.substr(0, 100) + std::string(64, '\xAA') + compressed.substr(164)},
        {"damaged check value", compressed.substr(0, compressed.size() - 8) + "XXXXXXXX"},
    };
    // The damages are a stream cut in half, 64 bytes overwritten after the first 100, and the last
    // 8 bytes (the gzip trailer's CRC-32 and length) replaced.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(folder / "c.gz", c.input);
        WriteFile(folder / "c", "the good old file");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(GunzipFile(folder / "c.gz"));
        // Every failure must also print something to stderr.
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ReadFile(folder / "c"), "the good old file");
        EXPECT_EQ(ReadFile(folder / "c.gz"), c.input);
        EXPECT_FALSE(platform::PathExists(folder / "c.part"));
    }

    // A stop ends the decompression the same way.
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(GunzipFile(folder / "whole.gz", &stop));
    EXPECT_EQ(ReadFile(folder / "whole.gz"), compressed);
    EXPECT_FALSE(platform::PathExists(folder / "whole"));
    EXPECT_FALSE(platform::PathExists(folder / "whole.part"));
}

TEST(GunzipFile, MissingInput) {
    TempFolder folder;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GunzipFile(folder / "none"));
    const std::string message = testing::internal::GetCapturedStderr();
    // The message must begin with the path plus .gz, so a name without the suffix is opened with
    // it added.
    EXPECT_EQ(message.rfind(folder / "none.gz" + ": can't gzopen ", 0), 0u) << message;
    EXPECT_FALSE(platform::PathExists(folder / "none"));
}

// Runs fn in a child process without root's right to ignore permissions; its result is the
// child's exit code.
int RunUnprivileged(const std::function<int()>& fn) {
    // Privileges are dropped only in the forked child, so the parent keeps its identity for the
    // other tests; exit codes 99 and 98 mark a failed drop and an abnormal end.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST(DeleteFolderTree, RemovesEverythingButWhatLinksPointAt) {
    TempFolder folder;
    const std::string tree = folder / "TEMP/";
    std::filesystem::create_directories(tree + "a/b/c");
    WriteFile(tree + "top.txt", "x");
    WriteFile(tree + "a/b/c/deep.txt", "x");
    std::filesystem::create_directories(folder / "outside");
    WriteFile(folder / "outside/keep.txt", "keep");
    // Links inside the tree point at a folder and a file outside it, plus one at nothing; all
    // three must go as links while their targets survive.
    std::filesystem::create_directory_symlink(folder / "outside", tree + "a/folder-link");
    std::filesystem::create_symlink(folder / "outside/keep.txt", tree + "file-link");
    std::filesystem::create_symlink(folder / "nowhere", tree + "dangling");

    // 1 means the whole tree, named with its trailing slash, was removed.
    EXPECT_EQ(DeleteFolderTree(tree), 1);
    EXPECT_FALSE(platform::PathExists(tree));
    EXPECT_EQ(ReadFile(folder / "outside/keep.txt"), "keep");
}

TEST(DeleteFolderTree, StopsAtWhatCannotBeRemoved) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0777);
    const std::string tree = folder / "TEMP/";
    std::filesystem::create_directories(tree + "locked");
    WriteFile(tree + "locked/file", "x");
    ::chmod((tree + "locked").c_str(), 0555);
    ::chmod(tree.c_str(), 0777);
    // locked has no write permission, so without root its file cannot be deleted; the call returns
    // 0 and the file stays.
    EXPECT_EQ(RunUnprivileged([&] { return DeleteFolderTree(tree); }), 0);
    EXPECT_TRUE(platform::PathExists(tree + "locked/file"));
    // A tree that does not exist also gives 0.
    EXPECT_EQ(DeleteFolderTree(folder / "missing/"), 0);
}

}  // namespace
