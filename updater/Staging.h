// What the patch program keeps between its runs: the folder "patch/" in the updates folder.
//
//   objects/SHA.part   an object being fetched: its verified blocks at their offsets
//   files/SHA          a content, verified against its digest, waiting to be put in place
//   apply/N            the files of the apply journal, each with its final mode
//   journal            the apply journal, once committed
//
// Everything in it is named by content or checked again before use, so a kill, a cancel or
// a lost network at any moment leaves nothing that could pass for what it is not.
#pragma once

#include <cstdint>
#include <string>

#include "updater/PatchError.h"

class Staging {
public:
    // Names the folder (ending in "/"); nothing is made yet.
    explicit Staging(std::string folder) : m_folder(std::move(folder)) {}
    // Makes the folder and its parts as far as they are missing; each must be a folder of this
    // user's own, not a symbolic link.
    bool Prepare(PatchError& error);
    const std::string& Folder() const { return m_folder; }

    std::string PartPath(const std::string& sha256) const { return m_folder + "objects/" + sha256 + ".part"; }
    std::string FilePath(const std::string& sha256) const { return m_folder + "files/" + sha256; }
    std::string ApplyFolder() const { return m_folder + "apply/"; }
    std::string JournalPath() const { return m_folder + "journal"; }

    // A committed apply journal waits here.
    bool HasJournal() const;
    // A content of size bytes is staged already.
    bool IsStaged(const std::string& sha256, std::uint64_t size) const;
    // Stages the content of a whole object: a copy is checked in place, a compressed one is
    // decompressed while it is checked; the staged file is on disk when this returns. An
    // object that does not give the content is removed, so that the next run fetches it anew.
    bool Adopt(const std::string& sha256, std::uint64_t size, bool compressed, PatchError& error);
    // Stages an empty content, which needs no object.
    bool StageEmpty(const std::string& sha256, PatchError& error);
    // Removes the folder with everything in it, after a patch has been applied.
    void Clear();

private:
    std::string m_folder;
};
