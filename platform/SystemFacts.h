// The facts of the machine that support staff ask for: processor, video controllers, memory,
// operating system, browser and graphics versions, network adapters.
//
// The system information collection reads them as the management query service of the
// game's original platform hands them over: objects of a class ("Win32_VideoController",
// "Win32_ComputerSystem", "Win32_OperatingSystem"), each a list of named, typed property
// values. SystemFacts is that source; LinuxSystemFacts reads this machine's own sources:
//   processor              the first "model name" (or "Processor", "cpu model", "Hardware")
//                          of /proc/cpuinfo
//   Win32_VideoController  each /sys/class/drm/cardN: its PCI vendor and device named by the
//                          PCI database (/usr/share/misc/pci.ids or /usr/share/hwdata/pci.ids)
//                          when present, its driver and the driver's module version (else the
//                          kernel release), and its memory when the driver reports it
//                          (mem_info_vram_total)
//   Win32_ComputerSystem   MemTotal of /proc/meminfo; maker and model from /sys/class/dmi/id
//   Win32_OperatingSystem  the name of /etc/os-release (or /usr/lib/os-release), its version,
//                          and the kernel release as the build number
//   network adapters       the interfaces that are up, loopback excepted (getifaddrs), each
//                          described by its name, its driver and its first address
//   graphics version       the OpenGL version string of the display, as glxinfo reports it
//                          (empty without a display or glxinfo)
// The browser version is known only to the code that runs the browser: it hands it to the
// source (LinuxSystemFacts::browserVersion).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// One property value: its kind and the field that kind uses.
struct WmiValue {
    enum Kind {
        empty,
        null,
        int8,         // a byte, signed or not: integer
        uint8,
        int16,        // integer
        uint16,
        int32,        // also the machine int
        uint32,       // also the machine unsigned int
        int64,
        uint64,       // integer, as its bits
        real32,       // real
        real64,
        decimal,      // real (converted)
        currency,
        date,         // real: days since 1899-12-30 00:00, the fraction the time of day
        string,       // text (8-bit and wide strings alike)
        boolean,      // integer: non-zero is true
        voidValue,    // integer: a 32-bit value
        blob,         // blobs, blob objects and arrays of bytes
        stringArray,  // strings
        other,        // any other kind
    };

    Kind kind = empty;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
    std::vector<std::string> strings;

    static WmiValue Text(std::string value) {
        WmiValue v;
        v.kind = string;
        v.text = std::move(value);
        return v;
    }
    static WmiValue Integer(Kind kind, std::int64_t value) {
        WmiValue v;
        v.kind = kind;
        v.integer = value;
        return v;
    }
    static WmiValue Real(Kind kind, double value) {
        WmiValue v;
        v.kind = kind;
        v.real = value;
        return v;
    }
};

// One object of a class: its properties in the order the source lists them.
struct WmiObject {
    std::vector<std::pair<std::string, WmiValue>> properties;
};

class SystemFacts {
public:
    virtual ~SystemFacts() = default;
    // The processor's name as the system gives it; empty when unknown.
    virtual std::string CpuName() = 0;
    // The objects of a class, in order; none for a class the source does not know.
    virtual std::vector<WmiObject> QueryObjects(const std::string& className) = 0;
    // The version of the browser that shows the launcher's pages; empty when unknown.
    virtual std::string BrowserVersion() = 0;
    // The version of the graphics interface games draw with; empty when unknown.
    virtual std::string GraphicsVersion() = 0;
    // One description per network adapter, in order.
    virtual std::vector<std::string> NetworkAdapters() = 0;
};

class LinuxSystemFacts : public SystemFacts {
public:
    // root stands in front of every file path read ("" for this machine; tests give a folder
    // laid out like one).
    explicit LinuxSystemFacts(std::string root = std::string()) : m_root(std::move(root)) {}

    std::string CpuName() override;
    std::vector<WmiObject> QueryObjects(const std::string& className) override;
    std::string BrowserVersion() override { return browserVersion; }
    std::string GraphicsVersion() override;
    std::vector<std::string> NetworkAdapters() override;

    std::string browserVersion;  // set by whoever runs the browser

private:
    std::string Read(const std::string& path) const;
    std::string KernelRelease() const;
    std::vector<WmiObject> VideoControllers() const;
    std::vector<WmiObject> ComputerSystem() const;
    std::vector<WmiObject> OperatingSystem() const;

    std::string m_root;
};

}  // namespace platform
