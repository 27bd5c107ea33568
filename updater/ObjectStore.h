// The object store of the update server: "objects/" beside the game versions' folders. Every
// distinct file content is stored once, named by its SHA-256 digest text SHA: the object
// "SHA.zst" (the content compressed with zstd, when that makes it smaller) or "SHA" (the
// content as it is), and its patch descriptor "SHA.cng", which names the object and holds its
// length, block size, thread count and a digest per block of the stored bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PatchDescriptor;

inline constexpr char kObjectsFolder[] = "objects/";
// Bounds on what a descriptor may ask of the patch program.
inline constexpr std::uint32_t kMaxBlockSize = 16u << 20;
inline constexpr int kMaxConnections = 8;

// The object store's address for a game version's address (".../patch/1.0.1/" gives
// ".../patch/objects/"); false when the address has no folder above the version's.
bool ObjectStoreAddress(const std::string& versionAddress, std::string& storeAddress);

std::string ObjectDescriptorName(const std::string& sha256);

// One block of a stored object: bytes start to end (inclusive) and their digest text.
struct ObjectBlock {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string md5;
};

// What the patch program takes from an object's descriptor.
struct ObjectLayout {
    std::string fileName;  // SHA or SHA.zst
    bool compressed = false;
    std::uint32_t length = 0;
    std::uint32_t blockSize = 0;
    int threads = 1;       // 1 to kMaxConnections
    std::vector<ObjectBlock> blocks;
};

// Takes a parsed descriptor as the layout of the object of a content (its digest text and
// size), or gives the reason it cannot be: another name, a stored length that no zstd frame
// or copy of the content can have, a block size above kMaxBlockSize. The thread count is
// brought into 1 to kMaxConnections.
bool TakeObjectLayout(PatchDescriptor& descriptor, const std::string& sha256, std::uint64_t size,
                      ObjectLayout& layout, std::string& error);

// The publisher's side: puts the content of the file source (whose digest text is sha256)
// into the store folder, unless its descriptor is there already (added stays false then).
// The object is written first and its descriptor last, each through a temporary name, so a
// descriptor always names a whole object. Block size: blockSize, doubled until the
// descriptor fits the kMaxPatchDescriptorText bytes a client fetches.
bool StoreObject(const std::string& storeFolder, const std::string& source, const std::string& sha256,
                 std::uint32_t blockSize, int threads, bool& added, std::string& error);
