// SHA-256 digests (FIPS 180-4) and their text form: the 32 digest bytes as 64 lower-case
// hexadecimal digits, nothing else. They name the contents of the game's files.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

// One digest computation: construct, Update any number of times, Final once.
class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Update(const void* data, std::size_t length);
    // The digest text of everything given to Update.
    std::string Final();

private:
    void* m_context;
};

// Digest text of what an open file descriptor holds from its current position to its end;
// false, with errno kept, when a read fails, or with errno ECANCELED when the stop flag, if one
// is given, is set while it reads.
bool GetFdSha256(int fd, std::string& digest, const std::atomic<bool>* stop = nullptr);

// Digest text of the file at path, opened to read while denying writers. Throws
// platform::FileError when the file cannot be opened or read, or (ECANCELED) when the stop
// flag, if one is given, is set while it reads.
std::string GetFileSHA256(const std::string& path, const std::atomic<bool>* stop = nullptr);

// Whether a text is a digest text: 64 characters 0-9 and a-f.
bool IsSha256Text(const std::string& text);
