/*
 * Wraps POSIX file calls for the platform layer. File owns one descriptor: Open turns mode and
 * share flags into open flags plus a non-blocking flock, and Read, Write, Seek and the length
 * calls throw FileError through Fail when the call they make fails. The free functions answer
 * questions about paths and write files so that a failure leaves no half-written file at the
 * target: WriteNewFile removes its own attempt, and ReplaceFile writes a temporary file beside the
 * target and renames it over the target. HideFile adds names to a folder's .hidden list through
 * ReplaceFile.
 */
#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

// The message is the path, a colon and the system's text for the error number.
FileError::FileError(const std::string& path, int code)
    : std::runtime_error(path + ": " + std::strerror(code)), m_path(path), m_code(code) {}

File::~File() { Close(); }

bool File::Open(const std::string& path, unsigned flags, int* error) noexcept {
    Close();
    // Reading is off only when modeWrite is the sole mode bit set; modeReadWrite, with or without
    // modeWrite, gives O_RDWR.
    const bool reads = (flags & (modeWrite | modeReadWrite)) != modeWrite;
    const bool writes = (flags & (modeWrite | modeReadWrite)) != 0;
    int oflags = O_CLOEXEC;
    oflags |= writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (flags & modeCreate) oflags |= O_CREAT;
    if (flags & modeFresh) {
        // Whatever is at the path goes first, a symbolic link as itself; the new file is made
        // there and nowhere else.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            if (error) *error = errno;
            return false;
        }
        // With O_CREAT, O_EXCL makes the open fail if anything, a link included, appeared at the
        // path after the unlink.
        oflags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    }

    int fd;
    do {
        fd = ::open(path.c_str(), oflags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }

    int lock = 0;
    // flock has only shared and exclusive locks, so a writer that denies other writers takes the
    // exclusive one, while readers share theirs.
    if (flags & shareExclusive) lock = LOCK_EX;
    else if (flags & shareDenyWrite) lock = writes ? LOCK_EX : LOCK_SH;
    // LOCK_NB makes a conflicting lock fail at once with EWOULDBLOCK instead of waiting for it.
    if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (error) *error = e;
        return false;
    }
    // Emptying an existing file waits for the lock, so that a sharing violation never
    // truncates a file somebody else is using.
    if ((flags & modeCreate) && !(flags & modeNoTruncate) && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        if (error) *error = e;
        return false;
    }
    // The path is kept only for the messages of FileError.
    m_fd = fd;
    m_path = path;
    return true;
}

void File::Close() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);  // also releases the lock
        m_fd = -1;
    }
}

// errno belongs to the call that has just failed; a File that is not open reports EBADF.
void File::Fail() const { throw FileError(m_path, m_fd < 0 ? EBADF : errno); }

std::size_t File::Read(void* buffer, std::size_t count) {
    if (m_fd < 0) Fail();
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, count);
        // 0 is the end of the file; interrupted reads are retried.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) Fail();
    }
}

