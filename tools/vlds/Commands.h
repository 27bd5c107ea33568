// The vlds subcommands. Each takes the arguments after its name and returns the exit code.
#pragma once

#include "Cli.h"

namespace vlds {

int CmdConfig(Args args);
int CmdVersion(Args args);
int CmdMd5(Args args);
int CmdDescriptor(Args args);
int CmdGunzip(Args args);
int CmdPublish(Args args);
int CmdCheck(Args args);
int CmdUpdate(Args args);
int CmdFetch(Args args);
int CmdSysinfo(Args args);
int CmdKeygen(Args args);
int CmdVerify(Args args);
int CmdIni(Args args);

// The texts of "vlds NAME --help" of the subcommands that have more to say than their usage.
extern const char kPublishHelp[];
extern const char kKeygenHelp[];
extern const char kSysinfoHelp[];
extern const char kVerifyHelp[];

}  // namespace vlds
