/*
 * Turns the platform's system facts into the support items and report. Each property value becomes
 * text by its kind, and each class query becomes a header row plus one row per property.
 * CollectSystemInfo walks the processor, video controllers, memory, operating system, browser and
 * graphics versions, then the network adapters, appending an item and a report line for each.
 * Items and report are only appended to, never cleared.
 */
#include "support/SystemInfo.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "launcher/Product.h"

using platform::WmiValue;

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf into a std::string in two passes: the first vsnprintf only measures the text, and because
// that call uses up its va_list, the second pass writes through a copy made beforehand. A negative
// length gives an empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(static_cast<std::size_t>(length < 0 ? 0 : length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Days from 1970-01-01 to (year, month, day) and back, proleptic Gregorian calendar.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // Shifting by 719468 counts days from 0000-03-01, so each year starts in March and a leap day
    // falls at its end; 146097 is the day count of one 400-year cycle. For days = 0: era 4,
    // dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp 10, giving day 1, month 1 and year 369 +
    // 1600 + 1 = 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // mp counts months from March: 0 to 9 are March to December, and 10 and 11 are January and
    // February, which belong to the next calendar year.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

// A date counted in days since 1899-12-30 00:00 (the whole part the day, counted back for
// negative values; the fraction the time of day either way), as calendar fields.
std::string FormatDate(double value) {
    constexpr double kFirst = -657434.0;  // 0100-01-01
    constexpr double kEnd = 2958466.0;    // 10000-01-01
    if (!(value >= kFirst && value < kEnd)) return "Invalid DateTime";
    double whole = std::trunc(value);
    // The time of day comes from the fraction's absolute value, so -1.25 gives day -1 at 06:00:00,
    // that is 1899-12-29 06:00:00.
    auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * 86400.0));
    // Rounding can reach a full day, as with a fraction of 0.9999999; it then carries one into the
    // whole part and the time becomes 00:00:00.
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += 1;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    // 25569 is the count of 1970-01-01 on this scale, the day CivilFromDays starts from; 25569.5
    // becomes 1970-01-01 12:00:00.
    CivilFromDays(static_cast<std::int64_t>(whole) - 25569, year, month, day);
    // The carry above can push a value just under kEnd into the year 10000.
    if (year > 9999) return "Invalid DateTime";
    return Format("%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(year), month, day,
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
}

// A byte count (the description read as a signed 64-bit number) in megabytes, "%0.2f MB". The
// added millionth of a byte rounds a figure that ends in half a hundredth up.
std::string Megabytes(const std::string& bytes) {
    // Text that is not a number reads as 0 and gives "0.00 MB"; "1073741824" gives "1024.00 MB".
    const long long value = std::strtoll(bytes.c_str(), nullptr, 10);
    return Format("%0.2f MB", (static_cast<double>(value) + 0.000001) / 1024 / 1024);
}

// The part of text from first, count bytes long; empty when count is negative or first lies
// beyond the end.
std::string_view Mid(std::string_view text, std::ptrdiff_t first, std::ptrdiff_t count) {
    if (count <= 0 || first < 0 || static_cast<std::size_t>(first) >= text.size()) return {};
    return text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
}

