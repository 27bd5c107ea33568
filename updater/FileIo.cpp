/*
 * Makes raw POSIX descriptor calls behave as single complete steps. Positional reads and writes
 * loop until every byte has moved, and a plain read retries when a signal interrupts it. Copies
 * and small writes finish with fsync. WriteDurable writes under the kPartSuffix name and then
 * renames, so readers see either the old file or the whole new one. On failure it removes the
 * partial file and keeps the errno of the step that failed.
 */
#include "updater/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Files.h"

UniqueFd::~UniqueFd() { reset(-1); }

void UniqueFd::reset(int fd) {
    // Saving errno lets a caller reset a descriptor inside an error path and still report the
    // failure that led there.
    const int saved = errno;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    errno = saved;
}

int UniqueFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool ReadAt(int fd, void* buffer, std::size_t count, off_t offset) {
    auto p = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t n = ::pread(fd, p, count, offset);
        if (n < 0 && errno == EINTR) continue;
        // A zero return means the file ended before count bytes were read; EIO tells this apart
        // from a failed call.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool WriteAt(int fd, const void* data, std::size_t count, off_t offset) {
    auto p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, p, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool CopyData(int in, int out) {
    char piece[1 << 16];
    for (;;) {
        const ssize_t n = ReadSome(in, piece, sizeof piece);
        if (n < 0) return false;
        // At the end of input the output is flushed to disk, so a rename that publishes the copy
        // never shows data that could be lost.
        if (n == 0) return ::fsync(out) == 0;
        if (!platform::WriteAll(out, piece, static_cast<std::size_t>(n))) return false;
    }
}

bool WriteDurable(int dir, const std::string& name, mode_t mode, const std::string& text) {
    const std::string partial = name + kPartSuffix;
    bool ok;
    {
        const UniqueFd out(::openat(dir, partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
        ok = out.get() >= 0 && platform::WriteAll(out.get(), text.data(), text.size()) && ::fsync(out.get()) == 0;
    }
    // The rename runs only after the fsync succeeded, so the final name never holds partial text.
    ok = ok && ::renameat(dir, partial.c_str(), dir, name.c_str()) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlinkat(dir, partial.c_str(), 0);
        errno = saved;
    }
    return ok;
}
