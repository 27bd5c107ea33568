/*
 * Runs the patch of one game folder against a version's file list, reporting each stage through
 * the shared PatchProgress that a window reads. A CPatcher must be opened first, because every
 * later step uses the game folder and the staging folder that Open sets up. The steps then run in
 * order: complete a leftover journal, fetch and verify the list, compare the folder, and finally
 * fetch, stage and apply. The differences that Compare returns point into the list's files, so the
 * list must outlive them and the call to Patch. Each step resets the progress step and counters it
 * reports, and the first step to fail fills the PatchError and ends the chain.
 */
#include "updater/Patcher.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "HttpDownload/HttpDownload.h"
#include "patch/PatchUpdate.h"
#include "patch/Sha256.h"
#include "ReleaseKeys.h"
#include "platform/Files.h"
#include "updater/FileIo.h"

namespace {

// Free space kept for the journal, version.xml and the folders' own growth.
constexpr std::uint64_t kSpaceReserve = 4u << 20;
// What a list is fetched into first; a larger one is fetched again into a buffer of its size.
constexpr std::uint32_t kListFirstCapacity = 1u << 20;

}  // namespace

// Decimal units with the unit chosen by size; for example, 1,500,000 bytes gives "1.5 MB" and
// 2,500,000,000 gives "2.50 GB".
std::string FormatBytes(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1000 * 1000) std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    else if (bytes < 1000ull * 1000 * 1000) std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    return text;
}

const char* DifferenceText(FileDifference::What what) {
    switch (what) {
    case FileDifference::What::missing: return "missing";
    case FileDifference::What::size: return "size differs";
    case FileDifference::What::content: return "content differs";
    case FileDifference::What::mode: return "executable bit differs";
    }
    // Reached only for a value outside the four enumerators, which then gets an empty text.
    return "";
}

CPatcher::CPatcher(PatchProgress& progress)
    : m_progress(progress),
      m_http(std::make_unique<CHttpDownload>()),
      m_callback(std::make_unique<TemplateCallbackFunction<CPatcher>>(this, &CPatcher::OnListData)) {
    // m_callback wraps OnListData, and the stop flag points at the progress's cancel, so both see
    // the same flag the window sets.
    m_http->m_callback = m_callback.get();
    m_http->m_ownerStop = &m_progress.cancel;  // a cancel also ends a wait for the server
    // Until another call, the build's keys apply; a parse failure is kept in m_releaseKeysError
    // instead of failing the constructor.
    SetReleaseKeys(VLDS_RELEASE_KEYS);
}

void CPatcher::SetReleaseKeys(std::string_view keys) {
    // Cleared first, so a later call with readable keys lifts an earlier failure.
    m_releaseKeysError.clear();
    if (!ParseReleaseKeyList(keys, m_releaseKeys, m_releaseKeysError))
        m_releaseKeysError = "the release keys cannot be read: " + m_releaseKeysError;
}

std::int32_t* CPatcher::OnListData(std::int32_t* size) {
    *size = m_progress.cancel ? 1 : 0;
    return size;
}

CPatcher::~CPatcher() = default;

bool CPatcher::Open(const std::string& gameFolder, PatchError& error) {
    // The message uses errno as GameFolder::Open left it.
    if (!m_game.Open(gameFolder))
        return error.Fail(PatchFailure::local, "cannot open the game folder " + gameFolder + ": " + std::strerror(errno));
    // The staging folder is only named here; Staging::Prepare makes it later.
    m_staging = Staging(UpdatesFolderOf(gameFolder) + "patch/");
    return true;
}

bool CPatcher::HasPending() const { return m_staging.HasJournal(); }

bool CPatcher::CompletePending(PatchError& error) {
    if (!m_staging.HasJournal()) return true;
    CApplyJournal applier(m_staging, m_game);
    Journal journal;
    // The staging folder is prepared before the journal is loaded from it.
    if (!m_staging.Prepare(error) || !applier.Load(journal, error)) return false;
    // A journal records the game folder it was written for, and it is never run against a
    // different root.
    if (journal.gameFolder != m_game.Root())
        return error.Fail(PatchFailure::local, "an interrupted patch of " + journal.gameFolder + " waits in " +
                                                   m_staging.Folder() + "; run update.exe there first");
    m_progress.step = PatchStep::finish;
    m_progress.counters.done = 0;
    // The counters count journal steps, and Run advances done as it goes.
    m_progress.counters.total = journal.steps.size();
    return applier.Run(journal, m_progress.counters.done, error);
}

