// What the launcher and the patch program update.exe agree on: the program's command lines,
// its mutex, and starting it.
#pragma once

#include <string>
#include <vector>

#include "platform/Process.h"

inline constexpr char kInstanceMutexName[] = "VLDS-LAUNCHER.EXE";
inline constexpr char kUpdaterMutexName[] = "VLDS-UPDATE.EXE";

// The switches of update.exe: the path of a launcher executable with another name, the
// address of the next game patch, the path of a verified new launcher.exe.
inline constexpr char kSwitchRename[] = "/t";
inline constexpr char kSwitchVersion[] = "/v";
inline constexpr char kSwitchLauncher[] = "/l";

// The command of update.exe in the base folder with one switch and its argument. Each is one
// argument of the program, so spaces in a path reach it intact.
std::vector<std::string> UpdaterCommand(const std::string& baseFolder, const char* switchText, const std::string& argument);

// A patch address that may be handed to the patch program: none with a space, a tab or a
// double quote, which the program would read as the end of its argument.
bool IsPatchAddressUsable(const std::string& address);

// Starts a program as a separate process and does not wait for it; the handle lets a caller
// wait for its end. Empty when it could not be started.
platform::ProcessHandle StartProgram(const std::vector<std::string>& command);
