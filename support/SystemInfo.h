// The system information a player hands to support staff: an ordered list of items (name and
// description, both empty for a separator row) and the same facts as a text report, one
// "name:description" line each, "\r\n" between lines and an empty line between groups.
#pragma once

#include <string>
#include <vector>

#include "platform/SystemFacts.h"

struct InfoItem {
    std::string name;
    std::string description;
};

// Milliseconds the adapter reading pauses after each adapter.
inline constexpr int kAdapterPauseMs = 100;

// The text of a property value:
//   empty, null, currency               ""
//   int8, uint8                         the byte as an unsigned decimal (0 ... 255)
//   int16, int32, int64                 signed decimal (of 16, 32 or 64 bits)
//   uint16, uint32, uint64              unsigned decimal (of 16, 32 or 64 bits)
//   real32                              "%.4f"
//   real64, decimal                     "%.8f"
//   date                                "%Y-%m-%d %H:%M:%S", or "Invalid DateTime" outside the
//                                       years 100 to 9999
//   string                              the text
//   boolean                             "TRUE" when non-zero, else "FALSE"
//   voidValue                           the low 32 bits as "%8x"
//   blob                                "[BLOB]"
//   stringArray                         the first string ("" when there is none)
//   other                               "UN_KNOW"
std::string FormatWmiValue(const platform::WmiValue& value);

// The rows of a class: for object i a header row "<class>[i]" with an empty description, then
// one row (property name, text) per property whose text is not empty.
std::vector<InfoItem> QueryWmiClass(platform::SystemFacts& facts, const std::string& className);

// The adapters as bracketed entries: "[<itemName>#<n>:<description>]" each when there are
// several, "[<itemName>:<description>]" for a single one; "" for none.
std::string ReadNetworkAdapters(platform::SystemFacts& facts, const std::string& itemName);

// Appends the items and report lines of processor, video adapter and memory, main memory,
// operating system, browser and graphics versions and network adapters, with the item names
// of the user's language.
void CollectSystemInfo(platform::SystemFacts& facts, std::vector<InfoItem>& items, std::string& report);