// Returns the first row with that name, so when a class has several objects the first one naming
// the property supplies it; nullptr when none does.
const InfoItem* FirstRow(const std::vector<InfoItem>& rows, std::string_view name) {
    for (const InfoItem& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

std::string FormatWmiValue(const WmiValue& value) {
    switch (value.kind) {
    case WmiValue::empty:
    case WmiValue::null:
    case WmiValue::currency: return {};
    case WmiValue::int8:
    case WmiValue::uint8: return std::to_string(static_cast<unsigned>(static_cast<std::uint8_t>(value.integer)));
    case WmiValue::int16: return std::to_string(static_cast<std::int16_t>(value.integer));
    case WmiValue::uint16: return std::to_string(static_cast<std::uint16_t>(value.integer));
    case WmiValue::int32: return std::to_string(static_cast<std::int32_t>(value.integer));
    case WmiValue::uint32: return std::to_string(static_cast<std::uint32_t>(value.integer));
    case WmiValue::int64: return std::to_string(value.integer);
    case WmiValue::uint64: return std::to_string(static_cast<std::uint64_t>(value.integer));
    case WmiValue::real32: return Format("%.4f", static_cast<double>(static_cast<float>(value.real)));
    case WmiValue::real64:
    case WmiValue::decimal: return Format("%.8f", value.real);
    case WmiValue::date: return FormatDate(value.real);
    case WmiValue::string: return value.text;
    case WmiValue::boolean: return value.integer != 0 ? "TRUE" : "FALSE";
    case WmiValue::voidValue: return Format("%8x", static_cast<unsigned>(static_cast<std::uint32_t>(value.integer)));
    case WmiValue::blob: return "[BLOB]";
    case WmiValue::stringArray: return value.strings.empty() ? std::string() : value.strings.front();
    case WmiValue::other: break;
    }
    return "UN_KNOW";
}

std::vector<InfoItem> QueryWmiClass(platform::SystemFacts& facts, const std::string& className) {
    std::vector<InfoItem> rows;
    int index = 0;
    for (const platform::WmiObject& object : facts.QueryObjects(className)) {
        rows.push_back({className + "[" + std::to_string(index++) + "]", {}});
        for (const auto& [name, value] : object.properties) {
            std::string text = FormatWmiValue(value);
            // Properties whose text is empty get no row: empty, null and currency values, empty
            // strings, and empty string arrays.
            if (!text.empty()) rows.push_back({name, std::move(text)});
        }
    }
    return rows;
}

std::string ReadNetworkAdapters(platform::SystemFacts& facts, const std::string& itemName) {
    const std::vector<std::string> adapters = facts.NetworkAdapters();
    std::string text;
    for (std::size_t n = 0; n < adapters.size(); ++n) {
        text += "[" + itemName;
        // The number is counted from 0 and added only when there are several adapters, so adapters
        // a and b under "Network" give "[Network#0:a][Network#1:b]".
        if (adapters.size() > 1) text += "#" + std::to_string(n);
        text += ":" + adapters[n] + "]";
        // The pause follows every adapter, so three adapters take at least 300 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(kAdapterPauseMs));
    }
    return text;
}

void CollectSystemInfo(platform::SystemFacts& facts, std::vector<InfoItem>& items, std::string& report) {
    const std::string cpuName = "CPU";
    const std::string videoName = UiText("显卡", "Video");
    const std::string videoMemName = UiText("显存", "VideoMem");
    const std::string memoryName = UiText("内存", "Memory");
    const std::string osName = UiText("系统", "OS");
    const std::string ieName = "IE";
    const std::string directXName = "DirectX";
    const std::string networkName = UiText("网卡", "Network");

    const std::string cpu = facts.CpuName();
    items.push_back({cpuName, cpu});
    report += cpuName + ":" + cpu;

    // Every controller is walked: the last one to name a property gives it.
    InfoItem adapter, videoMemory;
    std::string driverSuffix;
    for (const InfoItem& row : QueryWmiClass(facts, "Win32_VideoController")) {
        if (row.name == "AdapterRAM") videoMemory = {videoMemName, Megabytes(row.description)};
        else if (row.name == "Caption") adapter = {videoName, row.description};
        else if (row.name == "DriverVersion") driverSuffix = " (" + row.description + ")";
    }
    // The driver version is appended even when no controller gave a Caption; the item then has an
    // empty name.
    adapter.description += driverSuffix;
    items.push_back(adapter);
    report += "\r\n" + videoName + ":" + adapter.description;
    // A row with an empty name and description is a separator. The video memory item is pushed
    // even when no AdapterRAM was found, and then both of its fields are empty.
    items.push_back({});
    items.push_back(videoMemory);
    report += "\r\n\r\n" + videoMemName + ":" + videoMemory.description;

    const std::vector<InfoItem> computer = QueryWmiClass(facts, "Win32_ComputerSystem");
    // Memory gets its item and line only when the class gave TotalPhysicalMemory; the separator
    // after it is pushed either way.
    if (const InfoItem* total = FirstRow(computer, "TotalPhysicalMemory")) {
        const std::string text = Megabytes(total->description);
        items.push_back({memoryName, text});
        report += "\r\n" + memoryName + ":" + text;
    }
    items.push_back({});

    const std::vector<InfoItem> system = QueryWmiClass(facts, "Win32_OperatingSystem");
    const InfoItem* caption = FirstRow(system, "Caption");
    // The operating system line needs both Caption and BuildNumber; when either one is missing,
    // nothing is added.
    const InfoItem* build = caption != nullptr ? FirstRow(system, "BuildNumber") : nullptr;
    if (build != nullptr) {
        const std::string text = caption->description + " (Build " + build->description + ")";
        items.push_back({osName, text});
        report += "\r\n\r\n" + osName + ":" + text;
    }

    const std::string browser = facts.BrowserVersion();
    items.push_back({ieName, browser});
    report += "\r\n" + ieName + ":" + browser;
    items.push_back({});

    const std::string graphics = facts.GraphicsVersion();
    items.push_back({directXName, graphics});
    report += "\r\n\r\n" + directXName + ":" + graphics;

    // Each entry runs from its "[" to the first "]" after it: the name up to its first ":",
    // the description after it.
    const std::string adapters = ReadNetworkAdapters(facts, networkName);
    std::string_view rest = adapters;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // Parsing ends when no further ":" remains, or when the text begins with ":".
        if (colon == std::string_view::npos || colon == 0) break;
        const std::size_t close = rest.find(']');
        const auto c = static_cast<std::ptrdiff_t>(colon);
        const std::ptrdiff_t e = close == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(close);
        // For "[Net#0:eth][Net#1:wl]": colon is 6 and close is 10. The name is Mid(1, 5) =
        // "Net#0", the description is Mid(7, 3) = "eth", and the report gets Mid(1, 9) =
        // "Net#0:eth". Without a "]", e is -1, both counts go negative, and the description and
        // the report text are empty.
        InfoItem entry{std::string(Mid(rest, 1, c - 1)), std::string(Mid(rest, c + 1, e - c - 1))};
        report += "\r\n";
        report += Mid(rest, 1, e - 1);
        // An entry without its "]" is the last one.
        rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
        items.push_back(std::move(entry));
    }
}