void File::Write(const void* data, std::size_t count) {
    if (m_fd < 0) Fail();
    auto p = static_cast<const char*>(data);
    while (count > 0) {
        // write may take fewer bytes than asked, so the loop advances by what was taken until
        // everything is written.
        const ssize_t n = ::write(m_fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail();
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
}

std::uint64_t File::Seek(std::int64_t offset, SeekFrom from) {
    if (m_fd < 0) Fail();
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(m_fd, offset, whence);
    if (pos < 0) Fail();
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t File::GetLength() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) Fail();
    return static_cast<std::uint64_t>(st.st_size);
}

void File::SetLength(std::uint64_t length) {
    if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(length)) != 0) Fail();
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsOwnFolder(const std::string& path, bool privateOnly) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Trailing slashes are dropped so that lstat looks at the last name itself, since a path
    // ending in a slash is followed through a symbolic link; "/" itself is kept.
    struct stat st {};
    // privateOnly needs exactly 0700 across all permission bits, setuid, setgid and sticky
    // included, so both 0755 and 01700 fail.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (!privateOnly || (st.st_mode & 07777) == 0700);
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool GetFileSize(const std::string& path, std::uint64_t& size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool IsPlainFileName(std::string_view name) {
    // The length 3 keeps the zero byte in the set; a view built from the literal alone would end
    // at that byte.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    File file;
    if (!file.Open(path, File::modeRead | File::typeBinary)) return false;
    try {
        char piece[65536];
        for (;;) {
            const std::size_t n = file.Read(piece, sizeof piece);
            if (n == 0) return true;
            bytes.append(piece, n);
        }
    } catch (const FileError&) {
        // A failed read leaves no partial contents behind.
        bytes.clear();
        return false;
    }
}

bool DeleteFile(const std::string& path) {
    struct stat st {};
    // lstat makes a symbolic link count as a file, so the link itself is deleted and never its
    // target; folders are refused.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool GetPermissions(const std::string& path, unsigned& mode) {
    struct stat st {};
    // Only a regular file at the path itself counts; a link is not followed.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    mode = st.st_mode & 0777;
    return true;
}

bool SetPermissions(const std::string& path, unsigned mode) {
    // O_NOFOLLOW refuses a link at the path, and O_NONBLOCK keeps the open of a FIFO from waiting
    // for a writer; fchmod then changes exactly the object that fstat checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool done = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, mode & 0777) == 0;
    ::close(fd);
    return done;
}

unsigned CreationMask() {
    // The kernel reports it; umask() itself cannot be read without setting it, which would
    // race with other threads creating files.
    std::ifstream status("/proc/self/status");
    std::string line;
    // "Umask:" is 6 characters, and the rest is read as octal, so "Umask:\t0022" gives 022.
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    // 022 is used when the status file has no such line or cannot be read.
    return 022;
}

bool SetModificationTime(const std::string& path, std::int64_t seconds) {
    struct timespec times[2] = {};
    // UTIME_OMIT leaves the access time as it is; the modification time is set to whole seconds
    // with zero nanoseconds, and flags 0 follow a link.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The 0755 given here is further reduced by the creation mask.
bool CreateFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool HideFile(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const std::size_t slash = name.rfind('/');
    // For example, "/a/b/c/" gives the folder "/a/b/", the name "c" and the list "/a/b/.hidden"; a
    // bare name uses ".hidden" in the current folder.
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    name = slash == std::string::npos ? name : name.substr(slash + 1);
    // "/" and an empty path both leave no name here and give false.
    if (name.empty() || name == "/") return false;

    const std::string list = folder + ".hidden";
    // The list is read only when it is a file of its own (a link planted there counts as no
    // list), and replaced whole, never through a link: a failed write keeps the old list.
    std::string names;
    if (struct stat st {}; ::lstat(list.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadFileBytes(list, names)) {
        std::istringstream in(names);
        // A name already listed gives true without writing anything.
        for (std::string line; std::getline(in, line);)
            if (line == name) return true;
        // The last line is terminated first, so the appended name starts a line of its own.
        if (!names.empty() && names.back() != '\n') names += '\n';
    } else {
        names.clear();
    }
    names += name + '\n';
    return ReplaceFile(list, names.data(), names.size());
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    auto p = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteNewFile(const std::string& path, const void* data, std::size_t size, unsigned mode) {
    // O_EXCL refuses anything already at the path, a link included; the mode is reduced by the
    // creation mask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return false;
    const bool written = WriteAll(fd, data, size);
    // close is checked too, because a write error can first show there; the file is removed so
    // that a failed attempt leaves nothing at the path.
    if (::close(fd) != 0 || !written) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool ReplaceFile(const std::string& path, const void* data, std::size_t size, unsigned mode) {
    // mkostemp makes a new file of its own (never one behind a link), readable by the owner
    // only until its permission bits are set.
    std::string partial = path + ".XXXXXX";
    // mkostemp replaces the XXXXXX with unique characters; the temporary lies in the target's
    // folder, so the rename stays on one file system.
    const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // fchmod is not reduced by the creation mask, so the file gets exactly mode; fsync puts the
    // data on disk before the name points at it.
    const bool written = WriteAll(fd, data, size) && ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && ::fsync(fd) == 0;
    // rename replaces the target in one step; on any failure the temporary is removed and the old
    // file stays as it was.
    if (::close(fd) != 0 || !written || ::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    return true;
}

std::string LinkTarget(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // readlink adds no terminating zero, so the length it returns is used; a failure or a path
    // that is not a link gives an empty text.
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return target;
}

std::string GetCurrentFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
        // The buffer doubles from 4096 while getcwd reports ERANGE; after 2 MiB has been tried, it
        // gives up with an empty text.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool GetFreeSpace(const std::string& path, std::uint64_t& bytes) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return false;
    // f_bavail counts the blocks free to unprivileged users, times the fragment size: 1000 blocks
    // of 4096 bytes give 4096000 bytes.
    bytes = std::uint64_t(st.f_bavail) * st.f_frsize;
    return true;
}

}  // namespace platform
