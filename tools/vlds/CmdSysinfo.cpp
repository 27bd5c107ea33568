// vlds sysinfo: the system information report of this machine, as the launcher's system
// information dialog gathers it.
#include <iostream>

#include "Commands.h"
#include "support/SystemInfo.h"

namespace vlds {

const char kSysinfoHelp[] =
    "usage: vlds sysinfo [--json]\n\nThe system information report of this machine (processor, video, memory,\n"
    "operating system, network adapters), as the launcher's system information dialog\n"
    "shows it. The IE row (the launcher's browser engine) is known only to the\n"
    "launcher and stays empty here; the DirectX row (the display's OpenGL version,\n"
    "from glxinfo) needs a display. --json: the items and the report as one object.\n";

int CmdSysinfo(Args args) {
    const bool json = TakeFlag(args, "--json");
    if (!args.empty()) return UsageError("sysinfo: unexpected argument '" + args.front() + "'");
    // The browser engine's version is known only to the launcher, which runs it: its row stays
    // empty here.
    platform::LinuxSystemFacts facts;
    std::vector<InfoItem> items;
    std::string report;
    CollectSystemInfo(facts, items, report);
    if (json) {
        std::vector<std::string> rows;
        for (const InfoItem& item : items)
            rows.push_back(JsonObject().Add("name", item.name).Add("description", item.description).Text());
        PrintJson(JsonObject().AddRaw("items", JsonArray(rows)).Add("report", report).Text());
        return kExitOk;
    }
    // The report's own line breaks are "\r\n"; a terminal wants "\n".
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find("\r\n", at);
        std::cout << report.substr(at, end - at) << '\n';
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return kExitOk;
}

}  // namespace vlds
