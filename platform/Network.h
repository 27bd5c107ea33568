// Whether the machine has a network.
#pragma once

namespace platform {

// True when an interface other than loopback is up and has an IPv4 or IPv6 address.
bool IsNetworkAlive();

}  // namespace platform
