// The system information: the text of each kind of property value, the collection's items and
// report from fixed facts, and the facts of a machine laid out in a folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/SystemInfo.h"
#include "support/TempFolder.h"

using platform::WmiObject;
using platform::WmiValue;

namespace {

// Test double for SystemFacts. Each query returns a public field set by the test. QueryObjects
// looks the class name up in the map, so any class not filled gives an empty list.
class FakeFacts : public platform::SystemFacts {
public:
    std::string cpu, browser, graphics;
    std::map<std::string, std::vector<WmiObject>> classes;
    std::vector<std::string> adapters;

    std::string CpuName() override { return cpu; }
    std::vector<WmiObject> QueryObjects(const std::string& className) override { return classes[className]; }
    std::string BrowserVersion() override { return browser; }
    std::string GraphicsVersion() override { return graphics; }
    std::vector<std::string> NetworkAdapters() override { return adapters; }
};

// Shorthands for building property lists and values in the tables below. Bytes makes an integer
// value of any kind.
WmiObject Object(std::vector<std::pair<std::string, WmiValue>> properties) { return WmiObject{std::move(properties)}; }
WmiValue Text(const char* text) { return WmiValue::Text(text); }
WmiValue Bytes(WmiValue::Kind kind, std::int64_t value) { return WmiValue::Integer(kind, value); }

// One of everything, as the report of an ordinary machine has it.
FakeFacts Ordinary() {
    FakeFacts facts;
    facts.cpu = "  Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz";
    // Sizes are in bytes. 268435456 / 1048576 = 256 and 1073741824 / 1048576 = 1024, which the
    // report prints as MB.
    facts.classes["Win32_VideoController"] = {Object({{"AdapterRAM", Bytes(WmiValue::uint32, 268435456)},
                                                      {"Caption", Text("Intel UHD Graphics 620")},
                                                      {"DriverVersion", Text("i915 6.1.0-18-amd64")}})};
    facts.classes["Win32_ComputerSystem"] = {Object({{"TotalPhysicalMemory", Bytes(WmiValue::uint64, 1073741824)}})};
    facts.classes["Win32_OperatingSystem"] = {
        Object({{"BuildNumber", Text("6.1.0-18-amd64")}, {"Caption", Text("Debian GNU/Linux 12 (bookworm)")}})};
    facts.browser = "108.0.5359.220";
    facts.graphics = "4.5 (Compatibility Profile) Mesa 22.3.6";
    facts.adapters = {"eth0 (e1000e) 192.168.1.20"};
    return facts;
}

// Joins item names with ';' and writes '-' for an item with an empty name. Such items are the
// separators of the list.
std::string Names(const std::vector<InfoItem>& items) {
    std::string names;
    for (const InfoItem& item : items) names += (names.empty() ? "" : ";") + (item.name.empty() ? "-" : item.name);
    return names;
}

}  // namespace

