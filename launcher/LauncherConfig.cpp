/*
 * Fills LauncherSettings through the platform profile reader: the base folder from the current
 * folder, then each setting from launch.ini, or den.dat for the operating partner, with built-in
 * defaults for missing values. InitBaseFolder must run before LoadLauncherConfig, since the game
 * program path is built on baseFolder.
 */
#include "launcher/LauncherConfig.h"

#include "patch/IniReader.h"
#include "platform/Files.h"
#include "platform/Profile.h"

namespace {

constexpr char kLaunchIni[] = "./launch.ini";
constexpr char kDenDat[] = "./den.dat";

// One value into a 260-byte field (at most 259 characters), "0" when missing.
std::string ReadSetting(const char* file, const char* section, const char* key) {
    char value[260] = {};
    platform::GetProfileString(section, key, "0", value, sizeof value, file);
    return value;
}

// A missing entry reads as "0", the default ReadSetting passes, so "0" means missing; for example,
// a missing "config" key gives "ValdorConfigTool.exe".
std::string OrDefault(std::string value, const char* fallback) { return value == "0" ? fallback : value; }

}  // namespace

void LauncherSettings::InitBaseFolder() {
    baseFolder = platform::GetCurrentFolder();
    // An unreadable current folder (removed while we run) leaves the paths relative to it.
    if (baseFolder.empty()) baseFolder = ".";
    // For example, "/opt/game" becomes "/opt/game/", so baseFolder + "Valdor.exe" names a file
    // inside it.
    if (baseFolder.back() != '/') baseFolder += '/';
}

void LauncherSettings::LoadLauncherConfig() {
    updateUrl = ReadSetting(kLaunchIni, "update", "url");
    if (updateUrl == "0" || updateUrl.size() < 7) updateUrl = kDefaultUpdateUrl;
    gameProgram = baseFolder + OrDefault(ReadSetting(kLaunchIni, "update", "start"), "Valdor.exe");
    configTool = OrDefault(ReadSetting(kLaunchIni, "update", "config"), "ValdorConfigTool.exe");
    dlcTool = OrDefault(ReadSetting(kLaunchIni, "update", "dlc"), "ValdorDLCTools.exe");
    operationId = ReadSetting(kDenDat, "JointOperation", "OperationId");
    newsUrl = OrDefault(GetIniValue(kLaunchIni, "exposition", operationId), kDefaultNewsUrl);
    supportUrl = OrDefault(ReadSetting(kLaunchIni, "support", "url"), kHasSupportServer ? kDefaultSupportUrl : "");
}
