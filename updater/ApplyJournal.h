// The apply journal: how the patch program changes the game folder so that a kill at any
// moment leaves either the old game or a journal that the next start completes.
//
// Everything the patch needs is staged first. Then every file to put in place is made ready
// in the staging folder's "apply/" (a link to, or a copy of, its staged content), and the journal, the list of steps, is written and committed with one rename.
// Until then the game folder has not changed. After it, each step is done in order; every step
// can be done again without harm (a file already moved is no longer in "apply/"), so a run
// that was killed is completed by the next one. The last step writes version.xml; then the
// journal and the staging folder are removed.
//
// The journal's text, one step a line, the path running to the end of the line:
//   vlds-journal 1
//   folder /the/game/folder
//   put 755 N data/game.pak        move apply/N to the path, making folders on the way
//   mode 644 bin/tool              give the file at the path this mode
//   remove old/readme.txt          remove the regular file at the path
//   version 1.0.1                  write version.xml
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "updater/PatchError.h"

class GameFolder;
class Staging;

struct JournalStep {
    enum class Kind { put, mode, remove, version };
    Kind kind = Kind::put;
    std::string path;
    mode_t mode = 0;
    std::size_t source = 0;      // put: the file apply/N
    std::uint32_t version = 0;   // version: the number
};

struct Journal {
    std::string gameFolder;  // the folder the steps are for, as the patch program saw it
    std::vector<JournalStep> steps;
};

std::string JournalText(const Journal& journal);
bool ParseJournal(std::string_view text, Journal& journal, std::string& error);

class CApplyJournal {
public:
    CApplyJournal(Staging& staging, GameFolder& game) : m_staging(staging), m_game(game) {}

    bool Load(Journal& journal, PatchError& error) const;

    // Makes the files of the put steps ready in "apply/": the first put of a content links its
    // staged file, every further one copies it. contents[N] names the content of apply/N.
    bool Prepare(const Journal& journal, const std::vector<std::string>& contents, PatchError& error);
    // Writes the journal and commits it with one rename, after everything staged is on disk.
    bool Commit(const Journal& journal, PatchError& error);
    // Does every step, counting them in done; then removes the journal and the staging folder.
    // For tests, the environment variable VLDS_TEST_PAUSE_APPLY=N makes it stop after N steps
    // and wait to be killed.
    bool Run(const Journal& journal, std::atomic<std::uint64_t>& done, PatchError& error);

private:
    bool Put(const JournalStep& step, int applyFd, PatchError& error);
    bool SetMode(const JournalStep& step, PatchError& error);
    bool Remove(const JournalStep& step, PatchError& error);
    bool WriteVersion(const JournalStep& step, PatchError& error);

    Staging& m_staging;
    GameFolder& m_game;
};
