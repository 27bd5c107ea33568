// Named mutexes, the shared block with its guard, processes and the language of the locale.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/XShareMemory.h"
#include "platform/Activation.h"
#include "platform/Files.h"
#include "platform/Language.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/RuntimeFolder.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::ReadFile;
using vlds_test::TempFolder;

// Points the named objects at a folder of the test's own.
class RuntimeFolderTest : public testing::Test {
protected:
    // Each test gets its own XDG_RUNTIME_DIR, overwriting any value, so mutexes and sockets made
    // under RuntimeFolder() land in this folder. TearDown unsets the variable so later tests see
    // it absent.
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", m_folder.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
    TempFolder m_folder;
};

TEST_F(RuntimeFolderTest, NamedMutexBetweenProcesses) {
    // RuntimeFolder returns the XDG_RUNTIME_DIR path with a trailing '/', ready for names to be
    // appended.
    EXPECT_EQ(platform::RuntimeFolder(), m_folder.path().string() + "/");
    EXPECT_FALSE(platform::NamedMutexExists("VLDS-UPDATE.EXE"));

    // A child process holds the name until it is told to end.
    int ready[2], release[2];
    // Two pipes order the processes. The child writes to ready once it has tried to take the name,
    // then blocks on release, so every parent check below runs while the child still holds the
    // name.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        platform::NamedMutex held("VLDS-UPDATE.EXE");
        // '1' reports that the child really holds the name. The parent checks this before testing
        // contention.
        char c = held.Held() ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');

    {
        // A second process asking for the same name sees that it exists and does not get it. When
        // this object is destroyed, the child's hold must survive, as the next check shows.
        platform::NamedMutex second("VLDS-UPDATE.EXE");
        EXPECT_TRUE(second.AlreadyExists());
        EXPECT_FALSE(second.Held());
    }
    EXPECT_TRUE(platform::NamedMutexExists("VLDS-UPDATE.EXE"));
    EXPECT_FALSE(platform::NamedMutexExists("VLDS-LAUNCHER.EXE"));

    (void)!::write(release[1], "x", 1);
    ::waitpid(child, nullptr, 0);
    // The kernel released the name with the process.
    platform::NamedMutex after("VLDS-UPDATE.EXE");
    // Once the child has exited, a new object takes the name without seeing it as existing.
    EXPECT_FALSE(after.AlreadyExists());
    EXPECT_TRUE(after.Held());
    // Unlock frees the name while the object still lives, so NamedMutexExists turns false. Lock
    // then takes the name again and returns true.
    after.Unlock();
    EXPECT_FALSE(platform::NamedMutexExists("VLDS-UPDATE.EXE"));
    EXPECT_TRUE(after.Lock());
    EXPECT_TRUE(platform::NamedMutexExists("VLDS-UPDATE.EXE"));
}

TEST_F(RuntimeFolderTest, SharedBlockMessageNeverWaitsLongForItsGuard) {
    TempFolder game;
    const std::string backing = (game.path() / "launcher.temp").string();
    XShareMemory block;
    // After Create the backing file holds kSize zero bytes, as the first check shows.
    block.Create(backing);
    char message[XShareMemory::kSize];
    // The message fills the whole kSize buffer: the XML text carrying time 42, followed by zero
    // fill, as the last check shows.
    FormatShareMessage(message, 42);

    // A peer that keeps the guard: the message is dropped after a bounded wait.
    platform::NamedMutex peer("VLDSShareMem_MUTEX", false);
    // The guard's name is held from this process, so Write cannot get it.
    ASSERT_TRUE(peer.Lock());
    EXPECT_FALSE(block.Write(message));
    // The backing file is still all zeros, so nothing reached it while the guard was taken.
    EXPECT_EQ(ReadFile(game / "launcher.temp"), std::string(XShareMemory::kSize, '\0'));

    // A free guard: the whole block, text and zero fill, is in the backing file.
    peer.Unlock();
    EXPECT_TRUE(block.Write(message));
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><share_mem><flag>1</flag><time>42</time></share_mem>";
    EXPECT_EQ(ReadFile(game / "launcher.temp"), text + std::string(XShareMemory::kSize - text.size(), '\0'));
}

