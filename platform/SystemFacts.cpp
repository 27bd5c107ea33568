/*
 * Gathers Linux hardware and system facts and shapes them as WmiObject records with Windows WMI
 * class and property names. QueryObjects maps a class name to VideoControllers, ComputerSystem or
 * OperatingSystem, which read procfs, sysfs, os-release and pci.ids files through Read with m_root
 * put before each path. An empty read counts as a missing file, and the code then falls back to
 * another file or to placeholder text. Each builder adds its properties in alphabetical order of
 * their names.
 */
#include "platform/SystemFacts.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace platform {
namespace {

std::string Trimmed(std::string_view text) { return std::string(TrimCSpace(text)); }

// The last part of a symbolic link's target ("" when path is no link).
std::string LinkName(const std::string& path) {
    // With no '/' in the target, rfind gives npos and npos + 1 wraps to 0, so the whole target is
    // kept; "drivers/foo" gives "foo".
    const std::string target = LinkTarget(path);
    return target.substr(target.rfind('/') + 1);
}

// The value of one "KEY=value" line of an os-release file, unquoted; "" when absent.
std::string OsReleaseValue(std::string_view file, std::string_view key) {
    for (const std::string_view line : SplitLines(file)) {
        // The key must be followed at once by '=', so key NAME skips "NAME_X=..."; the first
        // matching line wins.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
        std::string_view value = TrimCSpace(line.substr(key.size() + 1));
        // A value is unquoted only when it starts and ends with the same quote; inside it a
        // backslash makes the next character literal, so "a\"b" gives a"b.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
            std::string out;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                out += value[i];
            }
            return out;
        }
        return std::string(value);
    }
    return {};
}

bool IsHex4(std::string_view text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// "0x8086" -> "8086"; "" when the text is no 16-bit hexadecimal id.
std::string PciId(const std::string& text) {
    // " 0X10DE\n" becomes "0x10de", then "10de"; "0x808" gives "" because exactly four lowercase
    // digits are required.
    std::string id = LowerAscii(Trimmed(text));
    if (id.rfind("0x", 0) == 0) id.erase(0, 2);
    return IsHex4(id) ? id : std::string();
}

// The vendor's and the device's names in a PCI database ("" for what it does not hold).
void PciNames(std::string_view database, const std::string& vendor, const std::string& device,
              std::string& vendorName, std::string& deviceName) {
    // Vendor lines start in column 0 with four hex digits and two spaces, their device lines with
    // one tab, and two-tab lines are skipped; ids are matched as exact lowercase text, and a name
    // not found leaves its output untouched.
    bool inVendor = false;
    for (const std::string_view line : SplitLines(database)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '\t') {
            if (inVendor) return;  // the vendor's devices have ended
            if (line.size() > 6 && line.substr(0, 4) == vendor && line.substr(4, 2) == "  ") {
                vendorName = Trimmed(line.substr(6));
                inVendor = true;
            }
        } else if (inVendor && line.size() > 7 && line[1] != '\t' && line.substr(1, 4) == device &&
                   line.substr(5, 2) == "  ") {
            deviceName = Trimmed(line.substr(7));
            return;
        }
    }
}

// "card0", "card1", ... of a DRM class folder (not the connectors such as "card0-HDMI-A-1"),
// in the order of their numbers.
std::vector<std::string> DrmCards(const std::string& folder) {
    std::vector<std::pair<std::uint64_t, std::string>> cards;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return {};
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        std::uint64_t number = 0;
        if (name.substr(0, 4) == "card" && ParseDecimal(name.substr(4), number, 99'999'999))
            cards.emplace_back(number, std::string(name));
    }
    // Pairs sort by number first, so card2 comes before card10 rather than in text order.
    std::sort(cards.begin(), cards.end());
    std::vector<std::string> names;
    for (auto& card : cards) names.push_back(std::move(card.second));
    return names;
}

// A whole decimal number of bytes, white space around it allowed, or false.
bool ByteCount(std::string_view text, std::uint64_t& value) { return ParseDecimal(TrimCSpace(text), value); }

std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    // Any family other than AF_INET is read as IPv6; INET6_ADDRSTRLEN fits either text, and a
    // failed conversion gives "".
    const void* bytes = address->sa_family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return ::inet_ntop(address->sa_family, bytes, text, sizeof text) != nullptr ? text : "";
}

// What a program prints (output and errors) within timeoutMs; a program still running then is
// ended, and what it printed so far is kept. Empty when it cannot be started.
std::string ProgramOutput(const std::vector<std::string>& argv, int timeoutMs) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
    ProcessHandle program = StartProcess(argv, std::string(), pipeEnds[1]);
    ::close(pipeEnds[1]);
    std::string output;
    if (program) {
        // One deadline covers all the reading, so output arriving now and then cannot stretch it
        // past timeoutMs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fd{pipeEnds[0], POLLIN, 0};
            // Checked before poll, since poll takes a negative time-out as a wait without end.
            if (left.count() <= 0) break;
            const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            output.append(buffer, static_cast<std::size_t>(n));
        }
        if (!program.HasEnded()) program.Kill();
    }
    ::close(pipeEnds[0]);
    return output;
}

}  // namespace

