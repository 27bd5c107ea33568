#include "platform/Profile.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

namespace platform {
namespace {

struct ProfileLine {
    std::string key;
    std::string value;
    bool hasEquals;
};

struct ProfileSection {
    std::string name;
    std::vector<ProfileLine> lines;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<ProfileSection> LoadProfile(const std::string& fileName) {
    std::vector<ProfileSection> sections;
    std::string text;
    if (!ReadFileBytes(fileName, text)) return sections;  // missing, a folder, unreadable: no sections

    std::string_view rest(text);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    ProfileSection* current = nullptr;
    bool skipping = false;  // inside a later duplicate of a section
    while (!rest.empty()) {
        // A line ends at LF, at CR LF or at a lone CR.
        const size_t eol = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, eol);
        size_t next = eol == std::string_view::npos ? rest.size() : eol + 1;
        if (eol != std::string_view::npos && rest[eol] == '\r' && next < rest.size() && rest[next] == '\n') ++next;
        rest.remove_prefix(next);
        if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
        line = Trim(line);
        if (line.empty() || line.front() == ';') continue;

        if (line.front() == '[') {
            const size_t close = line.find(']');
            const std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            const auto known = std::find_if(sections.begin(), sections.end(),
                                            [&](const ProfileSection& s) { return platform::EqualsIgnoreCase(s.name, name); });
            skipping = known != sections.end();
            if (!skipping) {
                sections.push_back({std::string(name), {}});
                current = &sections.back();
            }
            continue;
        }
        if (current == nullptr || skipping) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            current->lines.push_back({std::string(line), {}, false});
        } else {
            current->lines.push_back(
                {std::string(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1))), true});
        }
    }
    return sections;
}

const ProfileSection* FindSection(const std::vector<ProfileSection>& sections, std::string_view name) {
    for (const auto& s : sections)
        if (platform::EqualsIgnoreCase(s.name, name)) return &s;
    return nullptr;
}

// Writes items as a NUL-separated list ended by a second NUL, cut to fit size bytes.
std::uint32_t WriteList(const std::vector<std::string>& items, char* buffer, std::uint32_t size) {
    if (size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    std::uint32_t pos = 0;
    for (const auto& item : items) {
        // Room for the item, its NUL and the list's final NUL?
        if (item.size() + 2 > size - pos) {
            // The list must still end with two NULs inside the buffer; when the items before
            // filled it to its last byte, the NUL of the last of them is the first of the two.
            const std::uint32_t room = size - pos > 2 ? size - pos - 2 : 0;
            std::copy_n(item.data(), room, buffer + pos);
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::copy(item.begin(), item.end(), buffer + pos);
        pos += static_cast<std::uint32_t>(item.size());
        buffer[pos++] = '\0';
    }
    buffer[pos] = '\0';
    if (pos == 0 && size > 1) buffer[1] = '\0';
    return pos;
}

std::uint32_t WriteValue(std::string_view value, char* buffer, std::uint32_t size) {
    if (size == 0) return 0;
    const auto n = static_cast<std::uint32_t>(std::min<size_t>(value.size(), size - 1));
    std::copy_n(value.data(), n, buffer);
    buffer[n] = '\0';
    return n;
}

}  // namespace

std::uint32_t GetProfileSectionNames(char* buffer, std::uint32_t size, const std::string& fileName) {
    std::vector<std::string> names;
    for (auto& s : LoadProfile(fileName))
        if (!s.name.empty()) names.push_back(std::move(s.name));
    return WriteList(names, buffer, size);
}

std::uint32_t GetProfileSection(const std::string& section, char* buffer, std::uint32_t size,
                                const std::string& fileName) {
    const auto sections = LoadProfile(fileName);
    std::vector<std::string> lines;
    if (const ProfileSection* s = FindSection(sections, section)) {
        for (const auto& l : s->lines) lines.push_back(l.hasEquals ? l.key + "=" + l.value : l.key);
    }
    return WriteList(lines, buffer, size);
}

std::uint32_t GetProfileString(const std::string& section, const std::string& key,
                               const std::string& defaultValue, char* buffer, std::uint32_t size,
                               const std::string& fileName) {
    const auto sections = LoadProfile(fileName);
    if (const ProfileSection* s = FindSection(sections, section)) {
        for (const auto& l : s->lines) {
            if (!platform::EqualsIgnoreCase(l.key, key)) continue;
            std::string_view value = l.value;
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return WriteValue(value, buffer, size);
        }
    }
    std::string_view fallback = defaultValue;
    while (!fallback.empty() && IsBlank(fallback.back())) fallback.remove_suffix(1);
    return WriteValue(fallback, buffer, size);
}

}  // namespace platform