// Integer kinds: int8 -1 prints as 255, so int8 is shown unsigned. int16 keeps its sign but only
// the low 16 bits, so 0x12345 keeps 0x2345, which is 9029. uint64 -1 prints as 2^64-1. null and
// currency print nothing, and voidValue prints hexadecimal padded to 8 characters.
TEST(FormatWmiValue, EveryKind) {
    WmiValue strings;
    strings.kind = WmiValue::stringArray;
    strings.strings = {"first", "second"};
    WmiValue noStrings;
    noStrings.kind = WmiValue::stringArray;
    // real32 prints 4 decimals, and real64 and decimal print 8. A date counts days from
    // 1899-12-30, with the fraction as the time of day: 25569.5 is noon on 1970-01-01. -1.25 is
    // one day back with its 0.25 read as 06:00. 2958466 and NaN print 'Invalid DateTime'. A string
    // array prints its first element, and an empty array prints ''.
    const struct {
        WmiValue value;
        const char* text;
    } cases[] = {
        {WmiValue{}, ""},
        {Bytes(WmiValue::null, 5), ""},
        {Bytes(WmiValue::currency, 12345), ""},
        {Bytes(WmiValue::int8, -1), "255"},
        {Bytes(WmiValue::uint8, 200), "200"},
        {Bytes(WmiValue::int16, -2), "-2"},
        {Bytes(WmiValue::int16, 0x12345), "9029"},  // the low 16 bits
        {Bytes(WmiValue::uint16, 65535), "65535"},
        {Bytes(WmiValue::int32, -5), "-5"},
        {Bytes(WmiValue::uint32, 4294967295), "4294967295"},
        {Bytes(WmiValue::int64, -5000000000), "-5000000000"},
        {Bytes(WmiValue::uint64, -1), "18446744073709551615"},
        {WmiValue::Real(WmiValue::real32, 1.5), "1.5000"},
        {WmiValue::Real(WmiValue::real64, 2.25), "2.25000000"},
        {WmiValue::Real(WmiValue::decimal, 0.1), "0.10000000"},
        {WmiValue::Real(WmiValue::date, 0), "1899-12-30 00:00:00"},
        {WmiValue::Real(WmiValue::date, 25569.5), "1970-01-01 12:00:00"},
        {WmiValue::Real(WmiValue::date, -1.25), "1899-12-29 06:00:00"},
        {WmiValue::Real(WmiValue::date, 45000.99999999), "2023-03-16 00:00:00"},  // rounds into the next day
        {WmiValue::Real(WmiValue::date, 2958466.0), "Invalid DateTime"},
        {WmiValue::Real(WmiValue::date, NAN), "Invalid DateTime"},
        {Text("ValdorSaga"), "ValdorSaga"},
        {Bytes(WmiValue::boolean, 0), "FALSE"},
        {Bytes(WmiValue::boolean, 7), "TRUE"},
        {Bytes(WmiValue::voidValue, 0x1beef), "   1beef"},
        {Bytes(WmiValue::blob, 0), "[BLOB]"},
        {strings, "first"},
        {noStrings, ""},
        {Bytes(WmiValue::other, 1), "UN_KNOW"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatWmiValue(c.value), c.text) << "kind " << c.value.kind;
}

TEST(CollectSystemInfo, OneOfEverything) {
    FakeFacts facts = Ordinary();
    // The vector starts with one item to show that CollectSystemInfo appends rather than replaces.
    std::vector<InfoItem> items{{"kept", "before"}};
    std::string report;
    CollectSystemInfo(facts, items, report);
    // An item with an empty name is a separator and becomes an empty line in the report. Lines are
    // joined with CR LF and the last line has none. The CPU name keeps its leading blanks.
    EXPECT_EQ(Names(items), "kept;CPU;Video;-;VideoMem;Memory;-;OS;IE;-;DirectX;Network");
    EXPECT_EQ(report,
              "CPU:  Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\r\n"
              "Video:Intel UHD Graphics 620 (i915 6.1.0-18-amd64)\r\n\r\n"
              "VideoMem:256.00 MB\r\n"
              "Memory:1024.00 MB\r\n\r\n"
              "OS:Debian GNU/Linux 12 (bookworm) (Build 6.1.0-18-amd64)\r\n"
              "IE:108.0.5359.220\r\n\r\n"
              "DirectX:4.5 (Compatibility Profile) Mesa 22.3.6\r\n"
              "Network:eth0 (e1000e) 192.168.1.20");
    // Every item of the list is a line of the report (separators are its empty lines).
    for (const InfoItem& item : items) {
        if (!item.name.empty() && item.name != "kept") {
            EXPECT_NE(report.find(item.name + ":" + item.description), std::string::npos);
        }
    }
}

// With several controllers, each property comes from the last object that has it. Caption and
// AdapterRAM come from the second controller, and DriverVersion from the first because the second
// has none.
TEST(CollectSystemInfo, TheLastControllerGivesEachPropertyItHas) {
    FakeFacts facts = Ordinary();
    facts.classes["Win32_VideoController"] = {
        Object({{"AdapterRAM", Bytes(WmiValue::uint32, 131072)}, {"Caption", Text("Onboard")},
                {"DriverVersion", Text("i915 6.1")}}),
        Object({{"AdapterRAM", Bytes(WmiValue::uint64, 8589934592)}, {"Caption", Text("Radeon RX 6800")}}),
    };
    std::vector<InfoItem> items;
    std::string report;
    CollectSystemInfo(facts, items, report);
    EXPECT_EQ(items[1].description, "Radeon RX 6800 (i915 6.1)");
    // 8589934592 / 1048576 = 8192, printed with two decimals.
    EXPECT_EQ(items[3].description, "8192.00 MB");

    facts.classes["Win32_VideoController"].pop_back();
    items.clear();
    CollectSystemInfo(facts, items, report);
    // 131072 / 1048576 = 0.125, printed with two decimals as 0.13.
    EXPECT_EQ(items[3].description, "0.13 MB");  // 0.125 rounds up
}

TEST(CollectSystemInfo, WhatTheSourcesDoNotGive) {
    FakeFacts facts = Ordinary();
    facts.classes["Win32_OperatingSystem"] = {Object({{"Caption", Text("Debian GNU/Linux 12 (bookworm)")}})};
    std::vector<InfoItem> items;
    std::string report;
    CollectSystemInfo(facts, items, report);
    // No build number: no OS item and no OS line; the separator before it stays.
    EXPECT_EQ(Names(items), "CPU;Video;-;VideoMem;Memory;-;IE;-;DirectX;Network");
    EXPECT_NE(report.find("Memory:1024.00 MB\r\nIE:108"), std::string::npos);

    // With every source empty, only CPU, IE and DirectX keep named items. The report still has
    // Video and VideoMem lines with nothing after the colon, and no Memory, OS or Network line.
    FakeFacts nothing;
    items.clear();
    report.clear();
    CollectSystemInfo(nothing, items, report);
    EXPECT_EQ(Names(items), "CPU;-;-;-;-;IE;-;DirectX");
    EXPECT_EQ(report, "CPU:\r\nVideo:\r\n\r\nVideoMem:\r\nIE:\r\n\r\nDirectX:");
}

TEST(CollectSystemInfo, NetworkAdapters) {
    const struct {
        std::vector<std::string> adapters;
        std::vector<std::pair<std::string, std::string>> rows;
        std::string lines;
    } cases[] = {
        {{"eth0 192.168.1.20"}, {{"Network", "eth0 192.168.1.20"}}, "\r\nNetwork:eth0 192.168.1.20"},
        {{"eth0 10.0.0.2", "wlan0 fe80::1", "tun0"},
         {{"Network#0", "eth0 10.0.0.2"}, {"Network#1", "wlan0 fe80::1"}, {"Network#2", "tun0"}},
         "\r\nNetwork#0:eth0 10.0.0.2\r\nNetwork#1:wlan0 fe80::1\r\nNetwork#2:tun0"},
        // A "]" ends the description; what follows it is read as a further entry.
        {{"a]b:c", "d"}, {{"Network#0", "a"}, {"", "c"}, {"Network#1", "d"}}, "\r\nNetwork#0:a\r\n:c\r\nNetwork#1:d"},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        FakeFacts facts;
        facts.adapters = c.adapters;
        std::vector<InfoItem> items;
        std::string report;
        CollectSystemInfo(facts, items, report);
        std::vector<std::pair<std::string, std::string>> rows;
        // With only adapters set, the fixed part is the eight items seen in the empty case, so
        // adapter items start at index 8.
        for (std::size_t i = 8; i < items.size(); ++i) rows.emplace_back(items[i].name, items[i].description);
        EXPECT_EQ(rows, c.rows);
        // Everything after 'DirectX:' is compared. The DirectX text is empty here, so the adapter
        // lines follow at once, each after a CR LF.
        EXPECT_EQ(report.substr(report.find("DirectX:") + 8), c.lines);
    }
}

TEST(QueryWmiClass, HeaderRowsAndTexts) {
    FakeFacts facts;
    facts.classes["Win32_VideoController"] = {Object({{"Caption", Text("A")}, {"Status", WmiValue{}}}),
                                              Object({{"AdapterRAM", Bytes(WmiValue::uint32, 1024)}})};
    std::vector<std::pair<std::string, std::string>> rows;
    // Each object gives a header row 'Class[index]' with empty text, then one row per property.
    // Status, whose value formats as empty, is left out.
    for (const InfoItem& row : QueryWmiClass(facts, "Win32_VideoController")) rows.emplace_back(row.name, row.description);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Win32_VideoController[0]", ""}, {"Caption", "A"}, {"Win32_VideoController[1]", ""}, {"AdapterRAM", "1024"}};
    EXPECT_EQ(rows, expected);
    // An unknown class gives no rows at all, not even a header.
    EXPECT_TRUE(QueryWmiClass(facts, "Win32_Nothing").empty());
}

// A machine laid out in a folder: /proc, /sys, /etc and the PCI database.
TEST(LinuxSystemFacts, ReadFromTheSystemFiles) {
    vlds_test::TempFolder root;
    namespace fs = std::filesystem;
    // The leading '/' is dropped so that the path joins onto the temp folder instead of replacing
    // it, since joining an absolute path would discard root.
    const auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories((root.path() / path.substr(1)).parent_path());
        std::ofstream(root.path() / path.substr(1)) << text;
    };
    // The expected rows show the name at the end of the driver link, such as 'i915', used as the
    // driver's name.
    const auto link = [&](const std::string& path, const std::string& target) {
        fs::create_directories((root.path() / path.substr(1)).parent_path());
        fs::create_directory_symlink(target, root.path() / path.substr(1));
    };
    // Only the first 'model name' counts, with the single space after the colon removed, so ':  X'
    // gives ' X'.
    write("/proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t:  Intel(R) Xeon(R) CPU\n\n"
                           "processor\t: 1\nmodel name\t: second\n");
    // MemTotal is in kB, and 16318480 / 1024 = 15936.02 MB in the report. MemFree is not used.
    write("/proc/meminfo", "MemFree:          1000 kB\nMemTotal:       16318480 kB\n");
    write("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
    // Vendors are unindented, devices have one tab and subsystems two. The subsystem line carrying
    // device id 3e92 must not be taken as device 3e92, which appears later with one tab.
    write("/usr/share/misc/pci.ids", "# vendors\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n\t73bf  Navi 21\n"
                                     "8086  Intel Corporation\n\t3e91  other\n\t\t8086 3e92  a subsystem\n"
                                     "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n");
    write("/sys/class/drm/card0/device/vendor", "0x8086\n");
    write("/sys/class/drm/card0/device/device", "0x3e92\n");
    link("/sys/class/drm/card0/device/driver", "../../../bus/pci/drivers/i915");
    // card10's ids are not in the database, so its caption becomes 'PCI device vendor:device'.
    // Cards are listed by number, card0, card2, card10, not in name order, which would put card10
    // before card2.
    write("/sys/class/drm/card10/device/vendor", "0x1af4\n");
    write("/sys/class/drm/card10/device/device", "0x1050\n");
    write("/sys/class/drm/card2/device/vendor", "0x1002\n");
    write("/sys/class/drm/card2/device/device", "0x73bf\n");
    // Only card2 has a VRAM total, so only it gets AdapterRAM.
    write("/sys/class/drm/card2/device/mem_info_vram_total", "17163091968\n");
    link("/sys/class/drm/card2/device/driver", "../../../bus/pci/drivers/amdgpu");
    // A driver with a module version shows that version after its name. Without one (i915) the
    // kernel release is used, and with no driver link only the release appears.
    write("/sys/module/amdgpu/version", "5.18.13\n");
    // The connector and render-node entries under drm are not cards and add no controller.
    write("/sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    write("/sys/class/drm/renderD128/dev", "226:128\n");

    platform::LinuxSystemFacts facts(root.path().string());
    EXPECT_EQ(facts.CpuName(), " Intel(R) Xeon(R) CPU");
    std::vector<std::pair<std::string, std::string>> rows;
    for (const InfoItem& row : QueryWmiClass(facts, "Win32_VideoController"))
        if (row.name.find('[') != std::string::npos || row.name == "Caption" || row.name == "DriverVersion" ||
            row.name == "AdapterRAM")
            rows.emplace_back(row.name, row.description);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Win32_VideoController[0]", ""},
        {"Caption", "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]"},
        {"DriverVersion", "i915 6.1.0-18-amd64"},
        {"Win32_VideoController[1]", ""},
        {"AdapterRAM", "17163091968"},
        {"Caption", "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21"},
        {"DriverVersion", "amdgpu 5.18.13"},
        {"Win32_VideoController[2]", ""},
        {"Caption", "PCI device 1af4:1050"},
        {"DriverVersion", "6.1.0-18-amd64"},
    };
    EXPECT_EQ(rows, expected);

    // The browser version is not read from the folder; it is set directly on the facts.
    facts.browserVersion = "108.0.5359.220";
    std::vector<InfoItem> items;
    std::string report;
    CollectSystemInfo(facts, items, report);
    // The last controller, card10, supplies Video, so its fallback caption shows. VideoMem comes
    // from card2, the last controller that has RAM: 17163091968 / 1048576 = 16368.00 MB.
    EXPECT_EQ(report.substr(0, report.find("\r\nIE:")),
              "CPU: Intel(R) Xeon(R) CPU\r\n"
              "Video:PCI device 1af4:1050 (6.1.0-18-amd64)\r\n\r\n"
              "VideoMem:16368.00 MB\r\n"
              "Memory:15936.02 MB\r\n\r\n"
              "OS:Debian GNU/Linux 12 (bookworm) (Build 6.1.0-18-amd64)");
    EXPECT_NE(report.find("\r\nIE:108.0.5359.220\r\n\r\nDirectX:"), std::string::npos);

    // Nothing to read: no controllers, and the names the collection falls back to.
    platform::LinuxSystemFacts empty((root.path() / "nothing").string());
    EXPECT_EQ(empty.CpuName(), "");
    EXPECT_TRUE(empty.QueryObjects("Win32_VideoController").empty());
    EXPECT_EQ(FormatWmiValue(empty.QueryObjects("Win32_OperatingSystem")[0].properties[1].second), "Linux");
}
