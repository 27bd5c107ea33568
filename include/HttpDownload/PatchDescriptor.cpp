/*
 * Parses a patch descriptor's XML text into a PatchDescriptor, and builds that text from a file's
 * contents. ParsePatchDescriptor resets the record, parses the holder's text into a temporary
 * DOMReader and lets ReadValues check and store the six values in order. Only when every value
 * passes does it cut the file into blocks, whose digests are sliced from the blocks_md5 text.
 * DescribePatchFile goes the other way: it streams a file through a reader callback, digests the
 * whole file and each block, and passes the results to MakePatchDescriptorText, the layout the
 * parser reads. BlockList guards its vector with a mutex.
 */
#include "HttpDownload/PatchDescriptor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "HttpDownload/MD5Checksum.h"
#include "platform/Files.h"
#include "platform/Text.h"

void BlockList::Append(const PatchBlock& block) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_blocks.push_back(block);
}

void BlockList::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_blocks.clear();
}

// Returns a copy taken under the lock, so a later Append or Clear does not change what the caller
// holds.
std::vector<PatchBlock> BlockList::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_blocks;
}

std::size_t BlockList::Size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_blocks.size();
}

// A new descriptor starts in the same cleared state that every parse starts from.
PatchDescriptor::PatchDescriptor() { ResetPatchDescriptor(*this); }

void ResetPatchDescriptor(PatchDescriptor& descriptor) {
    std::memset(descriptor.fileName, 0, sizeof descriptor.fileName);
    std::memset(descriptor.fileDigest, 0, sizeof descriptor.fileDigest);
    descriptor.fileLength = 0;
    descriptor.blockCount = 0;
    descriptor.blockSize = 0;
    descriptor.threadCount = 0;
    descriptor.blocks.Clear();
}

namespace {

constexpr std::size_t kDigestLength = 32;

// Copies text into a zero-terminated field; false when it does not fit.
template <std::size_t N>
bool CopyField(char (&field)[N], std::string_view text) {
    // Using >= leaves room for the terminator: the 256-byte fileName takes at most 255 bytes, and
    // the 33-byte fileDigest takes at most 32 characters.
    if (text.size() >= N) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

// The six values in the order they are read; each is stored the moment it is found. Returns
// the reason the descriptor is invalid, or an empty text.
std::string ReadValues(DOMReader& reader, PatchDescriptor& descriptor, std::string& blockDigests) {
    std::string text;
    auto value = [&reader](const char* path, std::string& out) {
        const DOMElement* element = reader.FindElement(path);
        if (element == nullptr) return false;
        // An element that exists but has no text gives an empty value, not a missing one.
        out = element->text.value_or(std::string());
        return true;
    };
    auto missing = [](const char* path) { return std::string("no ") + path; };

    if (!value("/patch/file_name", text)) return missing("/patch/file_name");
    if (!platform::IsPlainFileName(text)) return "file_name \"" + text + "\" is not a plain file name";
    if (!CopyField(descriptor.fileName, text)) return "file_name is longer than 255 bytes";
    if (!value("/patch/file_md5", text)) return missing("/patch/file_md5");
    if (!CopyField(descriptor.fileDigest, text)) return "file_md5 is longer than 32 characters";
    if (!value("/patch/file_length", text)) return missing("/patch/file_length");
    descriptor.fileLength = static_cast<std::uint32_t>(platform::DecimalToInt32(text));
    if (!value("/patch/block_size", text)) return missing("/patch/block_size");
    descriptor.blockSize = static_cast<std::uint32_t>(platform::DecimalToInt32(text));
    // A block size of 0 becomes 1 so that the division below is defined; each byte is then its own
    // block.
    if (descriptor.blockSize == 0) descriptor.blockSize = 1;
    // Rounds up: 10 bytes in blocks of 4 gives 10 / 4 = 2, plus 1 for the 2 bytes left over, so 3
    // blocks. A file of 0 bytes gives 0 blocks.
    descriptor.blockCount = descriptor.fileLength / descriptor.blockSize +
                            (descriptor.fileLength % descriptor.blockSize != 0 ? 1 : 0);
    if (!value("/patch/thread_num", text)) return missing("/patch/thread_num");
    descriptor.threadCount = platform::DecimalToInt32(text);
    if (!value("/patch/blocks_md5", blockDigests)) return missing("/patch/blocks_md5");
    // The block digests must cover every block; checked before any block is built, so a
    // descriptor can never make the list larger than its own text.
    if (blockDigests.size() / kDigestLength < descriptor.blockCount)
        return "blocks_md5 holds " + std::to_string(blockDigests.size() / kDigestLength) + " digests for " +
               std::to_string(descriptor.blockCount) + " blocks";
    return {};
}

}  // namespace

int ParsePatchDescriptor(PatchDescriptorText& holder, PatchDescriptor& descriptor, std::string* reason) {
    ResetPatchDescriptor(descriptor);
    holder.reader = std::make_unique<DOMReader>();
    // Forces a terminator at the last byte, so Parse stops inside the array even when the text
    // fills it.
    holder.text[sizeof holder.text - 1] = '\0';
    holder.reader->document.Parse(holder.text);
    holder.reader->context = &holder.reader->document.root;

    std::string blockDigests;
    const std::string invalid = ReadValues(*holder.reader, descriptor, blockDigests);
    // The reader is dropped right after the values are read, whether they passed or not; the
    // strings ReadValues assigned are its own and outlive it.
    holder.reader.reset();
    if (!invalid.empty()) {
        if (reason) *reason = invalid;
        return 0;
    }

    // Blocks are built only after every check has passed, so a failed parse leaves the list as
    // empty as the reset left it. With fileLength 10 and blockSize 4 the blocks are 0–3, 4–7 and
    // 8–9, each taking the next 32 characters of blockDigests.
    for (std::uint32_t i = 0; i < descriptor.blockCount; ++i) {
        PatchBlock block;
        // 64-bit arithmetic keeps start + blockSize from wrapping around before the last block is
        // clipped to fileLength.
        const std::uint64_t start = std::uint64_t(i) * descriptor.blockSize;
        const std::uint64_t next = std::min<std::uint64_t>(start + descriptor.blockSize, descriptor.fileLength);
        block.start = static_cast<std::uint32_t>(start);
        block.end = static_cast<std::uint32_t>(next - 1);
        // PatchBlock zero-initializes its 33-byte digest, so copying 32 characters leaves the text
        // terminated.
        std::memcpy(block.digest, blockDigests.data() + kDigestLength * i, kDigestLength);
        descriptor.blocks.Append(block);
    }
    return 1;
}

std::string MakePatchDescriptorText(const std::string& fileName, const std::string& fileDigest, std::uint32_t fileLength,
                                    std::uint32_t blockSize, std::int32_t threadCount, const std::string& blockDigests) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><patch><file_name>" + fileName + "</file_name><file_md5>" +
           fileDigest + "</file_md5><file_length>" + std::to_string(fileLength) + "</file_length><block_size>" +
           std::to_string(blockSize) + "</block_size><thread_num>" + std::to_string(threadCount) +
           "</thread_num><blocks_md5>" + blockDigests + "</blocks_md5></patch>";
}

