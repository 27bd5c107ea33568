// The self-update engine's two file routines: decompressing what it downloads, and removing
// its temp folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

inline constexpr std::uint64_t kNoGunzipLimit = UINT64_MAX;
// A decompression never leaves the disk it writes on with less free space than this.
inline constexpr std::uint64_t kMinFreeBytes = 64ull << 20;

// Decompresses a gzip file next to itself. A path ending in ".gz" is the input and the output
// is the path without it; any other path is the output and the input is the path with ".gz"
// appended. Input that is not gzip data is copied unchanged. The output is written into a
// file made anew beside it (no link followed) and appears only when the whole input was
// decompressed (an older output stays untouched until then); the input is then removed.
// Returns false, with the reason in *why (and on the standard error or output), when the input
// cannot be opened, the output cannot be written, the input is damaged, the output would grow
// beyond limit bytes or leave less than kMinFreeBytes free on its disk, or the stop flag (if one
// is given) is set meanwhile; the input then stays and no partial output remains.
bool GunzipFile(const std::string& path, const std::atomic<bool>* stop = nullptr, std::uint64_t limit = kNoGunzipLimit,
                std::string* why = nullptr);

// Compresses input into the gzip file output at the given level (1 to 9). The output appears
// only when it was written whole; false when input cannot be read or output written.
bool GzipFile(const std::string& input, const std::string& output, int level);

// The permission bits of a program put where it replaces no file: 0755 less the umask.
unsigned NewProgramMode();

// Moves a file into folder (ending in "/") under its own name, replacing a file of that name.
// The file takes the permission bits of the file it replaces; with nothing to replace, a
// program is made executable (NewProgramMode) and any other file keeps its own bits.
// False when it could not be moved; the old file then stays.
bool MoveIntoFolder(const std::string& path, const std::string& folder, bool program = false);

// Deletes everything in a folder (path ending in "/") and then the folder. Symbolic links
// inside are removed themselves, never followed; a folder path that is itself a symbolic link
// removes the link alone. Returns 1 on success, 0 at the first entry
// that cannot be removed, leaving the rest in place.
int DeleteFolderTree(const std::string& folder);
