// The launcher's settings: the programs it starts, its update server and its news page, read
// from launch.ini and den.dat in the current folder with built-in defaults, and the base folder
// all its own files are found in.
#pragma once

#include <string>

#include "BuildSettings.h"

// The built-in web addresses: the host parts are build settings, the paths are fixed.
inline constexpr char kDefaultUpdateUrl[] = VLDS_PATCH_SERVER "/update/";
inline constexpr char kDefaultNewsUrl[] = VLDS_LINK_SERVER "/link/00000115";
inline constexpr char kLinkAreaUrl1[] = VLDS_LINK_SERVER "/link/00000107";
inline constexpr char kLinkAreaUrl2[] = VLDS_LINK_SERVER "/link/00000108";
inline constexpr char kServiceCentreUrl[] = VLDS_LINK_SERVER "/link/00000110";
inline constexpr char kBindPageUrl[] = VLDS_LINK_SERVER "/link/00000112";
// Where the hardware check sends its reports; none when the build names no support server.
inline constexpr char kDefaultSupportUrl[] = VLDS_SUPPORT_SERVER "/support/report";
inline constexpr bool kHasSupportServer = sizeof VLDS_SUPPORT_SERVER > 1;

struct LauncherSettings {
    std::string updateUrl;    // base address of the update server folder
    std::string gameProgram;  // always with the base folder in front
    std::string configTool;
    std::string dlcTool;
    std::string operationId;  // the operating partner; selects the news page
    std::string newsUrl;
    std::string supportUrl;   // the upload address of the hardware check; empty: none
    std::string baseFolder;   // the current folder when the settings were made, ending in "/"
    std::string exePath;      // the launcher's own executable, set by the main window

    // Takes the base folder from the current folder.
    void InitBaseFolder();
    // Reads every INI-based setting again from "./launch.ini" and "./den.dat". A value of
    // exactly "0" (which a missing file, section or key gives) takes the default; the update
    // address also does when it is shorter than 7 characters. The support address is
    // "url" of section "support", else the built-in one.
    void LoadLauncherConfig();
};
