// Ordered reading of INI files: all sections in file order, each with its lines in file
// order, and single values. Never writes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Key first, value second, both as written (the reader neither trims nor changes case).
using IniEntry = std::pair<std::string, std::string>;

struct IniSection {
    std::string name;
    std::vector<IniEntry> entries;
};

// Reads one INI file; every query sees the file as it is then (GetAllSections reads it once).
class CIniReader {
public:
    // Stores the path; true when a file (not a folder) is there.
    bool SetFileName(const std::string& path);
    std::int32_t GetSectionNames(std::vector<std::string>& names) const;
    std::int32_t GetSection(const std::string& section, std::vector<IniEntry>& entries) const;
    std::int32_t GetAllSections(std::vector<IniSection>& sections) const;

private:
    std::string m_fileName;
};

// One value of an INI file, at most 259 bytes; "0" when the file, the section or the key is
// missing.
std::string GetIniValue(const std::string& fileName, const std::string& section, const std::string& key);