// Paths must start with '/' to follow m_root; the result of ReadFileBytes is not looked at, and
// callers take empty text as a missing file.
std::string LinuxSystemFacts::Read(const std::string& path) const {
    std::string bytes;
    ReadFileBytes(m_root + path, bytes);
    return bytes;
}

std::string LinuxSystemFacts::KernelRelease() const { return Trimmed(Read("/proc/sys/kernel/osrelease")); }

std::string LinuxSystemFacts::GraphicsVersion() {
    constexpr std::string_view kLabel = "OpenGL version string:";
    const std::string report = ProgramOutput({"glxinfo", "-B"}, 5000);
    // Empty when glxinfo could not be started, printed nothing within 5000 ms, or has no such
    // line.
    const std::size_t at = report.find(kLabel);
    if (at == std::string::npos) return {};
    const std::size_t end = report.find('\n', at);
    // With no newline after the label, end is npos and the length underflows, which substr cuts
    // back to the rest of the report.
    return std::string(TrimCSpace(std::string_view(report).substr(at + kLabel.size(), end - at - kLabel.size())));
}

std::string LinuxSystemFacts::CpuName() {
    const std::string cpuinfo = Read("/proc/cpuinfo");
    // x86 names its processor "model name"; other machines use one of the others.
    for (const std::string_view key : {"model name", "Processor", "cpu model", "Hardware"}) {
        // Each key scans the whole file before the next key is tried, so a "model name" line wins
        // wherever it stands.
        for (const std::string_view line : SplitLines(cpuinfo)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos || TrimCSpace(line.substr(0, colon)) != key) continue;
            std::string_view value = line.substr(colon + 1);
            if (!value.empty() && value.front() == ' ') value.remove_prefix(1);  // the separator's space
            return std::string(value);
        }
    }
    return {};
}

std::vector<WmiObject> LinuxSystemFacts::QueryObjects(const std::string& className) {
    if (className == "Win32_VideoController") return VideoControllers();
    if (className == "Win32_ComputerSystem") return ComputerSystem();
    if (className == "Win32_OperatingSystem") return OperatingSystem();
    return {};
}

std::vector<WmiObject> LinuxSystemFacts::VideoControllers() const {
    std::string database = Read("/usr/share/misc/pci.ids");
    // With neither database readable, PciNames finds nothing and captions fall back to "PCI device
    // vvvv:dddd".
    if (database.empty()) database = Read("/usr/share/hwdata/pci.ids");
    std::vector<WmiObject> controllers;
    for (const std::string& card : DrmCards(m_root + "/sys/class/drm")) {
        const std::string device = "/sys/class/drm/" + card + "/device/";
        const std::string vendorId = PciId(Read(device + "vendor"));
        const std::string deviceId = PciId(Read(device + "device"));
        // LinkTarget is not reached through Read, so m_root is added here by hand.
        const std::string driver = LinkName(m_root + device + "driver");

        std::string caption;
        // A vendor that is found without its device gives "Vendor device 1c82"; without both ids
        // the caption is the driver name, else the card name.
        if (!vendorId.empty() && !deviceId.empty()) {
            std::string vendorName, deviceName;
            PciNames(database, vendorId, deviceId, vendorName, deviceName);
            if (vendorName.empty()) caption = "PCI device " + vendorId + ":" + deviceId;
            else if (deviceName.empty()) caption = vendorName + " device " + deviceId;
            else caption = vendorName + " " + deviceName;
        } else {
            caption = driver.empty() ? card : driver;
        }
        // Drivers built with the kernel carry its release as their version.
        std::string module = driver;
        // Module folders use '_' where driver names may have '-', so "foo-bar" is looked up as
        // foo_bar.
        std::replace(module.begin(), module.end(), '-', '_');
        std::string version = module.empty() ? std::string() : Trimmed(Read("/sys/module/" + module + "/version"));
        if (version.empty()) version = KernelRelease();
        // A driver "foo" with no module version file gets the kernel release R, giving "foo R".
        const std::string driverVersion = driver.empty() ? version : version.empty() ? driver : driver + " " + version;

        WmiObject object;
        std::uint64_t memory = 0;
        // AdapterRAM is added only when the card exposes this file and it parses; otherwise the
        // object lacks it.
        if (ByteCount(Read(device + "mem_info_vram_total"), memory))
            object.properties.emplace_back("AdapterRAM", WmiValue::Integer(WmiValue::uint64, std::int64_t(memory)));
        object.properties.emplace_back("Caption", WmiValue::Text(caption));
        // Numbered by position in the list, not by card number: card0 and card2 become
        // VideoController1 and VideoController2.
        object.properties.emplace_back("DeviceID", WmiValue::Text("VideoController" + std::to_string(controllers.size() + 1)));
        object.properties.emplace_back("DriverVersion", WmiValue::Text(driverVersion));
        object.properties.emplace_back("InstalledDisplayDrivers", WmiValue::Text(driver));
        object.properties.emplace_back("Name", WmiValue::Text(caption));
        if (!vendorId.empty() && !deviceId.empty()) {
            std::string pnp = "PCI\\VEN_" + vendorId + "&DEV_" + deviceId;
            // Only a-f is raised, which covers the lowercase hex from PciId:
            // "PCI\VEN_10de&DEV_1c82" becomes "PCI\VEN_10DE&DEV_1C82".
            for (char& c : pnp) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
            object.properties.emplace_back("PNPDeviceID", WmiValue::Text(pnp));
        }
        controllers.push_back(std::move(object));
    }
    return controllers;
}

