// vlds ini: an INI file's sections and their entries, as the launcher's reader gives them.
#include <iostream>

#include "Commands.h"
#include "patch/IniReader.h"

namespace vlds {

// Prints the sections in the order GetAllSections fills them: as text, a [name] line followed by
// key=value lines; with --json, one object whose "sections" array holds {name, entries} objects,
// each entry a two-string array of key and value.
int CmdIni(Args args) {
    const bool json = TakeFlag(args, "--json");
    if (args.size() != 1 || !FirstUnknownOption(args).empty()) return UsageError("usage: vlds ini FILE [--json]");
    CIniReader reader;
    // A file that SetFileName rejects ends the command with kExitFailed before anything is
    // printed.
    if (!reader.SetFileName(args[0])) {
        Message("ini: no file " + args[0]);
        return kExitFailed;
    }
    std::vector<IniSection> sections;
    reader.GetAllSections(sections);
    if (json) {
        std::vector<std::string> list;
        for (const IniSection& section : sections) {
            std::vector<std::string> entries;
            for (const auto& [key, value] : section.entries) entries.push_back(JsonStrings({key, value}));
            list.push_back(JsonObject().Add("name", section.name).AddRaw("entries", JsonArray(entries)).Text());
        }
        PrintJson(JsonObject().AddRaw("sections", JsonArray(list)).Text());
    } else {
        for (const IniSection& section : sections) {
            std::cout << '[' << section.name << "]\n";
            for (const auto& [key, value] : section.entries) std::cout << key << '=' << value << '\n';
        }
    }
    return kExitOk;
}

}  // namespace vlds
