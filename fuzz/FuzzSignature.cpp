// Reads any bytes as what a server or a publisher may hand the release signature code: a
// signature file of the text "manifest\n" (checked against the test release key release-a and
// an unrelated key of the same id), a secret key file and a list of public keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patch/ReleaseSignature.h"

namespace {

constexpr char kReleaseA[] = "RWSKX4yh071DfJ/dmNZ6tFUxUNbtTH2UMs+E9gGmj7QMR4hGn3mvHvJR";
std::vector<ReleaseKey> g_keys;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string reason;
    ReleaseKey a;
    ParseReleaseKey(kReleaseA, a, reason);
    ReleaseKey twin = a;  // same key id, another key: the signature must not pass by it
    twin.publicKey[0] ^= 1;
    g_keys = {twin, a};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string comment, reason;
    VerifyRelease("manifest\n", text, g_keys, comment, reason);
    ReleaseSecretKey secret;
    ParseReleaseSecretKey(text, secret, reason);
    std::vector<ReleaseKey> keys;
    ParseReleaseKeyList(text, keys, reason);
    return 0;
}