TEST(Language, ChineseOnlyForTheFirstLocaleVariableSetToZhCn) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        int expected;
    };
    // The first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty decides, even when a
    // later one says zh_CN. Chinese is given for 'zh_CN' alone or followed by '.' or '@'.
    // 'zh_CNX', 'zh_TW', 'C', empty and unset all give English.
    const Case cases[] = {
        {nullptr, nullptr, "zh_CN", platform::kLangChinesePrc},
        {nullptr, nullptr, "zh_CN.UTF-8", platform::kLangChinesePrc},
        {nullptr, nullptr, "zh_CN@pinyin", platform::kLangChinesePrc},
        {nullptr, nullptr, "zh_TW.UTF-8", platform::kLangEnglishUs},
        {nullptr, nullptr, "zh_CNX", platform::kLangEnglishUs},
        {nullptr, nullptr, "C", platform::kLangEnglishUs},
        {nullptr, nullptr, "", platform::kLangEnglishUs},
        {nullptr, nullptr, nullptr, platform::kLangEnglishUs},
        {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", platform::kLangEnglishUs},  // LC_ALL first
        {"zh_CN.UTF-8", "en_US.UTF-8", "C", platform::kLangChinesePrc},
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", platform::kLangChinesePrc},  // then LC_MESSAGES
        {"", "C", "zh_CN.UTF-8", platform::kLangEnglishUs},                 // an empty one is skipped
        {"", "", "zh_CN.UTF-8", platform::kLangChinesePrc},
    };
    const auto set = [](const char* name, const char* value) {
        if (value == nullptr) ::unsetenv(name);
        else ::setenv(name, value, 1);
    };
    // The three variables are saved first and restored at the end, unset if they were unset,
    // because setenv changes the environment for the whole test process.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const Case& c : cases) {
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        EXPECT_EQ(platform::GetSystemDefaultLangID(), c.expected)
            << (c.all ? c.all : "-") << " / " << (c.messages ? c.messages : "-") << " / " << (c.lang ? c.lang : "-");
    }
    for (const auto& [name, value] : saved) set(name, value ? value->c_str() : nullptr);
}

TEST(RuntimeFolder, WithoutXdgRuntimeDirOnlyAFolderOfThePlayersOwn) {
    TempFolder temp, cache;
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    // The TMPDIR candidate is named after the effective user id, such as 'vlds-1000' for uid 1000.
    // The other candidate is 'vlds-runtime' under XDG_CACHE_HOME.
    const std::string fallback = temp / ("vlds-" + std::to_string(::geteuid()));
    const std::string cached = cache / "vlds-runtime";
    // Each case prepares the TMPDIR candidate. Only a missing one, which RuntimeFolder then
    // creates, is taken. A folder open to others, a symbolic link or a folder owned by another
    // user is passed over for the cache candidate.
    const struct {
        const char* what;
        std::function<void()> prepare;
        bool fallbackTaken;
        bool needsRoot;
    } cases[] = {
        {"missing: made with mode 0700", [] {}, true, false},
        {"open to others (0755)",
         [&] {
             ::mkdir(fallback.c_str(), 0755);
             ::chmod(fallback.c_str(), 0755);
         },
         false, false},
        {"a link to a private folder", [&] {
             ::mkdir((temp / "elsewhere").c_str(), 0700);
             ::symlink((temp / "elsewhere").c_str(), fallback.c_str());
         }, false, false},
        {"made by another user", [&] {
             ::mkdir(fallback.c_str(), 0700);
             // Handing the folder to another user needs root, so this case runs only as root,
             // through needsRoot.
             ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
         }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        // Both candidates are removed before each case so that one case's folder cannot decide the
        // next.
        std::filesystem::remove_all(fallback);
        std::filesystem::remove_all(cached);
        c.prepare();
        const std::string folder = platform::RuntimeFolder();
        EXPECT_EQ(folder, (c.fallbackTaken ? fallback : cached) + "/");
        // IsOwnFolder with true must accept whatever folder RuntimeFolder chose.
        EXPECT_TRUE(platform::IsOwnFolder(folder, true));
        // The single instance works there.
        platform::NamedMutex first("VLDS-LAUNCHER.EXE");
        // Both objects live in one process. The first holds the name and the second sees it as
        // existing, which proves the chosen folder supports the single-instance check.
        platform::NamedMutex second("VLDS-LAUNCHER.EXE");
        EXPECT_TRUE(first.Held());
        EXPECT_TRUE(second.AlreadyExists());
    }
    // Neither place usable: no folder, and why.
    std::filesystem::remove_all(cached);
    // A plain file where the cache folder should be, next to the rejected TMPDIR candidate left by
    // the last case run, leaves no usable place.
    vlds_test::WriteFile(cached, "a file");
    std::string why;
    // With no usable place, RuntimeFolder returns an empty string and writes the reason into *why.
    // A NamedMutex then holds nothing.
    EXPECT_EQ(platform::RuntimeFolder(&why), "");
    EXPECT_NE(why.find("is a folder of this user's own with mode 0700"), std::string::npos) << why;
    EXPECT_FALSE(platform::NamedMutex("VLDS-LAUNCHER.EXE").Held());
    ::unsetenv("TMPDIR");
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(Process, StartsWithArgumentsAndFolder) {
    TempFolder folder;
    // Arguments reach the program as they are: no shell splits or expands them.
    platform::ProcessHandle process = platform::StartProcess(
        {"/bin/sh", "-c", "printf '%s|%s' \"$0\" \"$(pwd)\" > out", "two words; $HOME"}, folder.path().string());
    // A ProcessHandle tests false when the start failed. Wait returns the exit status.
    ASSERT_TRUE(process);
    EXPECT_EQ(process.Wait(), 0);
    // sh -c sets $0 from the first argument after the script. The output therefore shows that
    // argument arrived unsplit and unexpanded, and pwd shows the working folder was the one given.
    EXPECT_EQ(ReadFile(folder / "out"), "two words; $HOME|" + folder.path().string());

    EXPECT_EQ(platform::StartProcess({"/bin/sh", "-c", "exit 3"}).Wait(), 3);
    EXPECT_EQ(platform::StartProcess({"sh", "-c", "exit 0"}).Wait(), 0);  // found in PATH
}

TEST(Process, FailedStarts) {
    TempFolder folder;
    // Every failure is reported by the returned handle itself: a missing program, an empty
    // argument list, a missing working folder, and a file without execute permission.
    // StartDetached likewise fails for a missing program.
    EXPECT_FALSE(platform::StartProcess({folder / "missing-program"}));
    EXPECT_FALSE(platform::StartProcess({}));
    EXPECT_FALSE(platform::StartDetached({folder / "missing-program"}));
    EXPECT_FALSE(platform::StartProcess({"/bin/true"}, folder / "no-such-folder"));
    vlds_test::WriteFile(folder / "not-executable", "data");
    EXPECT_FALSE(platform::StartProcess({folder / "not-executable"}));
}

TEST(Process, ExecutablePath) {
    const std::string path = platform::ExecutablePath();
    // Only the last path component is compared, so the check holds wherever the binary was built.
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "vlds_core_tests");
}

}  // namespace