bool CPatcher::FetchList(const std::string& address, FileList& list, PatchError& error) {
    m_progress.step = PatchStep::list;
    // Release keys that cannot be read take no list: nothing is fetched then.
    if (!m_releaseKeysError.empty()) return error.Fail(PatchFailure::list, m_releaseKeysError);
    const std::string url = address + kFileListName;
    std::vector<char> buffer(kListFirstCapacity);
    std::uint32_t capacity = kListFirstCapacity;
    // The first attempt uses a 1 MiB buffer; afterwards capacity is used as the length of the
    // received bytes.
    int result = m_http->DownloadToMemory(buffer.data(), capacity, url, 0, 0, "null");
    // A failure that reports a length of at least 1 MiB, and no more than the compressed limit, is
    // retried once with a buffer one byte longer than that length; any other failure is final.
    if (result == kDownloadFailed && m_http->m_contentLength >= kListFirstCapacity &&
        m_http->m_contentLength <= kMaxFileListCompressed) {
        capacity = m_http->m_contentLength + 1;
        buffer.resize(capacity);
        result = m_http->DownloadToMemory(buffer.data(), capacity, url, 0, 0, "null");
    }
    if (result != kDownloadDone) return error.Fail(PatchFailure::list, FetchFailureText(*m_http, url));
    std::string text, why;
    // A signed release vouches for every list: a list it did not sign is never taken.
    if (!m_releaseKeys.empty() &&
        !VerifyFetchedRelease(*m_http, url, std::string_view(buffer.data(), capacity), m_releaseKeys, why))
        return error.Fail(PatchFailure::list, why);
    if (!GunzipBytes(std::string_view(buffer.data(), capacity), kMaxFileListText, text))
        return error.Fail(PatchFailure::list, url + " is not a gzip file of at most 64 MiB of text");
    if (!ParseFileList(text, list, why)) return error.Fail(PatchFailure::list, url + " is refused: " + why);
    // The version is published only after the list has parsed.
    m_progress.version = list.version;
    return true;
}

bool CPatcher::CheckPaths(const FileList& list, PatchError& error) const {
    // Returns the result of error.Fail, which is false, for a blocked path, so the first blocked
    // path ends the check with the reason from Inspect.
    const auto usable = [&](const std::string& path) {
        const GameFolder::Entry entry = m_game.Inspect(path);
        if (entry.kind == GameFolder::Kind::blocked) return error.Fail(PatchFailure::unsafe, entry.reason);
        return true;
    };
    for (const auto& file : list.files)
        if (!usable(file.path)) return false;
    for (const auto& path : list.removed)
        if (!usable(path)) return false;
    return true;
}

