// The folder this user's named objects (locks, the activation socket) live in.
//
// $XDG_RUNTIME_DIR when it is set and is a folder. Otherwise "vlds-UID" in $TMPDIR (or /tmp),
// made with mode 0700 and taken only when it is a real folder (not a symbolic link) owned by
// this user with mode 0700, so that a folder another user made there in advance can neither
// block a start nor see the locks. Failing that, "vlds-runtime" in the user's cache folder
// ($XDG_CACHE_HOME, or ~/.cache), made and checked the same way.
#pragma once

#include <string>

namespace platform {

// The folder, an absolute path ending in "/"; empty when no safe folder can be had, with the
// reason in *why.
std::string RuntimeFolder(std::string* why = nullptr);
// The path of the named object name in that folder; empty when there is no folder.
std::string RuntimePath(const std::string& name);

}  // namespace platform
