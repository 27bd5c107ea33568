// vlds descriptor, gunzip and publish: the update server's files, read and made.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Commands.h"
#include "HttpDownload/MD5Checksum.h"
#include "HttpDownload/PatchDescriptor.h"
#include "patch/PatchFiles.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace vlds {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDescriptorLimit = 65535;  // what the launcher fetches of a descriptor

// Writes bytes to path through a temporary sibling, so that the path never holds half a file.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            platform::DeleteFile(partial);
            return false;
        }
    }
    return platform::RenameFile(partial, path);
}

}  // namespace

int CmdDescriptor(Args args) {
    const bool json = TakeFlag(args, "--json");
    if (args.size() != 1 || !FirstUnknownOption(args).empty()) return UsageError("usage: vlds descriptor FILE [--json]");
    std::string bytes;
    if (!platform::ReadFileBytes(args[0], bytes)) {
        Message("descriptor: cannot read " + args[0]);
        return kExitFailed;
    }
    std::string reason;
    PatchDescriptor descriptor;
    if (bytes.size() > kDescriptorLimit) {
        reason = "longer than " + std::to_string(kDescriptorLimit) + " bytes";
    } else {
        auto holder = std::make_unique<PatchDescriptorText>();
        std::memcpy(holder->text, bytes.data(), bytes.size());
        const StdoutToStderr parserMessages;
        ParsePatchDescriptor(*holder, descriptor, &reason);
    }
    if (!reason.empty()) {
        if (json) PrintJson(JsonObject().Add("valid", false).Add("reason", reason).Add("error", reason).Text());
        Message("descriptor: " + args[0] + ": " + reason);
        return kExitFailed;
    }
    const auto blocks = descriptor.blocks.Snapshot();
    if (json) {
        std::string list;
        for (const auto& b : blocks) {
            if (!list.empty()) list += ", ";
            list += JsonObject().Add("start", std::int64_t(b.start)).Add("end", std::int64_t(b.end)).Add("md5", b.digest).Text();
        }
        PrintJson(JsonObject()
                      .Add("valid", true)
                      .Add("file_name", descriptor.fileName)
                      .Add("file_md5", descriptor.fileDigest)
                      .Add("file_length", std::int64_t(descriptor.fileLength))
                      .Add("block_size", std::int64_t(descriptor.blockSize))
                      .Add("block_count", std::int64_t(descriptor.blockCount))
                      .Add("thread_num", std::int64_t(descriptor.threadCount))
                      .AddRaw("blocks", "[" + list + "]")
                      .Text());
    } else {
        std::cout << "file_name: " << descriptor.fileName << "\nfile_md5: " << descriptor.fileDigest
                  << "\nfile_length: " << descriptor.fileLength << "\nblock_size: " << descriptor.blockSize
                  << "\nblock_count: " << descriptor.blockCount << "\nthread_num: " << descriptor.threadCount << '\n';
        for (std::size_t i = 0; i < blocks.size(); ++i)
            std::cout << "block " << i << ": " << blocks[i].start << "-" << blocks[i].end << " " << blocks[i].digest << '\n';
    }
    return kExitOk;
}

int CmdGunzip(Args args) {
    if (args.size() != 1 || !FirstUnknownOption(args).empty()) return UsageError("usage: vlds gunzip FILE[.gz]");
    std::string why;
    bool done;
    {
        const StdoutToStderr libraryMessages;
        done = GunzipFile(args[0], nullptr, kNoGunzipLimit, &why);
    }
    if (!done) Message("gunzip: " + why);
    return done ? kExitOk : kExitFailed;
}

const char kPublishHelp[] = R"(usage: vlds publish SRC DST --base-url URL [--block-size N] [--threads N]

Builds in DST the update server tree of the release folder SRC. Serve DST at URL: that is
the launcher's update address (launch.ini, [update] url=URL).

SRC may hold any of:
  update.exe       the patch program      -> DST/patch/update.exe.gz    manifest [update]
  launcher.exe     the launcher           -> DST/patch/launcher.exe.gz  manifest [launch]
  launch.ini       the launcher settings  -> DST/launch.ini.gz          manifest [launch.ini]
  versions/X.Y.Z/  the patch of game version X.Y.Z (each part 0 to 99), copied to
                   DST/patch/X.Y.Z/        manifest [version X.Y.Z] ver=number url=X.Y.Z/
The manifest carries the digest of each uncompressed component and sends the launcher to
URL/patch/ for the patch files ([update.url]). It is written as DST/update.ini.gz, and last
of all its descriptor DST/update.ini.gz.cng, so a launcher never sees a manifest whose
components are not in place yet.

options:
  --base-url URL    the address DST is served at (required; "/" is added when missing)
  --block-size N    bytes per block in the descriptor (default 4096)
  --threads N       download threads the descriptor suggests (default 1)
)";

