/*
 * Walks the getifaddrs list, stopping at the first up, non-loopback interface that has an IPv4 or
 * IPv6 address.
 */
#include "platform/Network.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

bool IsNetworkAlive() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool alive = false;
    for (const ifaddrs* i = list; i != nullptr && !alive; i = i->ifa_next) {
        // Down or loopback interfaces never count, whatever addresses they carry.
        if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const int family = i->ifa_addr->sa_family;
        alive = family == AF_INET || family == AF_INET6;
    }
    ::freeifaddrs(list);
    return alive;
}

}  // namespace platform
