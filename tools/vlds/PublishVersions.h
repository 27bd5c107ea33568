// vlds publish, the game versions: every RELEASE/versions/X.Y.Z/ folder is the complete game
// tree of that version. Each distinct content goes once into the object store
// DST/patch/objects/ (see updater/ObjectStore.h), and each version gets its file list
// DST/patch/X.Y.Z/files.ini.gz, whose removed files are those of the version before it (in
// the release, or published into DST earlier) that it no longer has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "Cli.h"

namespace vlds {

struct VersionOptions {
    std::uint32_t blockSize = 1u << 20;  // bytes per block of an object's descriptor
    int threads = 4;                     // download threads an object's descriptor suggests
};

// The options of the game versions, taken out of args: --object-block-size N and
// --object-threads N (1 to 8). False with the problem when a value is wrong.
bool TakeVersionOptions(Args& args, VersionOptions& options, std::string& problem);

// Publishes every version of src into dst and writes its manifest section into manifest.
// False with the reason in error.
bool PublishVersions(const std::filesystem::path& src, const std::filesystem::path& dst, const VersionOptions& options,
                     std::ostream& manifest, std::string& error);

}  // namespace vlds
