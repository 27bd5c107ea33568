/*
 * Keeps contents between runs: Prepare makes the folder chain, Adopt turns a fetched object into a
 * verified file under files/, and StageEmpty writes the empty content. IsStaged checks an existing
 * staged file by type and size, and Clear deletes the whole tree. A file reaches its digest name
 * only by rename after its digest has matched, so files/SHA holds nothing else.
 */
#include "updater/Staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "patch/PatchFiles.h"
#include "patch/Sha256.h"
#include "platform/Files.h"
#include "updater/FileIo.h"
#include "updater/Zstd.h"

bool Staging::Prepare(PatchError& error) {
    // The updates folder is m_folder cut after its second-to-last slash; for example,
    // "/g/updates/patch/" gives "/g/updates/". This relies on m_folder ending in "/".
    const std::string updates = m_folder.substr(0, m_folder.rfind('/', m_folder.size() - 2) + 1);
    // Parents come first, so each folder is made inside one already checked.
    for (const std::string& path : {updates, m_folder, m_folder + "objects/", m_folder + "files/"}) {
        // A folder this user owns, made when missing; never a symbolic link.
        if (!platform::IsOwnFolder(path) && !(platform::CreateFolder(path) && platform::IsOwnFolder(path)))
            return error.Fail(PatchFailure::local, path + " cannot be made, or is not a folder of this user's own");
    }
    return true;
}

bool Staging::HasJournal() const { return platform::FileExists(JournalPath()); }

bool Staging::IsStaged(const std::string& sha256, std::uint64_t size) const {
    struct stat st {};
    // lstat keeps a symbolic link from counting as staged, and the size must match exactly.
    return ::lstat(FilePath(sha256).c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) == size;
}

bool Staging::Adopt(const std::string& sha256, std::uint64_t size, bool compressed, PatchError& error) {
    const std::string part = PartPath(sha256);
    const std::string file = FilePath(sha256);
    const std::string unpacking = file + ".part";
    // Deletes both the object and any partial unpacking, so the next run fetches the object anew,
    // and reports the failure as content.
    const auto refuse = [&](const std::string& why) {
        platform::DeleteFile(part);
        platform::DeleteFile(unpacking);
        return error.Fail(PatchFailure::content, "the object of " + sha256 + " " + why);
    };
    const UniqueFd in(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return error.Fail(PatchFailure::local, "cannot read " + part + ": " + std::strerror(errno));
    std::string digest;
    if (compressed) {
        const UniqueFd out(::open(unpacking.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (out.get() < 0) return error.Fail(PatchFailure::local, "cannot write " + unpacking + ": " + std::strerror(errno));
        CSha256 sha;
        std::string why;
        ZstdResult unpacked = ZstdDecompress(in.get(), out.get(), size, sha, why);
        // The output is flushed only after a complete decompression, and a failed flush counts as
        // a write failure.
        if (unpacked == ZstdResult::done && ::fsync(out.get()) != 0) {
            unpacked = ZstdResult::ioFailed;
            why = std::string("cannot write the file: ") + std::strerror(errno);
        }
        // A local write failure removes only the unpacked file and keeps the object, which may
        // still be sound.
        if (unpacked == ZstdResult::ioFailed) {
            platform::DeleteFile(unpacking);
            return error.Fail(PatchFailure::local, unpacking + ": " + why);
        }
        if (unpacked == ZstdResult::damaged) return refuse("is damaged: " + why);
        digest = sha.Final();
    } else {
        struct stat st {};
        // A copy's size is checked before it is hashed.
        if (::fstat(in.get(), &st) != 0 || std::uint64_t(st.st_size) != size)
            return refuse("does not have the file's " + std::to_string(size) + " bytes");
        if (!GetFdSha256(in.get(), digest) || ::fsync(in.get()) != 0)
            return error.Fail(PatchFailure::local, "cannot read " + part + ": " + std::strerror(errno));
    }
    if (digest != sha256) return refuse("gives content of another digest, " + digest);
    // A compressed object is replaced by its unpacked file, while a copy is itself renamed; either
    // way the object path no longer holds the file afterwards.
    const std::string& staged = compressed ? unpacking : part;
    if (!platform::RenameFile(staged, file))
        return error.Fail(PatchFailure::local, "cannot write " + file + ": " + std::strerror(errno));
    platform::DeleteFile(part);
    return true;
}

bool Staging::StageEmpty(const std::string& sha256, PatchError& error) {
    // The digest of zero bytes must equal the listed digest, otherwise the list is at fault.
    if (CSha256().Final() != sha256)
        return error.Fail(PatchFailure::list, "an empty file is listed with the digest " + sha256);
    const std::string file = FilePath(sha256);
    // Any earlier file under that name is removed before the empty one is written.
    platform::DeleteFile(file);
    if (!platform::WriteNewFile(file, "", 0)) return error.Fail(PatchFailure::local, "cannot write " + file);
    return true;
}

void Staging::Clear() { DeleteFolderTree(m_folder); }
