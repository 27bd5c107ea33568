// Reads any bytes as an INI file: through the profile functions with buffers of many sizes
// (cutting the lists and values at many places), and through the reader, whose 1 MiB list
// buffer makes it slow, for the smaller inputs.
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
constexpr std::size_t kReaderInputLimit = 512;
}  // namespace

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
    // Small buffers, exactly sized so that the sanitizer sees every byte past them.
    for (std::uint32_t small : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 13u, 21u, 34u}) {
        std::vector<char> buffer(small);
        platform::GetProfileSectionNames(buffer.data(), small, g_path);
        platform::GetProfileSection("update", buffer.data(), small, g_path);
        platform::GetProfileString("update", "url", "0", buffer.data(), small, g_path);
    }
    if (size <= kReaderInputLimit) {
        CIniReader reader;
        reader.SetFileName(g_path);
        std::vector<IniSection> sections;
        reader.GetAllSections(sections);
        for (const auto& section : sections)
            for (const auto& [key, value] : section.entries) GetIniValue(g_path, section.name, key);
    }
    return 0;
}