namespace {

TEST_F(RuntimeFolderTest, ActivationAnswersOnlyTheExactTitle) {
    // Nobody listening: nothing comes to the front.
    EXPECT_FALSE(platform::RequestActivation("VLDS-LAUNCHER.EXE", "ValdorSaga v1.0.0", 1000));

    std::vector<std::string> asked;
    platform::ActivationServer server;
    // The callback gets each title that arrives, and its return value becomes the request's
    // result. asked records which titles reached the server.
    ASSERT_TRUE(server.Start("VLDS-LAUNCHER.EXE", [&](const std::string& title) {
        asked.push_back(title);
        return title == "ValdorSaga v1.2.3";
    }));
    EXPECT_TRUE(platform::RequestActivation("VLDS-LAUNCHER.EXE", "ValdorSaga v1.2.3", 1000));
    EXPECT_FALSE(platform::RequestActivation("VLDS-LAUNCHER.EXE", "ValdorSaga", 1000));
    EXPECT_FALSE(platform::RequestActivation("VLDS-LAUNCHER.EXE", "two\nlines", 1000));  // never sent
    // Only the two titles without a newline reached the callback, in the order sent.
    EXPECT_EQ(asked, (std::vector<std::string>{"ValdorSaga v1.2.3", "ValdorSaga"}));

    server.Stop();
    // Stop removes the socket file, named after the activation name plus '.sock' in the runtime
    // folder. After that, requests fail again.
    EXPECT_FALSE(platform::PathExists(platform::RuntimeFolder() + "VLDS-LAUNCHER.EXE.sock"));
    EXPECT_FALSE(platform::RequestActivation("VLDS-LAUNCHER.EXE", "ValdorSaga v1.2.3", 1000));
}

TEST_F(RuntimeFolderTest, ActivationSurvivesASilentClient) {
    platform::ActivationServer server;
    ASSERT_TRUE(server.Start("VLDS-LAUNCHER.EXE", [](const std::string&) { return true; }));
    // A client that connects and sends nothing holds the channel at most for a while.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = platform::RuntimeFolder() + "VLDS-LAUNCHER.EXE.sock";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // This client connects straight to the server's socket path and never sends a title.
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The request still succeeds while the silent connection stays open, so one client that says
    // nothing does not block the others.
    EXPECT_TRUE(platform::RequestActivation("VLDS-LAUNCHER.EXE", "any", 5000));
    ::close(silent);
}

}  // namespace
