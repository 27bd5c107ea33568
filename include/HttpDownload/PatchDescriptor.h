// The patch descriptor: a small XML text on the update server describing one downloadable
// file (its name, digest and length) and its division into blocks with their own digests.
//
//   <patch><file_name>update.ini.gz</file_name><file_md5>…</file_md5>
//          <file_length>…</file_length><block_size>…</block_size>
//          <thread_num>…</thread_num><blocks_md5>…32 characters per block…</blocks_md5></patch>
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HttpDownload/DOMDocument.h"

struct PatchBlock {
    std::uint32_t start = 0;  // offset of the block's first byte
    std::uint32_t end = 0;    // offset of its last byte (inclusive)
    char digest[33] = {};     // its digest text
};

// The blocks of a descriptor, in order; appending and clearing take the list's lock.
class BlockList {
public:
    void Append(const PatchBlock& block);
    void Clear();
    std::vector<PatchBlock> Snapshot() const;
    std::size_t Size() const;

private:
    mutable std::mutex m_lock;
    std::vector<PatchBlock> m_blocks;
};

struct PatchDescriptor {
    PatchDescriptor();

    char fileName[256];          // a plain file name, at most 255 bytes
    char fileDigest[33];         // digest text of the whole file
    std::uint32_t fileLength;
    std::uint32_t blockCount;
    std::uint32_t blockSize;     // at least 1
    std::int32_t threadCount;    // download threads the server suggests
    BlockList blocks;
};

// The longest descriptor text a client fetches and reads.
inline constexpr std::size_t kMaxPatchDescriptorText = 65535;

// Carries a descriptor's text (at most kMaxPatchDescriptorText bytes, zero-terminated) into
// the parser.
struct PatchDescriptorText {
    char text[kMaxPatchDescriptorText + 1] = {};
    std::unique_ptr<DOMReader> reader;  // exists only during a parse
};

// Clears names, digest, numbers and blocks.
void ResetPatchDescriptor(PatchDescriptor& descriptor);

// Reads the six values into the descriptor and builds its block list. Returns 1 on success;
// 0 when a value is missing, does not fit its field, names no plain file (the name becomes a
// local path: no "/" or "\", not "." or "..", not empty), or when the block digests are
// fewer than the blocks. Values read before a failure stay in the record; the list stays empty.
// The reason of a failure goes to *reason when one is given.
int ParsePatchDescriptor(PatchDescriptorText& holder, PatchDescriptor& descriptor, std::string* reason = nullptr);

// The text of a descriptor, as ParsePatchDescriptor reads it: blockDigests holds the digest
// texts of all blocks in order.
std::string MakePatchDescriptorText(const std::string& fileName, const std::string& fileDigest, std::uint32_t fileLength,
                                    std::uint32_t blockSize, std::int32_t threadCount, const std::string& blockDigests);

// The descriptor of a file of fileLength bytes in blocks of blockSize: the MD5 digest of the
// whole file and one of each block. read(buffer, count) gives the file's next bytes, up to
// count, and returns how many (0 at its end); what it throws passes through. Empty, with
// nothing read, when the text would be longer than kMaxPatchDescriptorText.
std::string DescribePatchFile(const std::string& fileName, std::uint32_t fileLength, std::uint32_t blockSize,
                              std::int32_t threadCount, const std::function<std::size_t(char*, std::size_t)>& read);
