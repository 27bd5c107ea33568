/*
 * Derives the store's address from a version's address and, on the client's side, checks a fetched
 * descriptor against the content it should hold. On the publisher's side, StoreObject compresses
 * or copies a content into the store and then writes its descriptor, which DescribeObject builds
 * by reading the stored object back.
 */
#include "updater/ObjectStore.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "HttpDownload/PatchDescriptor.h"
#include "platform/Files.h"
#include "updater/Zstd.h"

namespace {

// The descriptor of the stored object at path: its digest and one digest per block. A descriptor
// too long for a client takes blocks of twice the size.
bool DescribeObject(const std::string& path, const std::string& name, std::uint32_t blockSize, int threads,
                    std::string& descriptor, std::string& error) {
    std::uint64_t length = 0;
    if (!platform::GetFileSize(path, length)) {
        error = "cannot read " + path;
        return false;
    }
    // The length goes on as 32 bits, so anything above INT32_MAX is refused before the cast.
    if (length > INT32_MAX) {
        error = path + " is larger than a descriptor can describe (2 GiB)";
        return false;
    }
    platform::File file;
    if (!file.Open(path, platform::File::modeRead | platform::File::typeBinary)) {
        error = "cannot read " + path;
        return false;
    }
    const auto length32 = static_cast<std::uint32_t>(length);
    const auto read = [&](char* data, std::size_t count) { return file.Read(data, count); };
    // An empty result means the descriptor did not fit, so the block size doubles and it is tried
    // again: 1 MiB blocks that overflow are retried at 2 MiB, then at 4 MiB.
    try {
        while ((descriptor = DescribePatchFile(name, length32, blockSize, threads, read)).empty()) blockSize *= 2;
    } catch (const platform::FileError& e) {
        error = e.what();
        return false;
    }
    return true;
}

}  // namespace

bool ObjectStoreAddress(const std::string& versionAddress, std::string& storeAddress) {
    std::string folder = versionAddress;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    const std::size_t scheme = folder.find("://");
    const std::size_t slash = folder.rfind('/');
    // The version's folder must lie in a folder of the server, not be the server itself.
    if (scheme == std::string::npos || slash == std::string::npos || slash < scheme + 3) return false;
    storeAddress = folder.substr(0, slash + 1) + kObjectsFolder;
    return true;
}

std::string ObjectDescriptorName(const std::string& sha256) { return sha256 + ".cng"; }

bool TakeObjectLayout(PatchDescriptor& descriptor, const std::string& sha256, std::uint64_t size,
                      ObjectLayout& layout, std::string& error) {
    layout = ObjectLayout();
    layout.fileName = descriptor.fileName;
    // The name alone decides compression: only SHA.zst is a compressed object.
    layout.compressed = layout.fileName == sha256 + ".zst";
    layout.length = descriptor.fileLength;
    layout.blockSize = descriptor.blockSize;
    // A thread count below 1 or above 8 is brought into range rather than refused.
    layout.threads = std::clamp(descriptor.threadCount, 1, kMaxConnections);
    if (!layout.compressed && layout.fileName != sha256) {
        error = "names the object \"" + layout.fileName + "\"";
        return false;
    }
    // A plain copy must match the content's size exactly; a compressed object must hold at least
    // one byte and be no larger than ZstdBound of that size.
    const bool lengthFits = layout.length <= INT32_MAX &&
                            (layout.compressed ? layout.length > 0 && layout.length <= ZstdBound(size) : layout.length == size);
    if (!lengthFits) {
        error = "gives a stored length of " + std::to_string(layout.length) + " for a file of " + std::to_string(size) +
                " bytes";
        return false;
    }
    if (layout.blockSize > kMaxBlockSize) {
        error = "gives a block size above 16 MiB";
        return false;
    }
    // Block boundaries and digests are copied as given; only the name, length and block size are
    // checked above.
    for (const auto& block : descriptor.blocks.Snapshot()) layout.blocks.push_back({block.start, block.end, block.digest});
    return true;
}

bool StoreObject(const std::string& storeFolder, const std::string& source, const std::string& sha256,
                 std::uint32_t blockSize, int threads, bool& added, std::string& error) {
    added = false;
    const std::string descriptorPath = storeFolder + ObjectDescriptorName(sha256);
    // The descriptor is written last, so its presence is taken to mean the object is complete, and
    // the content is skipped.
    if (platform::FileExists(descriptorPath)) return true;

    std::uint64_t size = 0, compressedSize = 0;
    const std::string compressed = storeFolder + sha256 + ".zst";
    if (!platform::GetFileSize(source, size) || !ZstdCompressFile(source, compressed + ".part", error)) {
        if (error.empty()) error = "cannot read " + source;
        return false;
    }
    std::string name;
    // The compressed form is kept only when it is strictly smaller: a 1000-byte content that
    // compresses to 1000 bytes or more is stored as it is.
    if (platform::GetFileSize(compressed + ".part", compressedSize) && compressedSize < size) {
        name = sha256 + ".zst";
        if (!platform::RenameFile(compressed + ".part", compressed)) {
            error = "cannot write " + compressed;
            return false;
        }
    } else {
        platform::DeleteFile(compressed + ".part");
        name = sha256;
        std::error_code copyError;
        // The plain copy also goes through a ".part" name and is renamed into place, so a
        // half-written object never carries the final name.
        std::filesystem::copy_file(source, storeFolder + name + ".part", std::filesystem::copy_options::overwrite_existing,
                                   copyError);
        if (copyError || !platform::RenameFile(storeFolder + name + ".part", storeFolder + name)) {
            error = "cannot write " + storeFolder + name;
            return false;
        }
    }
    std::string descriptor;
    if (!DescribeObject(storeFolder + name, name, blockSize, threads, descriptor, error)) return false;
    if (!platform::ReplaceFile(descriptorPath, descriptor.data(), descriptor.size())) {
        error = "cannot write " + descriptorPath;
        return false;
    }
    added = true;
    return true;
}