namespace {

struct Component {
    const char* file;     // in SRC
    const char* section;  // of the manifest
    bool underPatchBase;  // DST/patch/ (relative to the patch base) or DST/ (to the update address)
};

const Component kComponents[] = {
    {"update.exe", "update", true},
    {"launcher.exe", "launch", true},
    {"launch.ini", "launch.ini", false},
};

// "X.Y.Z" with each part 0 to 99 gives its version number.
bool ParseVersionName(const std::string& name, std::uint32_t& number) {
    std::uint32_t parts[3];
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = i < 2 ? name.find('.', at) : name.size();
        if (end == std::string::npos || end == at || end - at > 2) return false;
        for (std::size_t k = at; k < end; ++k)
            if (name[k] < '0' || name[k] > '9') return false;
        parts[i] = static_cast<std::uint32_t>(std::stoul(name.substr(at, end - at)));
        at = end + 1;
    }
    number = parts[0] * 10000 + parts[1] * 100 + parts[2];
    return true;
}

int PublishFailed(const std::string& message) {
    Message("publish: " + message);
    return kExitFailed;
}

}  // namespace

int CmdPublish(Args args) {
    std::string baseUrl, blockSizeText = "4096", threadsText = "1";
    bool missing = false;
    TakeOption(args, "--base-url", baseUrl, missing);
    TakeOption(args, "--block-size", blockSizeText, missing);
    TakeOption(args, "--threads", threadsText, missing);
    if (missing || args.size() != 2 || !FirstUnknownOption(args).empty() || baseUrl.empty())
        return UsageError("usage: vlds publish SRC DST --base-url URL [--block-size N] [--threads N] (see --help)");
    const std::int32_t blockSize = platform::DecimalToInt32(blockSizeText);
    const std::int32_t threads = platform::DecimalToInt32(threadsText);
    if (blockSize < 1 || threads < 1) return UsageError("publish: --block-size and --threads take positive numbers");
    if (baseUrl.back() != '/') baseUrl += '/';
    const fs::path src = args[0], dst = args[1];
    if (!fs::is_directory(src)) return PublishFailed("no release folder " + src.string());

    std::error_code error;
    fs::create_directories(dst / "patch", error);
    if (error) return PublishFailed("cannot create " + (dst / "patch").string() + ": " + error.message());

    std::ostringstream manifest;
    manifest << "[update.url]\nurl=" << baseUrl << "patch/\n";
    for (const auto& c : kComponents) {
        const fs::path file = src / c.file;
        if (!fs::exists(file)) continue;
        const fs::path target = (c.underPatchBase ? dst / "patch" : dst) / (std::string(c.file) + ".gz");
        std::string digest;
        try {
            digest = GetFileMD5(file.string());
        } catch (const platform::FileError& e) {
            return PublishFailed(e.what());
        }
        if (!GzipFile(file.string(), target.string(), 9)) return PublishFailed("cannot write " + target.string());
        manifest << "\n[" << c.section << "]\nurl=" << c.file << ".gz\nmd5=" << digest << '\n';
        std::cout << "component " << c.file << " " << digest << '\n';
    }

    if (fs::is_directory(src / "versions")) {
        for (const auto& entry : fs::directory_iterator(src / "versions")) {
            const std::string name = entry.path().filename().string();
            std::uint32_t number = 0;
            if (!entry.is_directory() || !ParseVersionName(name, number))
                return PublishFailed("versions/" + name + " is not a folder named X.Y.Z (each part 0 to 99)");
            fs::copy(entry.path(), dst / "patch" / name,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
            if (error) return PublishFailed("cannot copy versions/" + name + ": " + error.message());
            manifest << "\n[version " << name << "]\nurl=" << name << "/\nver=" << number << '\n';
            std::cout << "version " << name << " " << number << '\n';
        }
    }

    const std::string iniPath = (dst / "update.ini").string();
    const std::string gzPath = iniPath + ".gz";
    if (!WriteWholeFile(iniPath, manifest.str()) || !GzipFile(iniPath, gzPath, 9)) {
        platform::DeleteFile(iniPath);
        return PublishFailed("cannot write " + gzPath);
    }
    platform::DeleteFile(iniPath);

    std::string compressed;
    if (!platform::ReadFileBytes(gzPath, compressed)) return PublishFailed("cannot read " + gzPath);
    const auto length = static_cast<std::uint32_t>(compressed.size());
    std::string blocks;
    for (std::uint32_t at = 0; at < length; at += static_cast<std::uint32_t>(blockSize))
        blocks += GetBufferMD5(compressed.data() + at, std::min<std::uint32_t>(static_cast<std::uint32_t>(blockSize), length - at));
    const std::string descriptor = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><patch><file_name>update.ini.gz</file_name>"
                                   "<file_md5>" + GetBufferMD5(compressed.data(), length) + "</file_md5><file_length>" +
                                   std::to_string(length) + "</file_length><block_size>" + std::to_string(blockSize) +
                                   "</block_size><thread_num>" + std::to_string(threads) + "</thread_num><blocks_md5>" +
                                   blocks + "</blocks_md5></patch>";
    if (descriptor.size() > kDescriptorLimit)
        return PublishFailed("the descriptor would exceed " + std::to_string(kDescriptorLimit) +
                             " bytes: give a larger --block-size");
    const std::string descriptorPath = (dst / "update.ini.gz.cng").string();
    if (!WriteWholeFile(descriptorPath, descriptor)) return PublishFailed("cannot write " + descriptorPath);
    std::cout << "manifest update.ini.gz " << length << " bytes, descriptor update.ini.gz.cng\n";
    return kExitOk;
}


}  // namespace vlds
