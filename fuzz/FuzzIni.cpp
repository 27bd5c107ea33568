// Reads any bytes as an INI file: all sections with their lines, and single values of the
// sections and keys found, through the reader and straight through the profile functions
// with small buffers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "patch/IniReader.h"
#include "platform/Profile.h"

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_path = "/tmp/vlds-fuzz-ini-" + std::to_string(::getpid()) + ".ini";
    std::atexit([] { ::unlink(g_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(g_path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CIniReader reader;
    reader.SetFileName(g_path);
    std::vector<IniSection> sections;
    reader.GetAllSections(sections);
    for (const auto& section : sections) {
        for (const auto& [key, value] : section.entries) GetIniValue(g_path, section.name, key);
    }
    // Small buffers: every size from 0 up cuts the lists and values at another place.
    const std::uint32_t small = size % 17;
    std::vector<char> buffer(small + 1);
    platform::GetProfileSectionNames(buffer.data(), small, g_path);
    if (!sections.empty()) {
        platform::GetProfileSection(sections.front().name, buffer.data(), small, g_path);
        platform::GetProfileString(sections.front().name, "url", "0", buffer.data(), small, g_path);
    }
    return 0;
}