bool CPatcher::Compare(const FileList& list, std::vector<FileDifference>& differences, PatchError& error) {
    differences.clear();
    // Runs before anything is inspected or hashed, so one blocked path refuses the whole list.
    if (!CheckPaths(list, error)) return false;
    m_progress.step = PatchStep::compare;
    FetchCounters& counters = m_progress.counters;
    counters.done = 0;
    counters.total = 0;
    std::vector<std::pair<const GameFile*, GameFolder::Entry>> sameSize;
    // This first pass only uses what Inspect gives. A missing file or a wrong size is a difference
    // without hashing, and only files of the right size go on to be hashed, so total counts just
    // their bytes.
    for (const auto& file : list.files) {
        const GameFolder::Entry entry = m_game.Inspect(file.path);
        if (entry.kind == GameFolder::Kind::missing) {
            differences.push_back({&file, FileDifference::What::missing});
        } else if (entry.size != file.size) {
            differences.push_back({&file, FileDifference::What::size});
        } else {
            sameSize.emplace_back(&file, entry);
            counters.total += file.size;
        }
    }
    // The second pass hashes the files of the right size, and done advances by each file's size as
    // it is hashed.
    for (const auto& [file, entry] : sameSize) {
        const UniqueFd fd(m_game.OpenFile(file->path));
        std::string digest;
        // A cancel ends the hashing of a large file too.
        if (fd.get() < 0 || !GetFdSha256(fd.get(), digest, &m_progress.cancel)) {
            // A hash that stops while cancel is set is reported as cancelled rather than as a read
            // error.
            if (m_progress.cancel) return error.Fail(PatchFailure::cancelled, {});
            return error.Fail(PatchFailure::local, "cannot read " + file->path + ": " + std::strerror(errno));
        }
        counters.done += file->size;
        // Content is checked before the mode, so a file with wrong content is reported once, as
        // content, even if its executable bit also differs; the mode compares only the owner's
        // execute bit.
        if (digest != file->sha256) differences.push_back({file, FileDifference::What::content});
        else if (((entry.mode & S_IXUSR) != 0) != file->executable) differences.push_back({file, FileDifference::What::mode});
    }
    return true;
}

bool CPatcher::CheckSpace(const std::string& folder, std::uint64_t needed, PatchError& error) const {
    std::uint64_t free = 0;
    if (!platform::GetFreeSpace(folder, free))
        return error.Fail(PatchFailure::local, "cannot read the free space of " + folder);
    // The reserve of 4,194,304 bytes is added to every request; for example, needing 10,000,000
    // bytes asks for 14,194,304 free and reports "14.2 MB needed".
    if (free < needed + kSpaceReserve)
        return error.Fail(PatchFailure::space, FormatBytes(needed + kSpaceReserve) + " needed in " + folder + ", " +
                                                   FormatBytes(free) + " free");
    return true;
}

// Steps follow this order: puts and mode changes in the order of the differences, then removals,
// then the version.
Journal CPatcher::MakeJournal(const FileList& list, const std::vector<FileDifference>& differences,
                              const PatchOptions& options, std::vector<std::string>& contents) const {
    Journal journal;
    journal.gameFolder = m_game.Root();
    const unsigned mask = platform::CreationMask();
    for (const auto& difference : differences) {
        JournalStep step;
        step.path = difference.file->path;
        // For example, a creation mask of 022 gives 0755 for an executable and 0644 otherwise.
        step.mode = (difference.file->executable ? 0777 : 0666) & ~mask;
        if (difference.what == FileDifference::What::mode) {
            step.kind = JournalStep::Kind::mode;
        } else {
            step.kind = JournalStep::Kind::put;
            // Each put refers to its content by index into contents, and a digest used by several
            // files gets one entry per file.
            step.source = contents.size();
            contents.push_back(difference.file->sha256);
        }
        journal.steps.push_back(std::move(step));
    }
    if (options.removeFiles) {
        for (const auto& path : list.removed) {
            // Only a path that Inspect reports as a regular file is removed; a missing path or any
            // other kind is skipped without a step.
            if (m_game.Inspect(path).kind != GameFolder::Kind::file) continue;
            JournalStep step;
            step.kind = JournalStep::Kind::remove;
            step.path = path;
            journal.steps.push_back(std::move(step));
        }
    }
    if (options.writeVersion) {
        JournalStep step;
        step.kind = JournalStep::Kind::version;
        step.version = list.version;
        journal.steps.push_back(std::move(step));
    }
    return journal;
}

