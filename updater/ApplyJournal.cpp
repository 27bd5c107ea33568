/*
 * Records, as a text journal, the steps that put a patch into the game folder, and carries them
 * out so that a run killed midway can be run again to the end. Prepare links or copies each staged
 * content a put step needs into the apply folder, under the step's source number. Commit makes
 * those names durable and only then writes the journal. Run performs the steps in order, treats
 * work already done as done, syncs the folders it changed, deletes the journal and clears the
 * staging. Load reads a committed journal back through ParseJournal, the inverse of JournalText.
 */
#include "updater/ApplyJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "launcher/VersionFile.h"
#include "patch/PatchFiles.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "updater/FileIo.h"
#include "updater/FileList.h"
#include "updater/GameFolder.h"
#include "updater/Staging.h"

namespace {

constexpr char kJournalHeader[] = "vlds-journal 1";
constexpr char kVersionFile[] = "version.xml";
// Accepts one to four octal digits up to 0777. "755" gives 0755 (493); "1755" gives 01755 and is
// refused, so no setuid, setgid or sticky bit gets through.
bool ParseMode(std::string_view text, mode_t& mode) {
    if (text.empty() || text.size() > 4) return false;
    mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7') return false;
        mode = mode * 8 + static_cast<mode_t>(c - '0');
    }
    return mode <= 0777;
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
    return text;
}

std::string Why(const std::string& path) { return "\"" + PrintablePath(path) + "\": " + std::strerror(errno); }

}  // namespace

// After the header and folder lines comes one line per step. The path comes last so it may contain
// spaces, as in "put 644 3 data/my file.pak"; a version step has no path.
std::string JournalText(const Journal& journal) {
    std::string text = std::string(kJournalHeader) + "\nfolder " + journal.gameFolder + "\n";
    for (const auto& step : journal.steps) {
        switch (step.kind) {
        case JournalStep::Kind::put:
            text += "put " + ModeText(step.mode) + " " + std::to_string(step.source) + " " + step.path + "\n";
            break;
        case JournalStep::Kind::mode: text += "mode " + ModeText(step.mode) + " " + step.path + "\n"; break;
        case JournalStep::Kind::remove: text += "remove " + step.path + "\n"; break;
        case JournalStep::Kind::version: text += "version " + FormatVersion(step.version) + "\n"; break;
        }
    }
    return text;
}

// Every line must end in a newline, so a journal whose last line was cut off during writing is
// refused rather than half read. Empty text fails as having no header.
bool ParseJournal(std::string_view text, Journal& journal, std::string& error) {
    journal = Journal();
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            error = "the last line has no end";
            return false;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() < 2 || lines[0] != kJournalHeader || lines[1].substr(0, 7) != "folder ") {
        error = "no journal header";
        return false;
    }
    journal.gameFolder = lines[1].substr(7);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t space = line.find(' ');
        const std::string_view word = line.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        JournalStep step;
        // Takes the next space-separated field off rest.
        const auto field = [&rest](std::string_view& out) {
            const std::size_t at = rest.find(' ');
            if (at == std::string_view::npos) return false;
            out = rest.substr(0, at);
            rest.remove_prefix(at + 1);
            return true;
        };
        std::string_view mode, source;
        bool ok = true;
        if (word == "put") {
            step.kind = JournalStep::Kind::put;
            std::uint64_t number = 0;
            ok = field(mode) && field(source) && ParseMode(mode, step.mode) &&
                 platform::ParseDecimal(source, number, 999'999'999);
            if (ok) step.source = static_cast<std::size_t>(number);
        } else if (word == "mode") {
            step.kind = JournalStep::Kind::mode;
            ok = field(mode) && ParseMode(mode, step.mode);
        } else if (word == "remove") {
            step.kind = JournalStep::Kind::remove;
        } else if (word == "version") {
            step.kind = JournalStep::Kind::version;
            ok = ParseVersionText(std::string(rest), step.version);
            rest = {};
        } else {
            ok = false;
        }
        // Every other step, including an unknown word, takes the rest of the line as its path,
        // which must pass CheckGamePath.
        if (step.kind != JournalStep::Kind::version) {
            step.path = rest;
            ok = ok && CheckGamePath(step.path).empty();
        }
        if (!ok) {
            error = "line " + std::to_string(i + 1) + " is not a journal step";
            return false;
        }
        journal.steps.push_back(std::move(step));
    }
    return true;
}

