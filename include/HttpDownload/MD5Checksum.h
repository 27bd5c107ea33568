// MD5 digests (RFC 1321) and their text form.
//
// The digest text is the system's one text form of a digest: the 16 digest bytes in order,
// each as two lower-case hexadecimal digits, 32 characters, nothing else.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace platform {
class File;
}

// One digest computation: construct, Update any number of times, Final once.
class CMD5Checksum {
public:
    CMD5Checksum();
    virtual ~CMD5Checksum() = default;

    void Update(const void* data, std::uint32_t length);
    // Appends the end marking and the bit length and returns the digest text.
    std::string Final();

protected:
    void Transform(const std::uint8_t block[64]);

    std::uint8_t m_block[64];
    std::uint32_t m_bitCount[2];  // low word first
    std::uint32_t m_state[4];
};

// A digest text in a zero-terminated array of 33 characters, owned by the caller.
using DigestText = std::array<char, 33>;

// Digest of an open file, read from its start to its end. Throws platform::FileError, also
// (with ECANCELED) when the stop flag, if one is given, is set while it reads.
std::string GetStreamMD5(platform::File& file, const std::atomic<bool>* stop = nullptr);
// Digest of the file at path, opened to read while denying writers. Throws platform::FileError
// when the file cannot be opened or read, or when the stop flag is set while it reads.
std::string GetFileMD5(const std::string& path, const std::atomic<bool>* stop = nullptr);
DigestText GetFileMD5Text(const std::string& path);
std::string GetBufferMD5(const void* data, std::uint32_t length);
DigestText GetBufferMD5Text(std::uint32_t length, const void* data);