bool CPatcher::CheckApplySpace(const Journal& journal, const std::vector<std::string>& contents,
                               PatchError& error) const {
    // The two device numbers show whether staged files can be moved into the game folder or must
    // be copied across.
    struct stat staging {}, game {};
    if (::stat(m_staging.Folder().c_str(), &staging) != 0 || ::fstat(m_game.Fd(), &game) != 0)
        return error.Fail(PatchFailure::local, "cannot read the staging or the game folder");
    // A content put in more than one place is copied for the second and every further place; a
    // staging folder on another file system than the game is copied across whole.
    std::set<std::string> first;
    std::uint64_t copies = 0, all = 0;
    for (const auto& step : journal.steps) {
        if (step.kind != JournalStep::Kind::put) continue;
        std::uint64_t size = 0;
        // A size that cannot be read stays 0.
        platform::GetFileSize(m_staging.FilePath(contents[step.source]), size);
        all += size;
        // For example, a 5 MB content put in two places gives all = 10 MB and copies = 5 MB.
        if (!first.insert(contents[step.source]).second) copies += size;
        // Every put's target folder must be writable before anything is changed.
        if (!m_game.CanWrite(step.path))
            return error.Fail(PatchFailure::local, "the folder of \"" + PrintablePath(step.path) + "\" cannot be written");
    }
    // Staging needs room for the extra copies; the game folder needs room for all puts only when
    // it is on another device.
    return CheckSpace(m_staging.Folder(), copies, error) &&
           CheckSpace(m_game.Root(), staging.st_dev == game.st_dev ? 0 : all, error);
}

bool CPatcher::Patch(const std::string& address, const FileList& list, const std::vector<FileDifference>& differences,
                     const PatchOptions& options, PatchError& error) {
    std::string storeAddress;
    // The object store's address is derived from the version's address, and an address it does not
    // accept refuses the patch.
    if (!ObjectStoreAddress(address, storeAddress))
        return error.Fail(PatchFailure::list, address + " is not the address of a version's folder");

    // The contents to fetch, each once.
    std::vector<ContentNeed> needs;
    std::set<std::string> named;
    for (const auto& difference : differences) {
        // Mode differences need no content, and the set keeps one fetch per digest even when
        // several files share it.
        if (difference.what != FileDifference::What::mode && named.insert(difference.file->sha256).second)
            needs.push_back({difference.file->sha256, difference.file->size});
    }

    if (!m_staging.Prepare(error)) return false;
    m_progress.step = PatchStep::plan;
    FetchCounters& counters = m_progress.counters;
    counters.done = 0;
    counters.total = 0;
    counters.fetched = 0;
    counters.present = 0;
    CObjectFetch fetch(m_staging, storeAddress, counters, m_progress.cancel);
    // Planning finds what is already staged, and the free-space check uses the planner's own
    // figure before any download starts.
    if (!fetch.Plan(needs, error) || !CheckSpace(m_staging.Folder(), fetch.SpaceNeeded(), error)) return false;
    m_progress.step = PatchStep::fetch;
    if (!fetch.Run(error)) return false;

    // Everything is staged: the game folder changes from here on, through the journal.
    if (m_progress.cancel) return error.Fail(PatchFailure::cancelled, {});
    std::vector<std::string> contents;
    Journal journal = MakeJournal(list, differences, options, contents);
    // An empty journal means nothing to change; the step is left at fetch and true is returned.
    if (journal.steps.empty()) return true;
    CApplyJournal applier(m_staging, m_game);
    // The paths are checked again right before the game folder changes, since the folder may have
    // changed during the fetch.
    if (!CheckPaths(list, error) || !CheckApplySpace(journal, contents, error) || !applier.Prepare(journal, contents, error))
        return false;
    m_progress.step = PatchStep::apply;
    counters.done = 0;
    counters.total = journal.steps.size();
    // Commit comes first, so a run stopped during Run leaves a committed journal that
    // CompletePending finishes next time.
    return applier.Commit(journal, error) && applier.Run(journal, counters.done, error);
}

bool PatchGameFolder(const std::string& gameFolder, const std::string& address, PatchProgress& progress,
                     PatchError& error) {
    CPatcher patcher(progress);
    FileList list;
    std::vector<FileDifference> differences;
    // Each call runs only if the one before succeeded, and Patch uses the default options: remove
    // files and write the version.
    if (!patcher.Open(gameFolder, error) || !patcher.CompletePending(error) || !patcher.FetchList(address, list, error) ||
        !patcher.Compare(list, differences, error) || !patcher.Patch(address, list, differences, PatchOptions(), error))
        return false;
    progress.step = PatchStep::done;
    return true;
}
