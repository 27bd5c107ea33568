// The game folder as the patch program reads and writes it. Every listed path is walked from
// the folder one part at a time without following a symbolic link, so that nothing is read,
// written or removed outside the folder, whatever links a player or a program plants in it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

class GameFolder {
public:
    GameFolder() = default;
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    // Opens the folder (a path without a final "/"); false with errno kept when it cannot.
    bool Open(const std::string& root);
    const std::string& Root() const { return m_root; }
    int Fd() const { return m_fd; }

    enum class Kind { missing, file, blocked };
    struct Entry {
        Kind kind = Kind::missing;
        std::uint64_t size = 0;
        mode_t mode = 0;
        std::string reason;  // why a blocked path cannot be used
    };
    // What stands at a relative path: nothing, a regular file, or something the patch program
    // must not write through or replace (a symbolic link on the way or at the end, a folder,
    // a file where a folder belongs, a device).
    Entry Inspect(const std::string& path) const;

    // The folder that holds path, opened, and the path's last part in leaf. With create,
    // missing folders on the way are made. -1 with errno set when it cannot be had (ELOOP for
    // a symbolic link on the way).
    int OpenParent(const std::string& path, bool create, std::string& leaf) const;
    // The regular file at path, opened to read; -1 with errno set otherwise.
    int OpenFile(const std::string& path) const;
    // Moves the file fromName of the open folder fromDir to path, making folders on the way,
    // and gives it mode. When the two lie on different file systems, a copy beside the path
    // replaces it in one step. False with the reason in why.
    bool PlaceFile(int fromDir, const std::string& fromName, const std::string& path, mode_t mode, std::string& why) const;
    // Whether this user may make and replace entries in the folder that holds path (or, when
    // it is missing, in the nearest folder above it that exists).
    bool CanWrite(const std::string& path) const;

private:
    int m_fd = -1;
    std::string m_root;
};
