// Reading INI ("profile") files with the semantics of the classic profile functions of the
// game's original platform, which launch.ini, den.dat and the update manifest are written for.
//
// A file is read and indexed once and then serves every query until it changes (its size,
// times or place, or, while it is young enough that a change could leave those as they were,
// its content); section names and keys are found through hash tables. So a query costs the
// same in a file of 100,000 sections as in one of ten.
//
// What is reproduced, and how:
//   - Lines end with LF, with CR LF or with a lone CR. A UTF-8 byte order mark at the start of the
//     file is skipped. A NUL byte ends its line.
//   - White space is space and tab. Section names, keys and values are trimmed of it at both
//     ends; blank lines are ignored.
//   - A line whose first non-blank byte is ";" is a comment: it is not a key and is not
//     reported among a section's lines.
//   - A line whose first non-blank byte is "[" starts a section; the name is the text up to
//     the first "]" (or the line's end), trimmed; the rest of the line is ignored. Lines
//     before the first section belong to no section and are never reported.
//   - A key line is split at its first "="; a line without "=" is a key with an empty value.
//   - Section names and keys match without regard to the letter case of A-Z; all other bytes
//     match exactly.
//   - Duplicate sections: the first one wins. The lines of a later section of the same name
//     are ignored, and its name is not listed again.
//   - Duplicate keys: a value lookup finds the first; the section's lines report all of them.
//   - Quotes: a value lookup drops one pair of matching quotes (" or ') that encloses the whole
//     trimmed value; section lines are reported as written.
//   - Lists (section names, section lines) are items each ended by a NUL, the list ended by a
//     second NUL. An item of a section line is "key=value" with key and value trimmed; a
//     line without "=" is reported as it stands. A section with an empty name cannot be
//     listed (its empty item would end the list) and is skipped there.
//   - Truncation: a value lookup copies at most size - 1 bytes and a NUL and returns the bytes
//     copied. A list that does not fit is cut inside its last item so that the buffer still
//     ends with two NULs, and the result is size - 2. A size of 0 writes nothing.
//   - A missing file, section or key gives the default value without its trailing blanks
//     (inner and leading blanks stay), cut like any value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A profile file as read and indexed, shared by every query until the file changes.
struct ProfileFile;
// The file as it is now; a missing file, a folder or an unreadable file reads as a file
// without sections.
std::shared_ptr<const ProfileFile> ReadProfile(const std::string& fileName);
// The two list queries below on a file read once, for a caller that makes many of them.
std::uint32_t GetProfileSectionNames(char* buffer, std::uint32_t size, const ProfileFile& file);
std::uint32_t GetProfileSection(const std::string& section, char* buffer, std::uint32_t size, const ProfileFile& file);

// All section names, in file order. Returns the bytes written, the final NUL not counted.
std::uint32_t GetProfileSectionNames(char* buffer, std::uint32_t size, const std::string& fileName);

// All lines of one section as "key=value" items, in file order. Returns the bytes written,
// the final NUL not counted.
std::uint32_t GetProfileSection(const std::string& section, char* buffer, std::uint32_t size,
                                const std::string& fileName);

// One value. Returns the bytes written, the NUL not counted.
std::uint32_t GetProfileString(const std::string& section, const std::string& key,
                               const std::string& defaultValue, char* buffer, std::uint32_t size,
                               const std::string& fileName);

}  // namespace platform
