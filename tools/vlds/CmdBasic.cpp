// vlds config, version and md5.
#include <cstdio>
#include <iostream>

#include "Commands.h"
#include "HttpDownload/MD5Checksum.h"
#include "launcher/LauncherConfig.h"
#include "launcher/VersionFile.h"
#include "platform/Files.h"

namespace vlds {
namespace {

// Takes --json; a usage error for anything else that looks like an option or an argument.
bool OnlyJsonFlag(Args& args, bool& json, int& exitCode) {
    // --json is taken from wherever it stands. Any other argument left, option or not, is reported
    // by its first one and gives the usage exit code through exitCode.
    json = TakeFlag(args, "--json");
    if (!args.empty()) {
        exitCode = UsageError("unexpected argument '" + args.front() + "'");
        return false;
    }
    return true;
}

}  // namespace

int CmdConfig(Args args) {
    bool json = false;
    int exitCode = kExitOk;
    if (!OnlyJsonFlag(args, json, exitCode)) return exitCode;
    LauncherSettings settings;
    settings.InitBaseFolder();
    settings.LoadLauncherConfig();
    // One table of keys and fields serves both outputs, so text and JSON list the same keys in the
    // same order; the pointers stay valid while settings lives.
    const std::pair<const char*, const std::string*> rows[] = {
        {"update_url", &settings.updateUrl},     {"game_program", &settings.gameProgram},
        {"config_tool", &settings.configTool},   {"dlc_tool", &settings.dlcTool},
        {"operation_id", &settings.operationId}, {"news_url", &settings.newsUrl},
        {"base_folder", &settings.baseFolder},
    };
    if (json) {
        JsonObject object;
        for (const auto& [key, value] : rows) object.Add(key, *value);
        PrintJson(object.Text());
    } else {
        for (const auto& [key, value] : rows) std::cout << key << ": " << *value << '\n';
    }
    return kExitOk;
}

int CmdVersion(Args args) {
    bool json = false;
    int exitCode = kExitOk;
    if (!OnlyJsonFlag(args, json, exitCode)) return exitCode;
    std::uint32_t version;
    {
        // Lives only while the version file is read, so what the parser writes goes to the
        // standard error.
        const StdoutToStderr parserMessages;
        version = ReadLocalVersion();
    }
    const std::string text = FormatVersion(version);
    if (json) {
        PrintJson(JsonObject().Add("number", std::int64_t(version)).Add("text", text).Text());
    } else {
        std::cout << version << ' ' << text << '\n';
    }
    return kExitOk;
}

int CmdMd5(Args args) {
    // No option parsing: each argument is a path.
    if (args.empty()) return UsageError("md5: name at least one file");
    int exitCode = kExitOk;
    for (const auto& path : args) {
        try {
            const std::string digest = GetFileMD5(path);
            std::cout << digest << "  " << path << '\n';
        } catch (const platform::FileError& e) {
            // Flushes the digests so far before the message, keeping both streams in order on a
            // shared terminal. The loop goes on, and any failure makes the exit code 1.
            std::cout.flush();
            Message(std::string("md5: ") + e.what());
            exitCode = kExitFailed;
        }
    }
    return exitCode;
}

}  // namespace vlds
