/*
 * Maps a backing file, or a POSIX shared memory object found by name, into this process read-write
 * and unmaps it again; it also reads a monotonic millisecond clock. Open calls Close first, so
 * reopening a block drops the old mapping before making the new one.
 */
#include "platform/SharedBlock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {

bool SharedBlock::Open(const std::string& backingFile, const std::string& name, std::size_t size) {
    Close();
    const int fd = backingFile.empty() ? ::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                                       : ::open(backingFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    // A file or object that is already at least size bytes long is never shortened; only a shorter
    // one is extended.
    if (::fstat(fd, &st) != 0 || (static_cast<std::size_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        ::close(fd);
        return false;
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);  // the mapping keeps the pages
    if (view == MAP_FAILED) return false;
    m_view = static_cast<unsigned char*>(view);
    m_size = size;
    return true;
}

void SharedBlock::Close() {
    if (m_view != nullptr) ::munmap(m_view, m_size);
    m_view = nullptr;
    m_size = 0;
}

unsigned GetTickCount() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000u + static_cast<unsigned long long>(now.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits, so 4294967296 ms reads as 0 and 4294967297 ms as 1.
    return static_cast<unsigned>(ms);
}

}  // namespace platform