bool CApplyJournal::Load(Journal& journal, PatchError& error) const {
    std::string text, why;
    if (!platform::ReadFileBytes(m_staging.JournalPath(), text))
        return error.Fail(PatchFailure::local, "cannot read " + m_staging.JournalPath());
    if (!ParseJournal(text, journal, why)) return error.Fail(PatchFailure::local, m_staging.JournalPath() + ": " + why);
    return true;
}

// Starts from an emptied apply folder, and contents must hold an entry for every source number a
// put step names. The first put of a content gets a hard link to the staged file; each later put
// of the same digest gets a copy, because hard links share one inode and with it the mode.
bool CApplyJournal::Prepare(const Journal& journal, const std::vector<std::string>& contents, PatchError& error) {
    const std::string folder = m_staging.ApplyFolder();
    DeleteFolderTree(folder);
    if (!platform::CreateFolder(folder)) return error.Fail(PatchFailure::local, "cannot make " + folder);
    std::set<std::string> linked;
    for (const auto& step : journal.steps) {
        if (step.kind != JournalStep::Kind::put) continue;
        const std::string& sha = contents[step.source];
        const std::string from = m_staging.FilePath(sha);
        // Each entry is named by its source number, so source 3 becomes ApplyFolder() + "3"; that
        // folder path must therefore end in a separator.
        const std::string to = folder + std::to_string(step.source);
        bool ready;
        if (linked.insert(sha).second) {
            ready = ::link(from.c_str(), to.c_str()) == 0;
        } else {
            const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
            const UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            ready = in.get() >= 0 && out.get() >= 0 && CopyData(in.get(), out.get());
        }
        if (!ready)
            return error.Fail(PatchFailure::local, "cannot make " + to + " ready: " + std::strerror(errno));
    }
    return true;
}

