// zstd compression of the object store: the publisher compresses a content when that makes it
// smaller, the patch program decompresses it while it checks the content's digest.
#pragma once

#include <cstdint>
#include <string>

class CSha256;

// Compresses the file in into a new file out (one zstd frame with a window of
// kZstdWindowLogMax). False with the reason in error; out is then removed.
bool ZstdCompressFile(const std::string& in, const std::string& out, std::string& error);

// Decompresses the frame read from fd in into fd out, giving every byte to sha as well. The
// frame must hold exactly expectedSize bytes and need a window of at most kZstdWindowLogMax:
// damaged otherwise. ioFailed when a read or write of the files fails. The reason goes to error.
enum class ZstdResult { done, damaged, ioFailed };
ZstdResult ZstdDecompress(int in, int out, std::uint64_t expectedSize, CSha256& sha, std::string& error);

// The window of the frames the publisher writes and the largest one the patch program takes:
// 4 MiB of memory to decompress one.
inline constexpr int kZstdWindowLogMax = 22;

// The largest stored size of a content of size bytes once compressed.
std::uint64_t ZstdBound(std::uint64_t size);
