#include "platform/Profile.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <list>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

namespace platform {

struct ProfileLine {
    std::string key;
    std::string value;
    bool hasEquals;
};

struct ProfileSection {
    std::string name;
    std::vector<ProfileLine> lines;
    std::unordered_map<std::string, std::size_t> firstKey;  // key in lower case -> its first line
};

struct ProfileFile {
    std::vector<ProfileSection> sections;
    std::unordered_map<std::string, std::size_t> byName;  // name in lower case -> section
};

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

ProfileFile Parse(std::string_view rest) {
    ProfileFile file;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    ProfileSection* current = nullptr;  // null before the first section and inside a later duplicate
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
            const auto [at, added] = file.byName.try_emplace(LowerAscii(name), file.sections.size());
            current = nullptr;
            if (added) {
                file.sections.push_back({std::string(name), {}, {}});
                current = &file.sections.back();
            }
            continue;
        }
        if (current == nullptr) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            current->lines.push_back({std::string(line), {}, false});
        } else {
            current->lines.push_back(
                {std::string(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1))), true});
        }
        current->firstKey.try_emplace(LowerAscii(current->lines.back().key), current->lines.size() - 1);
    }
    return file;
}

// What tells that a file is still the one read before: where it is, its size and its times.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

bool Stamp(const std::string& fileName, FileStamp& stamp) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp = FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return true;
}

// A file changed within the same tick of the file system's clock as it was read keeps its
// stamp; its stamp is trusted only once the file is older than this when it is read.
constexpr std::time_t kStampTrustSeconds = 2;

struct CacheEntry {
    std::string fileName;
    FileStamp stamp;
    bool stampTrusted = false;
    std::string content;
    std::shared_ptr<const ProfileFile> profile;
};

constexpr std::size_t kCachedFiles = 8;
std::mutex g_cacheLock;
std::list<CacheEntry> g_cache;  // most recently used first

const std::shared_ptr<const ProfileFile>& EmptyProfile() {
    static const std::shared_ptr<const ProfileFile> empty = std::make_shared<const ProfileFile>();
    return empty;
}

const ProfileSection* FindSection(const ProfileFile& file, std::string_view name) {
    const auto at = file.byName.find(LowerAscii(name));
    return at == file.byName.end() ? nullptr : &file.sections[at->second];
}

// Writes items as a NUL-separated list ended by a second NUL, cut to fit size bytes.
template <class Items, class Text>
std::uint32_t WriteList(const Items& items, Text text, char* buffer, std::uint32_t size) {
    if (size == 0) return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    std::uint32_t pos = 0;
    std::string scratch;
    for (const auto& each : items) {
        const std::string_view item = text(each, scratch);
        // A section with an empty name cannot be listed: its empty item would end the list.
        if (item.empty()) continue;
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

std::shared_ptr<const ProfileFile> ReadProfile(const std::string& fileName) {
    FileStamp stamp;
    if (!Stamp(fileName, stamp)) return EmptyProfile();  // missing, a folder, unreadable: no sections
    const std::lock_guard<std::mutex> guard(g_cacheLock);
    auto entry =
        std::find_if(g_cache.begin(), g_cache.end(), [&](const CacheEntry& e) { return e.fileName == fileName; });
    if (entry != g_cache.end()) {
        g_cache.splice(g_cache.begin(), g_cache, entry);
        if (entry->stampTrusted && entry->stamp == stamp) return entry->profile;
    }
    std::string content;
    if (!ReadFileBytes(fileName, content)) return EmptyProfile();
    const bool trusted = std::time(nullptr) - stamp.modified.tv_sec >= kStampTrustSeconds;
    if (entry != g_cache.end() && entry->content == content) {
        entry->stamp = stamp;
        entry->stampTrusted = trusted;
        return entry->profile;
    }
    if (entry == g_cache.end()) {
        if (g_cache.size() >= kCachedFiles) g_cache.pop_back();
        g_cache.push_front(CacheEntry{fileName, {}, false, {}, nullptr});
        entry = g_cache.begin();
    }
    entry->profile = std::make_shared<const ProfileFile>(Parse(content));
    entry->stamp = stamp;
    entry->stampTrusted = trusted;
    entry->content = std::move(content);
    return entry->profile;
}

std::uint32_t GetProfileSectionNames(char* buffer, std::uint32_t size, const ProfileFile& file) {
    return WriteList(
        file.sections, [](const ProfileSection& s, std::string&) { return std::string_view(s.name); }, buffer, size);
}

std::uint32_t GetProfileSection(const std::string& section, char* buffer, std::uint32_t size, const ProfileFile& file) {
    static const std::vector<ProfileLine> kNone;
    const ProfileSection* s = FindSection(file, section);
    return WriteList(
        s != nullptr ? s->lines : kNone,
        [](const ProfileLine& l, std::string& scratch) {
            if (!l.hasEquals) return std::string_view(l.key);
            scratch = l.key + "=" + l.value;
            return std::string_view(scratch);
        },
        buffer, size);
}

std::uint32_t GetProfileSectionNames(char* buffer, std::uint32_t size, const std::string& fileName) {
    return GetProfileSectionNames(buffer, size, *ReadProfile(fileName));
}

std::uint32_t GetProfileSection(const std::string& section, char* buffer, std::uint32_t size,
                                const std::string& fileName) {
    return GetProfileSection(section, buffer, size, *ReadProfile(fileName));
}

std::uint32_t GetProfileString(const std::string& section, const std::string& key,
                               const std::string& defaultValue, char* buffer, std::uint32_t size,
                               const std::string& fileName) {
    const std::shared_ptr<const ProfileFile> file = ReadProfile(fileName);
    if (const ProfileSection* s = FindSection(*file, section)) {
        if (const auto line = s->firstKey.find(LowerAscii(key)); line != s->firstKey.end()) {
            std::string_view value = s->lines[line->second].value;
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
