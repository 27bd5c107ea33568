// Named mutexes and processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Files.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::ReadFile;
using vlds_test::TempFolder;

// Points the named objects at a folder of the test's own.
class RuntimeFolderTest : public testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", m_folder.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }
    TempFolder m_folder;
};

TEST_F(RuntimeFolderTest, NamedMutexBetweenProcesses) {
    EXPECT_EQ(platform::RuntimeFolder(), m_folder.path().string() + "/");
    EXPECT_FALSE(platform::NamedMutexExists("VLDS-UPDATE.EXE"));

    // A child process holds the name until it is told to end.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        platform::NamedMutex held("VLDS-UPDATE.EXE");
        char c = held.Held() ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');

    {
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
    EXPECT_FALSE(after.AlreadyExists());
    EXPECT_TRUE(after.Held());
    after.Unlock();
    EXPECT_FALSE(platform::NamedMutexExists("VLDS-UPDATE.EXE"));
    EXPECT_TRUE(after.Lock());
    EXPECT_TRUE(platform::NamedMutexExists("VLDS-UPDATE.EXE"));
}

TEST(Process, StartsWithArgumentsAndFolder) {
    TempFolder folder;
    // Arguments reach the program as they are: no shell splits or expands them.
    platform::ProcessHandle process = platform::StartProcess(
        {"/bin/sh", "-c", "printf '%s|%s' \"$0\" \"$(pwd)\" > out", "two words; $HOME"}, folder.path().string());
    ASSERT_TRUE(process);
    EXPECT_EQ(process.Wait(), 0);
    EXPECT_EQ(ReadFile(folder / "out"), "two words; $HOME|" + folder.path().string());

    EXPECT_EQ(platform::StartProcess({"/bin/sh", "-c", "exit 3"}).Wait(), 3);
    EXPECT_EQ(platform::StartProcess({"sh", "-c", "exit 0"}).Wait(), 0);  // found in PATH
}

TEST(Process, FailedStarts) {
    TempFolder folder;
    EXPECT_FALSE(platform::StartProcess({folder / "missing-program"}));
    EXPECT_FALSE(platform::StartProcess({}));
    EXPECT_FALSE(platform::StartDetached({folder / "missing-program"}));
    EXPECT_FALSE(platform::StartProcess({"/bin/true"}, folder / "no-such-folder"));
    vlds_test::WriteFile(folder / "not-executable", "data");
    EXPECT_FALSE(platform::StartProcess({folder / "not-executable"}));
}

TEST(Process, ExecutablePath) {
    const std::string path = platform::ExecutablePath();
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "vlds_core_tests");
}

}  // namespace
