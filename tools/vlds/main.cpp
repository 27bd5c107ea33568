// vlds: the launcher's libraries on the command line, for operators, support staff and tests.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

#include "Commands.h"

namespace {

// One entry per command: its name, matched exactly against the first argument; the function that
// runs it; the usage line vlds --help prints; and, for some, the text of vlds NAME --help. The
// order here is the order of the listing.
const vlds::Subcommand kCommands[] = {
    {"config", vlds::CmdConfig, "config [--json]              the launcher settings of the current folder"},
    {"version", vlds::CmdVersion, "version [--json]             the game version in ./version.xml"},
    {"md5", vlds::CmdMd5, "md5 FILE...                  the digest text of each file"},
    {"ini", vlds::CmdIni, "ini FILE [--json]            the sections of an INI file as the launcher reads them"},
    {"descriptor", vlds::CmdDescriptor, "descriptor FILE [--json]     the fields and blocks of a patch descriptor"},
    {"gunzip", vlds::CmdGunzip, "gunzip FILE[.gz]             decompresses a file next to itself, as the launcher does"},
    {"check", vlds::CmdCheck, "check [--update-url URL] [--json]   the start-up check in the current (game) folder"},
    {"update", vlds::CmdUpdate, "update [--update-url URL] [--json]  the check and the self-update of the components"},
    {"publish", vlds::CmdPublish, "publish SRC DST --base-url URL   an update server tree from a release folder (--help)",
     vlds::kPublishHelp},
    {"keygen", vlds::CmdKeygen, "keygen NAME                  a release key pair, NAME.pub and NAME.key (--help)",
     vlds::kKeygenHelp},
    {"verify", vlds::CmdVerify, "verify [--repair] [--json]   the installed game files against their version's list",
     vlds::kVerifyHelp},
    {"fetch", vlds::CmdFetch,
     "fetch URL [OUT] [--json]     one download: into a file (default), --head, --memory [--range A-B]\n"
     "                               [--expect-md5 D] [--capacity N], --stream [--start N] [--size N];\n"
     "                               or --post FILE [--content-type T] [--capacity N] (the answer into OUT);\n"
     "                               --proxy http|socks4|socks4a|socks5://[user:pass@]host:port,\n"
     "                               --user user:pass, --timeout MS, --speed-limit BYTES --speed-time S\n"
     "                               (a body slower than that fails), --trace (requests and headers on stderr)"},
    {"sysinfo", vlds::CmdSysinfo, "sysinfo [--json]             the system information report of this machine",
     vlds::kSysinfoHelp},
};

void PrintUsage(std::FILE* out) {
    std::fputs("usage: vlds COMMAND [ARGS]\n\ncommands:\n", out);
    // Each usage is printed as one indented line; the fetch entry carries its own line breaks and
    // indentation for its continuation lines.
    for (const auto& c : kCommands) std::fprintf(out, "  %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
    // When no command is given, the usage goes to stderr and the exit code is kExitUsage.
    if (argc < 2) {
        PrintUsage(stderr);
        return vlds::kExitUsage;
    }
    const std::string_view name = argv[1];
    // When help is asked for, the same usage goes to stdout and the exit code is kExitOk.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return vlds::kExitOk;
    }
    for (const auto& c : kCommands) {
        // The subcommand gets only the arguments after its name, argv[2] up to argv[argc - 1]; the
        // range is empty when none follow.
        if (name == c.name) return vlds::RunSubcommand(c, vlds::Args(argv + 2, argv + argc));
    }
    // A name that matches no entry, such as "vlds chek", is a usage error.
    return vlds::UsageError("unknown command '" + std::string(name) + "' (vlds --help lists them)");
}
