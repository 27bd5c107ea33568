// Base64 (standard alphabet, "=" fill), as the HTTP Basic authentication headers carry it.
#pragma once

#include <cstdint>
#include <string>

// The 64 characters, the one for 0 first.
extern const char* const base64_alphabet;

// Encodes the bytes of text before its first zero byte into out (emptied first). Returns the
// length of out: 0 for a null or empty text.
std::int32_t Base64Encode(const char* text, std::string& out);
