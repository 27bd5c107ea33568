// The file list of a game version: "files.ini.gz" in the version's folder on the update server
// (the folder the launcher's patch address names). It names every file of the version with
// its size, the SHA-256 digest of its content and its executable bit, and the files of the
// previous version that this one no longer has. A gzip-compressed text:
//
//   [version]
//   number=1.0.1
//   [files]
//   file=<sha256> <size> <x or -> <path>
//   [removed]
//   file=<path>
//
// A path runs from after its separating space to the end of the line, exactly as written.
// Sections and keys not named here are skipped, so that later lists can carry more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kFileListName[] = "files.ini.gz";
// Bounds of a list as a client takes it: compressed, and as text.
inline constexpr std::size_t kMaxFileListCompressed = 16u << 20;
inline constexpr std::size_t kMaxFileListText = 64u << 20;

struct GameFile {
    std::string path;        // relative, "/"-separated
    std::uint64_t size = 0;
    std::string sha256;      // digest text of the content
    bool executable = false;
};

struct FileList {
    std::uint32_t version = 0;  // major × 10000 + minor × 100 + build
    std::vector<GameFile> files;
    std::vector<std::string> removed;
};

// Why a path may not stand in a list, or an empty text when it may: it must be relative and
// "/"-separated, each part a plain name (not empty, not "." or "..", no "\"), without control
// characters, at most 4095 bytes with parts of at most 255, and not one of the launcher's own
// files.
std::string CheckGamePath(std::string_view path);

// The launcher's own files in the game folder, which no game version contains:
// launcher.exe, update.exe, launch.ini, version.xml, den.dat and launcher.temp, in any case.
bool IsLauncherFile(std::string_view path);

// A path as it may be shown: control bytes written as \xNN.
std::string PrintablePath(std::string_view path);

// Reads a list's text. The whole list is refused, with the reason in error, when any line
// breaks the format, a path breaks CheckGamePath, a path is listed twice, a file stands where
// another path needs a folder, or a removed path is also listed as a file.
bool ParseFileList(std::string_view text, FileList& list, std::string& error);
std::string FileListText(const FileList& list);

// Decompresses gzip data of at most limit bytes of text; false when it is damaged or longer.
bool GunzipBytes(std::string_view compressed, std::size_t limit, std::string& text);

// The one writer and the one reader of list files: path names the "files.ini.gz" file.
// Writing leaves either the whole new file or the old one.
bool WriteFileListFile(const std::string& path, const FileList& list, std::string& error);
bool ReadFileListFile(const std::string& path, FileList& list, std::string& error);