std::string DescribePatchFile(const std::string& fileName, std::uint32_t fileLength, std::uint32_t blockSize,
                              std::int32_t threadCount, const std::function<std::size_t(char*, std::size_t)>& read) {
    // Rounded-up block count in 64 bits: 10 bytes in blocks of 4 gives (10 + 3) / 4 = 3.
    const std::uint64_t blockCount = (std::uint64_t(fileLength) + blockSize - 1) / blockSize;
    // Every digest text is 32 characters long.
    const std::size_t frame =
        MakePatchDescriptorText(fileName, std::string(32, '0'), fileLength, blockSize, threadCount, {}).size();
    // The frame is the text with a placeholder whole-file digest and no block digests. Each block
    // adds 32 characters, so the limit is known before any byte is read.
    if (frame + blockCount * 32 > kMaxPatchDescriptorText) return {};
    // One buffer the size of a block, or of the whole file when the file is shorter.
    std::vector<char> block(std::min(blockSize, fileLength));
    CMD5Checksum whole;
    std::string blocks;
    for (std::uint32_t at = 0; at < fileLength;) {
        const std::uint32_t wanted = std::min(blockSize, fileLength - at);
        std::uint32_t got = 0;
        // read may return fewer bytes than asked for; the loop keeps asking until the block is
        // full or read reports the end.
        while (got < wanted) {
            const std::size_t n = read(block.data() + got, wanted - got);
            if (n == 0) break;
            got += static_cast<std::uint32_t>(n);
        }
        // A file that ends before fileLength stops the loop here. A short block read just before
        // that end is still digested as it came.
        if (got == 0) break;
        whole.Update(block.data(), got);
        blocks += GetBufferMD5(block.data(), got);
        at += got;
    }
    return MakePatchDescriptorText(fileName, whole.Final(), fileLength, blockSize, threadCount, blocks);
}
