// Files and folders: the file object the libraries read and write through, and the few
// path queries they need. Paths are byte strings with "/" as the separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Raised by File when an open file cannot be read, written or positioned; the callers that
// must not fail catch it and turn it into their own result.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& path, int code);
    int code() const noexcept { return m_code; }
    const std::string& path() const noexcept { return m_path; }

private:
    std::string m_path;
    int m_code;
};

// An open file. The open flags combine one access mode, one share mode and the create flags.
//
// Share modes are kept between processes with advisory whole-file locks (flock), which every
// opener of this class honours:
//   shareExclusive                 exclusive lock: fails while anybody else holds a lock;
//   shareDenyWrite, opened to read  shared lock: fails while a writer denies others;
//   shareDenyWrite, opened to write exclusive lock: only one such writer at a time, and no
//                                   reader that denies writers;
//   shareDenyNone                  no lock.
// A lock that cannot be had makes Open fail with EWOULDBLOCK, as a sharing violation.
class File {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,      // create the file; an existing one is emptied...
        modeNoTruncate = 0x2000,  // ...unless this flag is given too
        modeFresh = 0x4000,       // a new file: whatever is at the path (a symbolic link too, never
                                  // what it points to) is removed, and the file is created there
                                  // exclusively, not following a link planted meanwhile
        typeBinary = 0x8000,      // no text translation (the only kind there is here)
    };
    enum SeekFrom { begin, current, end };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens the file; false with the reason in *error (an errno value) when it cannot.
    bool Open(const std::string& path, unsigned flags, int* error = nullptr) noexcept;
    bool IsOpen() const noexcept { return m_fd >= 0; }
    void Close() noexcept;
    const std::string& GetFilePath() const noexcept { return m_path; }

    // Reads up to count bytes; 0 at the end of the file. Throws FileError.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes all count bytes. Throws FileError.
    void Write(const void* data, std::size_t count);
    // Moves the position and returns it. Throws FileError.
    std::uint64_t Seek(std::int64_t offset, SeekFrom from);
    void SeekToBegin() { Seek(0, begin); }
    std::uint64_t SeekToEnd() { return Seek(0, end); }
    // Length of the open file. Throws FileError.
    std::uint64_t GetLength() const;
    // Cuts or extends the file to length bytes. Throws FileError.
    void SetLength(std::uint64_t length);

private:
    [[noreturn]] void Fail() const;

    int m_fd = -1;
    std::string m_path;
};

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// A real folder (not a symbolic link to one) owned by this process's user; with privateOnly,
// also of mode 0700 exactly, so that nobody else may enter it.
bool IsOwnFolder(const std::string& path, bool privateOnly = false);
// A path that exists and is not a folder.
bool FileExists(const std::string& path);
// Size of the file at path; false when it cannot be had.
bool GetFileSize(const std::string& path, std::uint64_t& size);
// A name that stays inside the folder it is put in: not empty, not "." or "..", and without
// "/", "\" or a NUL byte.
bool IsPlainFileName(std::string_view name);
// The whole content of a file; false when it cannot be opened or read (a folder, say).
bool ReadFileBytes(const std::string& path, std::string& bytes);
// Removes a file (never a folder); false when it cannot.
bool DeleteFile(const std::string& path);
// Renames a file, replacing one that has the new name; false when it cannot.
bool RenameFile(const std::string& from, const std::string& to);
// The permission bits (0777) of a regular file, not following a symbolic link; false when
// there is no regular file at path (a link's own bits say nothing of the file it stands for).
bool GetPermissions(const std::string& path, unsigned& mode);
// Sets the permission bits of a regular file, never through a symbolic link; false when it
// cannot.
bool SetPermissions(const std::string& path, unsigned mode);
// The process's file mode creation mask (umask), read without changing it.
unsigned CreationMask();
// Sets a file's modification time (seconds since 1970-01-01 00:00 UTC), keeping its access time.
bool SetModificationTime(const std::string& path, std::int64_t seconds);
// Creates one folder level (the parent must exist); false when it cannot or it exists.
bool CreateFolder(const std::string& path);
// Removes an empty folder; false when it cannot.
bool RemoveFolder(const std::string& path);
// Hides a file or folder from the desktop's file managers the way this platform does for
// names that must keep their letters: its name is listed in the ".hidden" file of its
// folder. Does nothing when it is listed already; false when the list cannot be written.
bool HideFile(const std::string& path);
// Writes all of data into the open descriptor fd, going on after interruptions; false, with
// errno telling why, when any of it could not be written.
bool WriteAll(int fd, const void* data, std::size_t size);
// Creates a file with the given permission bits that must not exist yet and writes data into
// it; false, with nothing left behind, when the file exists already or cannot be written whole.
bool WriteNewFile(const std::string& path, const void* data, std::size_t size, unsigned mode = 0644);
// Replaces the file at path whole: the data goes into a new file beside it, which then takes
// the path's place, so that the path never holds half a file (a symbolic link there is
// replaced, never followed). False, with the old file untouched, when it cannot be written.
bool ReplaceFile(const std::string& path, const void* data, std::size_t size, unsigned mode = 0644);
// The target of the symbolic link at path, as it is written in the link; empty when path is no
// link or cannot be read.
std::string LinkTarget(const std::string& path);
// The process's current working directory, without a final "/"; empty when it cannot be read.
std::string GetCurrentFolder();
// Bytes an unprivileged user may still write on the file system that holds path; false when
// it cannot be had.
bool GetFreeSpace(const std::string& path, std::uint64_t& bytes);

}  // namespace platform