// Commit syncs the apply folder's entries, writes the journal durably, and then syncs the staging
// folder so the journal's own name is on disk as well.
bool CApplyJournal::Commit(const Journal& journal, PatchError& error) {
    const UniqueFd folder(::open(m_staging.Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const UniqueFd apply(::open(m_staging.ApplyFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // What the steps will move must be on disk before the journal says to move it: the staged
    // files are, their names in "apply/" are made so here.
    const bool ok = folder.get() >= 0 && apply.get() >= 0 && ::fsync(apply.get()) == 0 &&
                    WriteDurable(folder.get(), "journal", 0644, JournalText(journal)) && ::fsync(folder.get()) == 0;
    if (!ok) return error.Fail(PatchFailure::local, "cannot write " + Why(m_staging.JournalPath()));
    return true;
}

bool CApplyJournal::Run(const Journal& journal, std::atomic<std::uint64_t>& done, PatchError& error) {
    // Test hook: VLDS_TEST_PAUSE_APPLY=N stops the run for good once N steps are done, so a test
    // can kill it there. When the variable is unset, the value is -1, which matches no step index.
    const char* pause = std::getenv("VLDS_TEST_PAUSE_APPLY");
    const long pauseAfter = pause != nullptr ? std::atol(pause) : -1;
    const UniqueFd apply(::open(m_staging.ApplyFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::set<std::string> folders{"."};  // the game's folders whose entries the steps may change
    for (std::size_t i = 0; i < journal.steps.size(); ++i) {
        if (long(i) == pauseAfter) {
            std::fprintf(stderr, "apply paused after %zu steps (VLDS_TEST_PAUSE_APPLY)\n", i);
            for (;;) ::pause();
        }
        const JournalStep& step = journal.steps[i];
        bool ok = true;
        switch (step.kind) {
        case JournalStep::Kind::put: ok = Put(step, apply.get(), error); break;
        case JournalStep::Kind::mode: ok = SetMode(step, error); break;
        case JournalStep::Kind::remove: ok = Remove(step, error); break;
        case JournalStep::Kind::version: ok = WriteVersion(step, error); break;
        }
        if (!ok) return false;
        // Notes every folder above the path: "a/b/c.pak" adds "a" and "a/b", while a top-level
        // file adds nothing beyond ".".
        for (std::size_t slash = step.path.find('/'); slash != std::string::npos; slash = step.path.find('/', slash + 1))
            folders.insert(step.path.substr(0, slash));
        // done counts finished steps; it is atomic so another thread can read the progress.
        ++done;
    }
    // The changed entries are on disk before the journal goes.
    for (const auto& folder : folders) {
        std::string leaf;
        // folder + "/." makes OpenParent open the folder itself; a folder that cannot be opened is
        // skipped, and a failed sync is ignored.
        const UniqueFd dir(m_game.OpenParent(folder + "/.", false, leaf));
        if (dir.get() >= 0) ::fsync(dir.get());
    }
    // The staging is cleared only after the journal is deleted.
    if (!platform::DeleteFile(m_staging.JournalPath()))
        return error.Fail(PatchFailure::local, "cannot finish " + Why(m_staging.JournalPath()));
    m_staging.Clear();
    return true;
}

// Hands apply/SOURCE to PlaceFile with the step's path and mode; the entry is examined without
// following a link.
bool CApplyJournal::Put(const JournalStep& step, int applyFd, PatchError& error) {
    const std::string source = std::to_string(step.source);
    struct stat st {};
    if (applyFd < 0 || ::fstatat(applyFd, source.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;  // moved by the run that was killed
        return error.Fail(PatchFailure::local, "cannot read " + Why(m_staging.ApplyFolder() + source));
    }
    std::string why;
    if (!m_game.PlaceFile(applyFd, source, step.path, step.mode, why)) return error.Fail(PatchFailure::local, why);
    return true;
}

bool CApplyJournal::SetMode(const JournalStep& step, PatchError& error) {
    std::string leaf;
    const UniqueFd dir(m_game.OpenParent(step.path, false, leaf));
    // Because of O_NOFOLLOW, a symbolic link at the path makes the open fail, and that counts as
    // an error, not a skip.
    const UniqueFd file(dir.get() < 0 ? -1 : ::openat(dir.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0 && errno == ENOENT) return true;  // nothing there to give a mode
    if (file.get() < 0 || ::fchmod(file.get(), step.mode) != 0)
        return error.Fail(PatchFailure::local, "cannot set the mode of " + Why(step.path));
    return true;
}

bool CApplyJournal::Remove(const JournalStep& step, PatchError& error) {
    std::string leaf;
    const UniqueFd dir(m_game.OpenParent(step.path, false, leaf));
    struct stat st {};
    // A path that is already gone (ENOENT) counts as removed, which keeps a rerun of this step
    // harmless.
    if (dir.get() < 0 || ::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        return error.Fail(PatchFailure::local, "cannot remove " + Why(step.path));
    }
    // Only a regular file is the game's; anything else at the path is left alone.
    if (S_ISREG(st.st_mode) && ::unlinkat(dir.get(), leaf.c_str(), 0) != 0)
        return error.Fail(PatchFailure::local, "cannot remove " + Why(step.path));
    return true;
}

bool CApplyJournal::WriteVersion(const JournalStep& step, PatchError& error) {
    // version.xml is written whole, so running this step again yields the same file.
    if (!WriteDurable(m_game.Fd(), kVersionFile, 0644, MakeVersionXml(step.version)))
        return error.Fail(PatchFailure::local, "cannot write " + Why(kVersionFile));
    return true;
}
