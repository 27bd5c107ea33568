#include "patch/IniReader.h"

#include <algorithm>

#include "platform/Files.h"
#include "platform/Profile.h"

namespace {

constexpr std::uint32_t kListBufferSize = 1048576;  // what one list query may return
constexpr std::size_t kItemSize = 260;               // one name or line: at most 259 bytes
constexpr std::uint32_t kValueSize = 260;

// Cuts a list of NUL-ended items, ended by a second NUL, into its items, each cut to 259 bytes.
std::vector<std::string> SplitList(const std::vector<char>& buffer) {
    std::vector<std::string> items;
    const char* p = buffer.data();
    const char* const end = p + buffer.size();
    while (p < end && *p != '\0') {
        const char* nul = std::find(p, end, '\0');
        items.emplace_back(p, std::min<std::size_t>(static_cast<std::size_t>(nul - p), kItemSize - 1));
        p = nul + 1;
    }
    return items;
}

// Splits a section line at its first "=". Texts are UTF-8, where no byte of a multi-byte
// character is ever "=", so the first "=" byte is the first "=" character.
IniEntry SplitLine(const std::string& line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return {std::string(), line};
    return {line.substr(0, eq), line.substr(eq + 1)};
}

}  // namespace

bool CIniReader::SetFileName(const std::string& path) {
    m_fileName = path;
    return platform::FileExists(path);
}

std::int32_t CIniReader::GetSectionNames(std::vector<std::string>& names) const {
    std::vector<char> buffer(kListBufferSize, '\0');
    platform::GetProfileSectionNames(buffer.data(), kListBufferSize, m_fileName);
    names = SplitList(buffer);
    return static_cast<std::int32_t>(names.size());
}

std::int32_t CIniReader::GetSection(const std::string& section, std::vector<IniEntry>& entries) const {
    std::vector<char> buffer(kListBufferSize, '\0');
    platform::GetProfileSection(section, buffer.data(), kListBufferSize, m_fileName);
    entries.clear();
    for (const auto& line : SplitList(buffer)) entries.push_back(SplitLine(line));
    return static_cast<std::int32_t>(entries.size());
}

std::int32_t CIniReader::GetAllSections(std::vector<IniSection>& sections) const {
    sections.clear();
    std::vector<std::string> names;
    GetSectionNames(names);
    for (auto& name : names) {
        IniSection section{std::move(name), {}};
        GetSection(section.name, section.entries);
        sections.push_back(std::move(section));
    }
    return static_cast<std::int32_t>(sections.size());
}

std::string GetIniValue(const std::string& fileName, const std::string& section, const std::string& key) {
    char value[kValueSize] = {};
    platform::GetProfileString(section, key, "0", value, kValueSize, fileName);
    return value;
}
