// Small pieces of file input and output on descriptors that the patch program's units share.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// A file descriptor closed when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }
    // Closes the descriptor held and holds fd instead; errno stays as it was.
    void reset(int fd);
    // Gives the descriptor up to the caller.
    int release();

private:
    int m_fd;
};

// The suffix of a file being written beside its final name, until a rename puts it there.
inline constexpr char kPartSuffix[] = ".vlds-part";

// Each false on a failure, with errno telling why (a file that ends early reads as EIO).
bool ReadAt(int fd, void* buffer, std::size_t count, off_t offset);
bool WriteAt(int fd, const void* data, std::size_t count, off_t offset);
// Reads up to count bytes; -1 on a failure.
ssize_t ReadSome(int fd, void* buffer, std::size_t count);
// Copies what remains of one open file into another and makes it durable.
bool CopyData(int in, int out);
// Writes a small file name in the open folder dir under a temporary name, makes it durable and
// renames it to name in one step; nothing is written through a symbolic link.
bool WriteDurable(int dir, const std::string& name, mode_t mode, const std::string& text);
