// Reads any bytes as a file list (plain and gzip-compressed) and as an apply journal: what is
// accepted names only safe paths and reads back the same after being written out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "updater/ApplyJournal.h"
#include "updater/FileList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FileList list, again;
    std::string error;
    if (ParseFileList(text, list, error)) {
        for (const auto& file : list.files)
            if (!CheckGamePath(file.path).empty()) __builtin_trap();
        for (const auto& path : list.removed)
            if (!CheckGamePath(path).empty()) __builtin_trap();
        const std::string written = FileListText(list);
        if (!ParseFileList(written, again, error) || FileListText(again) != written) __builtin_trap();
    }
    std::string unpacked;
    if (GunzipBytes(text, 1 << 20, unpacked) && unpacked.size() > (1 << 20)) __builtin_trap();

    Journal journal, reread;
    if (ParseJournal(text, journal, error)) {
        for (const auto& step : journal.steps)
            if (step.kind != JournalStep::Kind::version && !CheckGamePath(step.path).empty()) __builtin_trap();
        const std::string written = JournalText(journal);
        if (!ParseJournal(written, reread, error) || JournalText(reread) != written) __builtin_trap();
    }
    return 0;
}
