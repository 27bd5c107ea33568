#include "patch/IniReader.h"

#include <algorithm>

#include "platform/Files.h"
#include "platform/Profile.h"

namespace {

constexpr std::uint32_t kListBufferSize = 1048576;  // what one list query may return
constexpr std::size_t kItemSize = 260;               // one name or line: at most 259 bytes
constexpr std::uint32_t kValueSize = 260;

// The zero-filled 1 MiB a list query writes into. One buffer serves several queries: before
// each, only the bytes the last one wrote are cleared again.
class ListBuffer {
public:
    char* Fresh() {
        std::fill_n(m_bytes.begin(), std::min<std::size_t>(m_used + 2, m_bytes.size()), '\0');
        return m_bytes.data();
    }
    void Written(std::uint32_t count) { m_used = count; }
    const std::vector<char>& Bytes() const { return m_bytes; }

private:
    std::vector<char> m_bytes = std::vector<char>(kListBufferSize, '\0');
    std::size_t m_used = 0;
};

// Cuts a list of NUL-ended items, ended by a second NUL, into its items, each cut to 259 bytes.
std::vector<std::string> SplitList(const ListBuffer& list) {
    const std::vector<char>& buffer = list.Bytes();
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

std::vector<std::string> SectionNames(const platform::ProfileFile& file, ListBuffer& list) {
    list.Written(platform::GetProfileSectionNames(list.Fresh(), kListBufferSize, file));
    return SplitList(list);
}

std::vector<IniEntry> SectionEntries(const platform::ProfileFile& file, const std::string& section, ListBuffer& list) {
    list.Written(platform::GetProfileSection(section, list.Fresh(), kListBufferSize, file));
    std::vector<IniEntry> entries;
    for (const auto& line : SplitList(list)) entries.push_back(SplitLine(line));
    return entries;
}

}  // namespace

bool CIniReader::SetFileName(const std::string& path) {
    m_fileName = path;
    return platform::FileExists(path);
}

std::int32_t CIniReader::GetSectionNames(std::vector<std::string>& names) const {
    ListBuffer list;
    names = SectionNames(*platform::ReadProfile(m_fileName), list);
    return static_cast<std::int32_t>(names.size());
}

std::int32_t CIniReader::GetSection(const std::string& section, std::vector<IniEntry>& entries) const {
    ListBuffer list;
    entries = SectionEntries(*platform::ReadProfile(m_fileName), section, list);
    return static_cast<std::int32_t>(entries.size());
}

std::int32_t CIniReader::GetAllSections(std::vector<IniSection>& sections) const {
    sections.clear();
    ListBuffer list;
    // Every section from the same reading of the file.
    const std::shared_ptr<const platform::ProfileFile> file = platform::ReadProfile(m_fileName);
    for (auto& name : SectionNames(*file, list)) {
        IniSection section{std::move(name), {}};
        section.entries = SectionEntries(*file, section.name, list);
        sections.push_back(std::move(section));
    }
    return static_cast<std::int32_t>(sections.size());
}

std::string GetIniValue(const std::string& fileName, const std::string& section, const std::string& key) {
    char value[kValueSize] = {};
    platform::GetProfileString(section, key, "0", value, kValueSize, fileName);
    return value;
}
