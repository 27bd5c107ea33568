#include "platform/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Files.h"

namespace platform {
namespace {

// A folder named by the environment; a relative one counts as none.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
}

// Makes the folder with mode 0700 when it is missing; true when it is then a real folder of
// this user's own that nobody else may enter.
bool PrivateFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0700);
    return IsOwnFolder(path, true);
}

std::string CacheFolder() {
    std::string cache = Environment("XDG_CACHE_HOME");
    if (!cache.empty()) return cache;
    std::string home = Environment("HOME");
    if (home.empty()) {
        const passwd* user = ::getpwuid(::geteuid());
        if (user == nullptr || user->pw_dir == nullptr) return {};
        home = user->pw_dir;
    }
    return home + "/.cache";
}

}  // namespace

std::string RuntimeFolder(std::string* why) {
    const std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (!runtime.empty() && IsDirectory(runtime)) return runtime.back() == '/' ? runtime : runtime + "/";

    const std::string uid = std::to_string(::geteuid());
    std::string temp = Environment("TMPDIR");
    if (temp.empty()) temp = "/tmp";
    const std::string fallback = temp + "/vlds-" + uid;
    if (PrivateFolder(fallback)) return fallback + "/";

    const std::string cache = CacheFolder();
    if (!cache.empty()) {
        ::mkdir(cache.c_str(), 0700);
        if (PrivateFolder(cache + "/vlds-runtime")) return cache + "/vlds-runtime/";
    }
    if (why != nullptr) {
        *why = "no folder for the locks: neither " + fallback + " nor " +
               (cache.empty() ? std::string("a cache folder") : cache + "/vlds-runtime") +
               " is a folder of this user's own with mode 0700";
    }
    return {};
}

std::string RuntimePath(const std::string& name) {
    const std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + name;
}

}  // namespace platform