std::vector<WmiObject> LinuxSystemFacts::ComputerSystem() const {
    WmiObject object;
    object.properties.emplace_back("Manufacturer", WmiValue::Text(Trimmed(Read("/sys/class/dmi/id/sys_vendor"))));
    object.properties.emplace_back("Model", WmiValue::Text(Trimmed(Read("/sys/class/dmi/id/product_name"))));
    const std::string meminfo = Read("/proc/meminfo");
    for (const std::string_view line : SplitLines(meminfo)) {
        if (line.rfind("MemTotal:", 0) != 0) continue;
        // "MemTotal:  16318464 kB" gives 16318464 KiB, stored as 16710107136 bytes.
        std::string_view value = TrimCSpace(line.substr(9));
        if (value.size() > 3 && value.substr(value.size() - 3) == " kB") value.remove_suffix(3);
        std::uint64_t kib = 0;
        if (ByteCount(value, kib))
            object.properties.emplace_back("TotalPhysicalMemory",
                                           WmiValue::Integer(WmiValue::uint64, std::int64_t(kib * 1024)));
        // Only the first MemTotal line counts; if it fails to parse, the property is left out.
        break;
    }
    return {object};
}

std::vector<WmiObject> LinuxSystemFacts::OperatingSystem() const {
    std::string release = Read("/etc/os-release");
    if (release.empty()) release = Read("/usr/lib/os-release");
    std::string caption = OsReleaseValue(release, "PRETTY_NAME");
    if (caption.empty()) caption = OsReleaseValue(release, "NAME");
    // The caption prefers PRETTY_NAME, then NAME, then "Linux"; Version may stay empty.
    if (caption.empty()) caption = "Linux";
    WmiObject object;
    object.properties.emplace_back("BuildNumber", WmiValue::Text(KernelRelease()));
    object.properties.emplace_back("Caption", WmiValue::Text(caption));
    object.properties.emplace_back("Version", WmiValue::Text(OsReleaseValue(release, "VERSION_ID")));
    return {object};
}

std::vector<std::string> LinuxSystemFacts::NetworkAdapters() {
    struct Adapter {
        std::string name;
        std::string ipv4;
        std::string ipv6;
    };
    std::vector<Adapter> adapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    // getifaddrs lists one entry per address, so entries are merged by name in first-seen order,
    // keeping each interface's first IPv4 and first IPv6 address.
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_name == nullptr || (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
        auto found = std::find_if(adapters.begin(), adapters.end(), [&](const Adapter& a) { return a.name == i->ifa_name; });
        if (found == adapters.end()) found = adapters.insert(adapters.end(), Adapter{i->ifa_name, {}, {}});
        // The interface was recorded above, so one without an address is still listed by name.
        if (i->ifa_addr == nullptr) continue;
        if (i->ifa_addr->sa_family == AF_INET && found->ipv4.empty()) found->ipv4 = AddressText(i->ifa_addr);
        if (i->ifa_addr->sa_family == AF_INET6 && found->ipv6.empty()) found->ipv6 = AddressText(i->ifa_addr);
    }
    ::freeifaddrs(list);

    std::vector<std::string> descriptions;
    for (const Adapter& adapter : adapters) {
        std::string text = adapter.name;
        const std::string driver = LinkName(m_root + "/sys/class/net/" + adapter.name + "/device/driver");
        if (!driver.empty()) text += " (" + driver + ")";
        const std::string& address = adapter.ipv4.empty() ? adapter.ipv6 : adapter.ipv4;
        if (!address.empty()) text += " " + address;
        descriptions.push_back(text);
    }
    return descriptions;
}

}  // namespace platform
