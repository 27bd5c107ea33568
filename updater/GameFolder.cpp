/*
 * Reaches files under one game folder through a folder descriptor opened once. Each relative path
 * is walked one part at a time with O_NOFOLLOW, so no symbolic link inside the folder is followed.
 * OpenParent is the shared walk, and OpenFile, PlaceFile and CanWrite build on it. Inspect walks
 * on its own to describe what stands at a path without changing anything. Open must succeed before
 * any other call, since every one starts from m_fd.
 */
#include "updater/GameFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "updater/FileIo.h"
#include "updater/FileList.h"

GameFolder::~GameFolder() {
    if (m_fd >= 0) ::close(m_fd);
}

bool GameFolder::Open(const std::string& root) {
    if (m_fd >= 0) ::close(m_fd);
    m_root = root;
    m_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_fd >= 0;
}

// Walks a duplicate of m_fd so the folder descriptor stays open, and each step closes the folder
// before it. For "a/b/c" it opens "a", then "b", sets leaf to "c" and returns the descriptor of
// "b". On failure it returns -1 with errno from the failing call.
int GameFolder::OpenParent(const std::string& path, bool create, std::string& leaf) const {
    UniqueFd dir(::dup(m_fd));
    std::size_t start = 0;
    for (std::size_t slash; dir.get() >= 0 && (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
        const std::string part = path.substr(start, slash - start);
        int next = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // With create, a missing folder is made and then opened; EEXIST covers a folder that
        // appeared between the two calls.
        if (next < 0 && errno == ENOENT && create && (::mkdirat(dir.get(), part.c_str(), 0777) == 0 || errno == EEXIST))
            next = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A symbolic link in the way fails as ELOOP or, for a link to a file, ENOTDIR.
        dir.reset(next);
    }
    leaf = path.substr(start);
    return dir.release();
}

int GameFolder::OpenFile(const std::string& path) const {
    std::string leaf;
    const UniqueFd dir(OpenParent(path, false, leaf));
    if (dir.get() < 0) return -1;
    UniqueFd fd(::openat(dir.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // Anything at the path that is not a regular file, a folder included, is reported as EISDIR. A
    // failed open falls through and returns -1 with its own errno.
    if (fd.get() >= 0 && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) {
        errno = EISDIR;
        return -1;
    }
    return fd.release();
}

bool GameFolder::PlaceFile(int fromDir, const std::string& fromName, const std::string& path, mode_t mode,
                           std::string& why) const {
    const auto fail = [&](const char* what) {
        why = std::string(what) + " \"" + PrintablePath(path) + "\": " + std::strerror(errno);
        return false;
    };
    std::string leaf;
    const UniqueFd dir(OpenParent(path, true, leaf));
    if (dir.get() < 0) return fail("cannot reach the folder of");
    // The mode is set on the staged file before the rename, so the file appears at the path with
    // its mode already in place.
    if (::fchmodat(fromDir, fromName.c_str(), mode, 0) != 0) return fail("cannot give its mode to");
    if (::renameat(fromDir, fromName.c_str(), dir.get(), leaf.c_str()) == 0) return true;
    // EXDEV means the two folders lie on different file systems, which is the one case handled by
    // copying.
    if (errno != EXDEV) return fail("cannot put");

    // Another file system: a copy beside the path replaces it in one step.
    const std::string partial = leaf + kPartSuffix;
    bool ok;
    {
        const UniqueFd in(::openat(fromDir, fromName.c_str(), O_RDONLY | O_CLOEXEC));
        const UniqueFd out(::openat(dir.get(), partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
        // fchmod repeats the mode because the mode given to openat is narrowed by the umask.
        ok = in.get() >= 0 && out.get() >= 0 && ::fchmod(out.get(), mode) == 0 && CopyData(in.get(), out.get());
    }
    // On any failure the partial file is removed and errno restored, so the message names the step
    // that failed.
    if (!ok || ::renameat(dir.get(), partial.c_str(), dir.get(), leaf.c_str()) != 0) {
        const int saved = errno;
        ::unlinkat(dir.get(), partial.c_str(), 0);
        errno = saved;
        return fail("cannot copy into place");
    }
    ::unlinkat(fromDir, fromName.c_str(), 0);
    return true;
}

bool GameFolder::CanWrite(const std::string& path) const {
    std::string folder = path;
    for (;;) {
        const std::size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
        std::string leaf;
        // Appending "/." makes OpenParent open the folder itself, with leaf ".". When folders are
        // missing the loop climbs: for "a/b/c" with no "a" it tests "a", then the game folder.
        const UniqueFd dir(folder.empty() ? ::dup(m_fd) : OpenParent(folder + "/.", false, leaf));
        // AT_EACCESS checks with the effective user and group ids.
        if (dir.get() >= 0) return ::faccessat(dir.get(), ".", W_OK, AT_EACCESS) == 0;
        if (errno != ENOENT || folder.empty()) return false;
    }
}

GameFolder::Entry GameFolder::Inspect(const std::string& path) const {
    Entry entry;
    const auto blocked = [&](const std::string& part, const char* what) {
        entry.kind = Kind::blocked;
        entry.reason = "\"" + PrintablePath(part) + "\" in the game folder is " + what;
        return entry;
    };
    UniqueFd dir(::dup(m_fd));
    for (std::size_t start = 0; dir.get() >= 0;) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
        // sofar runs up to the part being checked, so a message points at the first part in the
        // way.
        const std::string sofar = path.substr(0, slash);
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW describes a link itself rather than its target. A missing part at
        // any depth returns the entry as first built.
        if (::fstatat(dir.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? entry : blocked(sofar, "out of reach");
        if (S_ISLNK(st.st_mode)) return blocked(sofar, "a symbolic link");
        if (slash == std::string::npos) {
            if (S_ISDIR(st.st_mode)) return blocked(sofar, "a folder");
            if (!S_ISREG(st.st_mode)) return blocked(sofar, "not a regular file");
            entry.kind = Kind::file;
            entry.size = static_cast<std::uint64_t>(st.st_size);
            entry.mode = st.st_mode;
            return entry;
        }
        if (!S_ISDIR(st.st_mode)) return blocked(sofar, "a file where a folder belongs");
        dir.reset(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = slash + 1;
    }
    // Reached only when dup or a folder openat fails.
    return blocked(path, "out of reach");
}
