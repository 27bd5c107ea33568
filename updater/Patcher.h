// The patch of a game folder to a game version, as update.exe runs it for "/v ADDRESS" and
// vlds verify --repair runs it for the installed version:
//
//   1. complete the apply journal an earlier run left;
//   2. fetch the version's file list from ADDRESS and accept it (FetchList);
//   3. compare the game folder with it: every listed and removed path must be usable (no
//      symbolic link, nothing where a file belongs), else the list is refused before anything
//      is fetched; then size, SHA-256 digest and executable bit of every file (Compare);
//   4. fetch and stage the contents of the files that differ, after a check of the free space;
//   5. apply them with the journal, after another check of the free space (Patch).
//
// Files the list does not name are never touched.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "patch/ReleaseSignature.h"

#include "updater/ApplyJournal.h"
#include "updater/FileList.h"
#include "updater/GameFolder.h"
#include "updater/ObjectFetch.h"
#include "updater/PatchError.h"
#include "updater/Staging.h"

class CHttpDownload;
template <class T>
class TemplateCallbackFunction;

enum class PatchStep { start, finish, list, compare, plan, fetch, apply, done };

// What a window shows of a patch, written by the patch's threads.
struct PatchProgress {
    std::atomic<PatchStep> step{PatchStep::start};
    std::atomic<std::uint32_t> version{0};  // the version being installed, once its list is read
    // For the step under way: bytes compared (compare), bytes of the objects there and needed
    // (plan, fetch), steps (finish, apply); fetched counts the bytes received.
    FetchCounters counters;
    std::atomic<bool> cancel{false};  // set by the window to stop the patch
};

struct FileDifference {
    enum class What { missing, size, content, mode };
    const GameFile* file = nullptr;  // in the list compared
    What what = What::missing;
};

const char* DifferenceText(FileDifference::What what);

struct PatchOptions {
    bool removeFiles = true;   // remove the files the list names as removed
    bool writeVersion = true;  // write the list's version into version.xml
};

class CPatcher {
public:
    explicit CPatcher(PatchProgress& progress);
    ~CPatcher();
    CPatcher(const CPatcher&) = delete;
    CPatcher& operator=(const CPatcher&) = delete;

    // The release keys a file list must be signed with (minisign public keys separated by
    // commas; empty: lists are taken unsigned). The build's keys until this is called.
    void SetReleaseKeys(std::string_view keys);
    // Opens the game folder; the staging folder is "patch/" in the updates folder beside it.
    bool Open(const std::string& gameFolder, PatchError& error);

    // An earlier run left an apply journal.
    bool HasPending() const;
    // Completes the apply journal an earlier run left; true when there was none.
    bool CompletePending(PatchError& error);
    // Fetches the file list of the version at address (ending in "/") and accepts it: the one
    // place a downloaded list is taken. With release keys, its signature must verify.
    bool FetchList(const std::string& address, FileList& list, PatchError& error);
    // The files of the game folder that differ from the list.
    bool Compare(const FileList& list, std::vector<FileDifference>& differences, PatchError& error);
    // Fetches what the differences need from the object store beside address and applies it.
    bool Patch(const std::string& address, const FileList& list, const std::vector<FileDifference>& differences,
               const PatchOptions& options, PatchError& error);

private:
    // Every listed and removed path must be usable in the game folder.
    bool CheckPaths(const FileList& list, PatchError& error) const;
    bool CheckSpace(const std::string& folder, std::uint64_t needed, PatchError& error) const;
    Journal MakeJournal(const FileList& list, const std::vector<FileDifference>& differences, const PatchOptions& options,
                        std::vector<std::string>& contents) const;
    bool CheckApplySpace(const Journal& journal, const std::vector<std::string>& contents, PatchError& error) const;

    // The list's download goes on until the patch is cancelled.
    std::int32_t* OnListData(std::int32_t* size);

    PatchProgress& m_progress;
    GameFolder m_game;
    Staging m_staging{std::string()};
    std::unique_ptr<CHttpDownload> m_http;
    std::unique_ptr<TemplateCallbackFunction<CPatcher>> m_callback;
    std::vector<ReleaseKey> m_releaseKeys;
    std::string m_releaseKeysError;  // the keys could not be read: no list is taken
};

// The whole patch of update.exe /v ADDRESS in a game folder: the journal an earlier run left,
// the list, the comparison, the fetch and the apply. The step becomes done on success.
bool PatchGameFolder(const std::string& gameFolder, const std::string& address, PatchProgress& progress,
                     PatchError& error);

// "12.3 MB": a number of bytes as the player reads it.
std::string FormatBytes(std::uint64_t bytes);
