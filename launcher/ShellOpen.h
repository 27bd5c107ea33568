// Opening programs, documents and web pages the way the desktop does.
#pragma once

#include <string>

// A program file (an executable file) is started, in workingFolder when one is given; any
// other existing file and every web address go to the desktop's opener. A relative path is
// taken from the current folder. False when nothing could be opened.
bool ShellOpen(const std::string& target, const std::string& workingFolder = std::string());
