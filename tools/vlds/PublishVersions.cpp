/*
 * Builds the update server's game versions from a release folder, one version at a time in
 * ascending number order. ReadTree walks a version's folder into a file list sorted by path, each
 * entry with its size, SHA-256 and owner execute bit, and remembers where each file lies.
 * PublishVersions hands each file to StoreObject, works out the removed files against the version
 * just before it, checks the list by parsing its own text back, then writes files.ini.gz and a
 * manifest section. The ascending order matters because each version's removed files can come from
 * the list made for the one before it in the same run.
 */
#include "PublishVersions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

#include "launcher/VersionFile.h"
#include "patch/Sha256.h"
#include "platform/Text.h"
#include "updater/FileList.h"
#include "updater/ObjectStore.h"

namespace vlds {
namespace fs = std::filesystem;

namespace {

// The game tree of one version: its list, and where each listed file lies in the release.
struct Tree {
    FileList list;
    // Maps each relative game path to the file's path in the release; StoreObject reads the
    // content from there.
    std::map<std::string, fs::path> sources;
};

bool ReadTree(const fs::path& root, Tree& tree, std::string& error) {
    std::error_code walkError;
    for (auto it = fs::recursive_directory_iterator(root, walkError); !walkError && it != fs::recursive_directory_iterator();
         it.increment(walkError)) {
        const fs::path& path = it->path();
        // Relative to the version folder, with forward slashes on any system: ROOT/data/maps/x.bin
        // gives "data/maps/x.bin".
        const std::string relative = path.lexically_relative(root).generic_string();
        // This check comes before the folder and file tests, because those follow links; a link to
        // a folder or file is therefore refused instead of passing as one. The walk itself does
        // not descend into linked folders.
        if (it->is_symlink()) {
            error = path.string() + " is a symbolic link; a game version holds files and folders only";
            return false;
        }
        if (it->is_directory()) continue;
        if (!it->is_regular_file()) {
            error = path.string() + " is not a regular file";
            return false;
        }
        if (const std::string why = CheckGamePath(relative); !why.empty()) {
            error = root.filename().string() + ": " + why;
            return false;
        }
        GameFile file;
        file.path = relative;
        struct stat st {};
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // The hash, size and mode all come from one open descriptor, so they describe the same
        // file. The descriptor is closed whether or not the reading worked.
        const bool read = fd >= 0 && ::fstat(fd, &st) == 0 && GetFdSha256(fd, file.sha256);
        if (fd >= 0) ::close(fd);
        if (!read) {
            error = "cannot read " + path.string();
            return false;
        }
        file.size = static_cast<std::uint64_t>(st.st_size);
        file.executable = (st.st_mode & S_IXUSR) != 0;
        tree.sources[relative] = path;
        tree.list.files.push_back(std::move(file));
    }
    if (walkError) {
        error = "cannot read " + root.string() + ": " + walkError.message();
        return false;
    }
    // Sorting by path makes the list independent of the order the directory walk returned.
    std::sort(tree.list.files.begin(), tree.list.files.end(),
              [](const GameFile& a, const GameFile& b) { return a.path < b.path; });
    return true;
}

}  // namespace

// An option that is left out keeps its default; one given without a value fails. For example,
// --object-block-size 0 is refused, while 1048576 becomes the block size.
bool TakeVersionOptions(Args& args, VersionOptions& options, std::string& problem) {
    std::string blockSize, threads;
    bool missing = false;
    TakeOption(args, "--object-block-size", blockSize, missing);
    TakeOption(args, "--object-threads", threads, missing);
    if (missing) {
        problem = "--object-block-size and --object-threads need a value";
        return false;
    }
    if (!blockSize.empty()) {
        const std::int32_t value = platform::DecimalToInt32(blockSize);
        if (value < 1 || value > std::int32_t(kMaxBlockSize)) {
            problem = "--object-block-size takes 1 to 16777216";
            return false;
        }
        options.blockSize = static_cast<std::uint32_t>(value);
    }
    if (!threads.empty()) {
        options.threads = platform::DecimalToInt32(threads);
        if (options.threads < 1 || options.threads > kMaxConnections) {
            problem = "--object-threads takes 1 to 8";
            return false;
        }
    }
    return true;
}

bool PublishVersions(const fs::path& src, const fs::path& dst, const VersionOptions& options, std::ostream& manifest,
                     std::string& error) {
    // The map orders the parsed numbers, so versions are published in ascending order whatever
    // order the listing gives. When there is no versions folder, no version is published.
    std::map<std::uint32_t, std::string> release;  // number -> folder name
    if (fs::is_directory(src / "versions")) {
        for (const auto& entry : fs::directory_iterator(src / "versions")) {
            const std::string name = entry.path().filename().string();
            std::uint32_t number = 0;
            if (!entry.is_directory() || entry.is_symlink() || !ParseVersionText(name, number)) {
                error = "versions/" + name + " is not a folder named X.Y.Z (each part 0 to 99)";
                return false;
            }
            release[number] = name;
        }
    }
    // Versions published into dst before, for the removed files of the release's first one.
    std::set<std::uint32_t> published;
    std::error_code listError;
    // When dst/patch cannot be listed, as on a first publish, listError is set and published stays
    // empty. Only folders that hold a file list count as published.
    for (const auto& entry : fs::directory_iterator(dst / "patch", listError)) {
        std::uint32_t number = 0;
        if (ParseVersionText(entry.path().filename().string(), number) && fs::exists(entry.path() / kFileListName))
            published.insert(number);
    }

    const fs::path store = dst / "patch" / kObjectsFolder;
    std::error_code makeError;
    fs::create_directories(store, makeError);
    if (makeError) {
        error = "cannot create " + store.string() + ": " + makeError.message();
        return false;
    }
    std::map<std::uint32_t, FileList> lists;  // the release's, as they are made
    for (const auto& [number, name] : release) {
        Tree tree;
        if (!ReadTree(src / "versions" / name, tree, error)) return false;
        tree.list.version = number;
        std::size_t added = 0;
        for (const auto& file : tree.list.files) {
            bool stored = false;
            if (!StoreObject(store.string(), tree.sources[file.path].string(), file.sha256, options.blockSize,
                             options.threads, stored, error))
                return false;
            // stored tells whether the content was new to the store; their count is the report's
            // "new contents".
            added += stored ? 1 : 0;
        }

        // The version before this one, from the release or from what dst holds already.
        std::uint32_t previous = 0;
        // previous is the highest version below this one, taken from dst or from this run.
        // Example: dst holds 3 and 7, and the release holds 5, 7 and 9. Then 5 gets 3, read from
        // dst; 7 gets 5 from this run; 9 gets 7, which this run also made, so the fresh list is
        // used rather than dst's.
        for (const std::uint32_t known : published)
            if (known < number) previous = std::max(previous, known);
        const auto before = lists.empty() ? lists.end() : std::prev(lists.end());
        if (before != lists.end() && before->first > previous) previous = before->first;
        FileList older;
        if (before != lists.end() && before->first == previous) {
            older = before->second;
        } else if (previous != 0) {
            const fs::path path = dst / "patch" / FormatVersion(previous) / kFileListName;
            if (!ReadFileListFile(path.string(), older, error)) return false;
        }
        std::set<std::string> now;
        for (const auto& file : tree.list.files) now.insert(file.path);
        for (const auto& file : older.files)
            if (!now.count(file.path)) tree.list.removed.push_back(file.path);

        // The same checks a client makes, so that no client refuses what is published here.
        std::string why;
        // The text is parsed back into tree.list itself, so the list written below is the list as
        // a client reads it.
        if (!ParseFileList(FileListText(tree.list), tree.list, why)) {
            error = "versions/" + name + ": " + why;
            return false;
        }
        const fs::path folder = dst / "patch" / name;
        fs::create_directories(folder, makeError);
        if (makeError || !WriteFileListFile((folder / kFileListName).string(), tree.list, error)) {
            // When the folder could not be made, WriteFileListFile was never called, so the
            // folder's reason is given.
            if (error.empty()) error = "cannot create " + folder.string() + ": " + makeError.message();
            return false;
        }
        manifest << "\n[version " << name << "]\nurl=" << name << "/\nver=" << number << '\n';
        std::cout << "version " << name << " " << number << ": " << tree.list.files.size() << " files, " << added
                  << " new contents, " << tree.list.removed.size() << " removed\n";
        lists[number] = std::move(tree.list);
    }
    return true;
}

}  // namespace vlds
