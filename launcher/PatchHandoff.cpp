/*
 * Builds update.exe's command line, rejects patch addresses that would split its argument, and
 * starts programs through the platform process layer.
 */
#include "launcher/PatchHandoff.h"

std::vector<std::string> UpdaterCommand(const std::string& baseFolder, const char* switchText, const std::string& argument) {
    return {baseFolder + "update.exe", switchText, argument};
}

bool IsPatchAddressUsable(const std::string& address) { return address.find_first_of(" \t\"") == std::string::npos; }

platform::ProcessHandle StartProgram(const std::vector<std::string>& command) { return platform::StartProcess(command); }
