// Interprets any bytes as a response header, for a client whose URL is one of a few shapes, so
// that redirects of every kind rewrite a real URL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HttpDownload/HttpDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kUrls[] = {"http://h/a/x/f", "http://h:8080/", "http://h/", "h/a/b/c/d/e"};
    CHttpDownload client;
    client.SetUrl(kUrls[data[0] % 4]);
    const std::string header(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::int32_t status = 0;
    std::uint32_t length = 0;
    std::int64_t modified = 0;
    const int result = client.ParseResponseHeader(header, status, length, modified);
    if (result < 0 || result > 3 || client.m_statusCode != status) __builtin_trap();
    // A redirect that was followed leaves a URL the client can split again.
    if (result == 2 && client.SetUrl(client.m_url) != 1) __builtin_trap();
    return 0;
}
