// Reads any bytes as an HTTP date.
#include <cstddef>
#include <cstdint>
#include <string>

#include "HttpDownload/HttpDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::int64_t time = ParseHttpDate(std::string(reinterpret_cast<const char*>(data), size));
    // Nothing before 1900-01-01 comes out as a date.
    if (time != kInvalidHttpDate && time < -2208988800LL) __builtin_trap();
    return 0;
}
