/*
 * Packs each byte into an accumulator and emits one character for every six bits held, then pads.
 */
#include "HttpDownload/Base64.h"

const char* const base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::int32_t Base64Encode(const char* text, std::string& out) {
    out.clear();
    if (text == nullptr) return 0;
    std::uint32_t bits = 0;  // accumulator
    int held = 0;            // bits in it not yet taken
    for (const char* p = text; *p != '\0'; ++p) {
        bits = (bits << 8) | static_cast<unsigned char>(*p);
        held += 8;
        while (held >= 6) {
            held -= 6;
            out += base64_alphabet[(bits >> held) & 0x3f];
        }
    }
    // For "M", one character takes the top six bits and two remain; shifted left by four they make
    // the second, and "==" fills to four.
    if (held > 0) out += base64_alphabet[(bits << (6 - held)) & 0x3f];
    while (out.size() % 4 != 0) out += '=';
    return static_cast<std::int32_t>(out.size());
}
