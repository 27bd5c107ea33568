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
int CmdIni(Args args);

// The text of "vlds publish --help".
extern const char kPublishHelp[];

}  // namespace vlds
