#include "patch/PatchFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/Files.h"

bool GunzipFile(const std::string& path, const std::atomic<bool>* stop) {
    const bool named = path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
    const std::string input = named ? path : path + ".gz";
    const std::string output = named ? path.substr(0, path.size() - 3) : path;
    const std::string partial = output + ".part";

    gzFile in = gzopen(input.c_str(), "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "%s: can't gzopen %s\n", input.c_str(), output.c_str());
        return false;
    }
    gzbuffer(in, 1 << 17);
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        gzclose(in);
        return false;
    }

    bool complete = true;
    std::vector<char> data(16384);
    for (;;) {
        if (stop != nullptr && *stop) {
            complete = false;
            break;
        }
        const int n = gzread(in, data.data(), static_cast<unsigned>(data.size()));
        if (n <= 0) {
            // The end of the data, or damaged data: a stream cut short also ends with 0.
            int code = Z_OK;
            const char* reason = gzerror(in, &code);
            if (code != Z_OK) {
                std::fprintf(stderr, "%s: %s\n", input.c_str(), reason);
                complete = false;
            }
            break;
        }
        if (std::fwrite(data.data(), 1, static_cast<std::size_t>(n), out) < static_cast<std::size_t>(n)) {
            std::fputs("failed fwrite", stdout);
            complete = false;
            break;
        }
    }
    if (std::fclose(out) != 0) {
        std::fputs("failed fclose", stdout);
        complete = false;
    }
    if (gzclose(in) != Z_OK) {
        std::fputs("failed gzclose", stdout);
        complete = false;  // a damaged end: wrong check value or length
    }

    if (!complete || !platform::RenameFile(partial, output)) {
        platform::DeleteFile(partial);
        return false;
    }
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
        if (n > 0 && gzwrite(out, data.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) complete = false;
        if (n < data.size() || !complete) break;
    }
    if (std::ferror(in)) complete = false;
    std::fclose(in);
    if (gzclose(out) != Z_OK) complete = false;
    if (!complete || !platform::RenameFile(partial, output)) {
        platform::DeleteFile(partial);
        return false;
    }
    return true;
}

bool MoveIntoFolder(const std::string& path, const std::string& folder, bool program) {
    const std::string target = folder + path.substr(path.rfind('/') + 1);
    unsigned mode = 0;
    if (platform::GetPermissions(target, mode)) {
        if (!platform::SetPermissions(path, mode)) return false;
    } else if (program && !platform::SetPermissions(path, 0755 & ~platform::CreationMask())) {
        return false;
    }
    // rename replaces the destination in one step: there is never a moment without a file.
    return platform::RenameFile(path, target);
}

int DeleteFolderTree(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = folder + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                if (!DeleteFolderTree(path + "/")) return 0;
            } else if (!platform::DeleteFile(path)) {
                return 0;
            }
        }
    }
    dir.reset();
    return platform::RemoveFolder(folder) ? 1 : 0;
}
