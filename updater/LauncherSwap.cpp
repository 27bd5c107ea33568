#include "updater/LauncherSwap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "patch/PatchFiles.h"
#include "patch/PatchUpdate.h"
#include "platform/Process.h"
#include "updater/FileIo.h"
#include "updater/FileList.h"
#include "updater/GameFolder.h"

namespace {

constexpr char kLauncherName[] = "launcher.exe";

// The path with every link resolved, or empty when it does not exist.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// A regular file (not a link) in folder: its name, or empty.
std::string NameIn(const std::string& path, const std::string& folder) {
    struct stat st {};
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (slash == std::string::npos || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        RealPath(path.substr(0, slash + 1)) != RealPath(folder))
        return {};
    return name;
}

// Puts the file name of folder in place as launcher.exe with the permission bits mode.
bool Place(const GameFolder& game, const std::string& folder, const std::string& name, mode_t mode,
           PatchError& error) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string why;
    if (dir.get() < 0 || !game.PlaceFile(dir.get(), name, kLauncherName, mode, why))
        return error.Fail(PatchFailure::local, why.empty() ? "cannot open " + folder : why);
    return true;
}

}  // namespace

bool PlaceNewLauncher(const GameFolder& game, const std::string& path, PatchError& error) {
    const std::string temp = UpdatesFolderOf(game.Root()) + "TEMP/";
    if (NameIn(path, temp) != kLauncherName)
        return error.Fail(PatchFailure::unsafe, "\"" + PrintablePath(path) + "\" is not launcher.exe in " + temp);
    // A fetched launcher takes the permission bits of the launcher.exe it replaces, or those of
    // a new program, as MoveIntoFolder gives them.
    const GameFolder::Entry old = game.Inspect(kLauncherName);
    return Place(game, temp, kLauncherName, old.kind == GameFolder::Kind::file ? old.mode & 0777 : NewProgramMode(),
                 error);
}

bool RenameLauncher(const GameFolder& game, const std::string& path, int waitSeconds, PatchError& error) {
    const std::string name = NameIn(path, game.Root());
    if (name.empty() || name == kLauncherName)
        return error.Fail(PatchFailure::unsafe,
                          "\"" + PrintablePath(path) + "\" is not a launcher of another name in " + game.Root());
    const std::string program = RealPath(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (platform::IsProgramRunning(program)) {
        if (std::chrono::steady_clock::now() > deadline)
            return error.Fail(PatchFailure::local, program + " did not end within " + std::to_string(waitSeconds) + " s");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The launcher that ran under another name keeps its own permission bits: it is a program.
    if (!Place(game, game.Root(), name, game.Inspect(name).mode & 0777, error)) return false;
    const std::string launcher = game.Root() + "/" + kLauncherName;
    if (!platform::StartDetached({launcher}, game.Root()))
        return error.Fail(PatchFailure::local, "cannot start " + launcher);
    return true;
}
