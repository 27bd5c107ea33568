// Splits any bytes as a URL, directly and as the client takes a URL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HttpDownload/HttpDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    std::string host, path;
    std::uint16_t port = 0;
    if (ParseUrl(url, host, path, port) == 1) {
        // The parts go into the request as they are: a path from "/", no line breaks anywhere.
        if (path.empty() || path[0] != '/' || host.find('/') != std::string::npos ||
            (host + path).find_first_of("\r\n") != std::string::npos)
            __builtin_trap();
    } else if (!host.empty() || !path.empty() || port != 0) {
        __builtin_trap();
    }
    CHttpDownload client;
    if (client.SetUrl(url) == 1 && client.m_path.empty()) __builtin_trap();
    return 0;
}
