// The installed game's version: version.xml in the current folder, and the version number
// major × 10000 + minor × 100 + build that all comparisons use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What a missing version.xml is replaced by: version 1.0.0, no line break, no NUL.
inline constexpr char kDefaultVersionXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><major>1</major><minor>0</minor>"
    "<build_number>0</build_number></version>";
inline constexpr std::size_t kDefaultVersionXmlSize = sizeof kDefaultVersionXml - 1;

// Reads "./version.xml". A component above 99 counts modulo 100; a missing or empty one as 0.
// Gives 0 when the file cannot be opened (for example while the patch program holds it), and
// when it is missing, after writing the default file in its place.
std::uint32_t ReadLocalVersion();

// "major.minor.build", with a major part of 0 shown as 1.
std::string FormatVersion(std::uint32_t version);

// The text of version.xml for a version number, in the form of the default file.
std::string MakeVersionXml(std::uint32_t version);

// "X.Y.Z" with each part one or two decimal digits gives its version number; false for any
// other text.
bool ParseVersionText(const std::string& text, std::uint32_t& number);
