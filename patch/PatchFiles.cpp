/*
 * Holds the self-update's file steps: gzip decompression and compression through zlib, moving
 * files into a folder with carried-over permissions, and recursive folder removal. Both gzip
 * routines write to a ".part" file and rename it into place only when it is complete. GunzipFile
 * keeps one reason string, set through its failed lambda, and deletes the partial output in a
 * single place at the end.
 */
#include "patch/PatchFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Files.h"

bool GunzipFile(const std::string& path, const std::atomic<bool>* stop, std::uint64_t limit, std::string* why) {
    // Example: "data/a.pak.gz" reads that file and writes "data/a.pak"; "data/a.pak" reads
    // "data/a.pak.gz" and writes the same output.
    const bool named = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    const std::string input = named ? path : path + ".gz";
    const std::string output = named ? path.substr(0, path.size() - 3) : path;
    const std::string partial = output + ".part";
    std::string reason;
    // failed stores the reason and returns false, so each check sets both complete and the reason
    // in one expression.
    const auto failed = [&](std::string text) {
        reason = std::move(text);
        return false;
    };

    gzFile in = gzopen(input.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "%s: can't gzopen %s\n", input.c_str(), output.c_str());
        if (why != nullptr) *why = "cannot open " + input;
        return false;
    }
    // Gives zlib a 128 KiB input buffer.
    gzbuffer(in, 1 << 17);
    platform::File out;
    using F = platform::File;
    const std::size_t slash = output.rfind('/');
    // The folder keeps its trailing slash, and a bare file name means the current folder; it
    // serves only the free-space query.
    const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    bool complete = true;
    // When the .part file cannot be opened, complete is false and the loop never runs, but gzclose
    // and the cleanup below still run.
    if (int error = 0; !out.Open(partial, F::modeWrite | F::modeFresh | F::typeBinary, &error))
        complete = failed("cannot write " + partial + ": " + std::strerror(error));

    // The free space is read once: what this output takes of it is counted as it is written.
    std::uint64_t freeBefore = 0;
    const bool freeKnown = platform::GetFreeSpace(folder, freeBefore);
    std::vector<char> data(16384);
    std::uint64_t written = 0;
    while (complete) {
        if (stop != nullptr && *stop) {
            complete = failed("stopped");
            break;
        }
        const int n = gzread(in, data.data(), static_cast<unsigned>(data.size()));
        if (n <= 0) {
            // The end of the data, or damaged data: a stream cut short also ends with 0.
            int code = Z_OK;
            const char* text = gzerror(in, &code);
            if (code != Z_OK) {
                std::fprintf(stderr, "%s: %s\n", input.c_str(), text);
                complete = failed(input + ": " + text);
            }
            break;
        }
        written += static_cast<std::uint64_t>(n);
        if (written > limit) {
            complete = failed("decompressed beyond the limit of " + std::to_string(limit) + " bytes");
            break;
        }
        // Example: with 100 MiB free at the start, the check fails once more than 36 MiB is
        // written, because 36 MiB + 64 MiB then exceeds what was free.
        if (freeKnown && freeBefore < written + kMinFreeBytes) {
            complete = failed("less than " + std::to_string(kMinFreeBytes >> 20) + " MiB would stay free on the disk");
            break;
        }
        try {
            out.Write(data.data(), static_cast<std::size_t>(n));
        } catch (const platform::FileError& e) {
            std::fputs("failed fwrite", stdout);
            complete = failed(e.what());
        }
    }
    out.Close();
    // gzclose checks the stream's trailer; its error counts only when nothing failed before, so
    // the first reason is kept.
    if (gzclose(in) != Z_OK && complete) {
        std::fputs("failed gzclose", stdout);
        complete = failed(input + ": damaged end");  // wrong check value or length
    }

    // The rename comes after both handles are closed, so the output only ever appears whole.
    if (complete && !platform::RenameFile(partial, output)) complete = failed("cannot put " + output + " in place");
    if (!complete) {
        platform::DeleteFile(partial);
        if (why != nullptr) *why = reason;
        return false;
    }
    // The input is removed only once the output is in place.
    platform::DeleteFile(input);
    return true;
}

bool GzipFile(const std::string& input, const std::string& output, int level) {
    std::FILE* in = std::fopen(input.c_str(), "rb");
    if (in == nullptr) return false;
    const std::string partial = output + ".part";
    const std::string mode = "wb" + std::to_string(level);
    gzFile out = gzopen(partial.c_str(), mode.c_str());
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    bool complete = true;
    std::vector<char> data(1 << 16);
    for (;;) {
        const std::size_t n = std::fread(data.data(), 1, data.size(), in);
        // A short gzwrite marks failure. A read shorter than the buffer means end of file or an
        // error, and ferror below tells the two apart.
        if (n > 0 && gzwrite(out, data.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) complete = false;
        if (n < data.size() || !complete) break;
    }
    if (std::ferror(in)) complete = false;
    std::fclose(in);
    if (gzclose(out) != Z_OK) complete = false;
    // On any failure the partial output is deleted, and an existing output stays unchanged.
    if (!complete || !platform::RenameFile(partial, output)) {
        platform::DeleteFile(partial);
        return false;
    }
    return true;
}

unsigned NewProgramMode() { return 0755 & ~platform::CreationMask(); }

bool MoveIntoFolder(const std::string& path, const std::string& folder, bool program) {
    // The name is the part after the last "/"; a path without "/" gives npos + 1, which is 0, so
    // the whole path is used.
    const std::string target = folder + path.substr(path.rfind('/') + 1);
    unsigned mode = 0;
    // The replaced file's mode is copied onto the new file before the rename, so replacing a file
    // keeps its permissions.
    if (platform::GetPermissions(target, mode)) {
        if (!platform::SetPermissions(path, mode)) return false;
    } else if (program && !platform::SetPermissions(path, NewProgramMode())) {
        return false;
    }
    // rename replaces the destination in one step: there is never a moment without a file.
    return platform::RenameFile(path, target);
}

int DeleteFolderTree(const std::string& folder) {
    // A link where the folder should be goes itself; what it points to stays.
    std::string self = folder;
    while (self.size() > 1 && self.back() == '/') self.pop_back();
    if (struct stat st {}; ::lstat(self.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return ::unlink(self.c_str()) == 0 ? 1 : 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = folder + name;
            struct stat st {};
            // lstat does not follow links, so a link to a folder counts as a file and is deleted
            // rather than descended into.
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                if (!DeleteFolderTree(path + "/")) return 0;
            } else if (!platform::DeleteFile(path)) {
                return 0;
            }
        }
    }
    // The directory stream is closed before RemoveFolder removes the now empty folder.
    dir.reset();
    return platform::RemoveFolder(folder) ? 1 : 0;
}
