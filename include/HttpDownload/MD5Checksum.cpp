/*
 * Computes MD5 digests and returns them as 32 lower-case hexadecimal characters, for byte buffers
 * and for files read from disk. CMD5Checksum holds the four state words, a 64-byte block of bytes
 * not yet mixed in, and the message length in bits as two 32-bit words. Update adds bytes and runs
 * Transform on each full block; Final pads, appends the bit count and turns the state into text.
 * Final changes the state through Update, so each object gives one digest, and the helpers at the
 * end make a fresh one per call.
 */
#include "HttpDownload/MD5Checksum.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

// c must be 1 to 31, since a shift by 32 is undefined; the steps below pass only 4 to 23.
constexpr std::uint32_t Rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Bytes are combined in little-endian order by shifts, so the result does not depend on the host's
// byte order.
std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

std::string DigestToText(const std::uint8_t digest[16]) { return platform::LowerHex(digest, 16); }

// Copies at most 32 characters into a zero-initialized DigestText; a shorter text leaves the rest
// zero.
DigestText ToDigestText(const std::string& text) {
    DigestText out{};
    std::memcpy(out.data(), text.data(), std::min<size_t>(text.size(), 32));
    return out;
}

}  // namespace

// The block and bit count start at zero; the state starts from the fixed words every MD5 digest
// begins with.
CMD5Checksum::CMD5Checksum() : m_block{}, m_bitCount{0, 0}, m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// The four rounds of RFC 1321, one step per line.
#define MD5_STEP(f, a, b, c, d, x, s, t) a = b + Rotl(a + f(b, c, d) + (x) + (t), s)
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Mixes one 64-byte block into m_state: its bytes are read as 16 little-endian words, the four
// rounds run on copies of the state, and the results are added back to it.
void CMD5Checksum::Transform(const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

// used is how many bytes already wait in m_block, the byte count mod 64 taken from the bit count;
// a length of 0 returns before the count or block is touched.
void CMD5Checksum::Update(const void* data, std::uint32_t length) {
    if (length == 0) return;
    auto input = static_cast<const std::uint8_t*>(data);
    const std::uint32_t used = (m_bitCount[0] >> 3) & 0x3f;
    // A carry out of the low word adds 1 to the high one, and length >> 29 adds the bits that
    // length << 3 shifted out: for length 0x20000000, bits is 0 and the high word gains 1.
    const std::uint32_t bits = length << 3;
    m_bitCount[0] += bits;
    if (m_bitCount[0] < bits) ++m_bitCount[1];
    m_bitCount[1] += length >> 29;

    std::uint32_t i = 0;
    const std::uint32_t room = 64 - used;
    // With 60 bytes waiting and length 10, room is 4: four bytes fill the block, which is
    // transformed, no whole block follows, and the last 6 bytes go to the start of m_block.
    if (length >= room) {
        std::memcpy(m_block + used, input, room);
        Transform(m_block);
        // Whole blocks straight from the caller's bytes.
        for (i = room; i + 63 < length; i += 64) Transform(input + i);
        std::memcpy(m_block, input + i, length - i);
    } else {
        std::memcpy(m_block + used, input, length);
    }
}

std::string CMD5Checksum::Final() {
    // The bit count is saved before padding, since the padding's own Update calls raise it.
    std::uint8_t bitCount[8];
    StoreLe32(bitCount, m_bitCount[0]);
    StoreLe32(bitCount + 4, m_bitCount[1]);

    static const std::uint8_t kPadding[64] = {0x80};
    const std::uint32_t used = (m_bitCount[0] >> 3) & 0x3f;
    // The padding is 0x80 then zeros, sized so that with the 8 count bytes the total is a multiple
    // of 64: used 10 pads 46 bytes to 56, used 60 pads 60 bytes to 120, and the count makes 64 or
    // 128.
    Update(kPadding, used < 56 ? 56 - used : 120 - used);
    Update(bitCount, 8);

    std::uint8_t digest[16];
    for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, m_state[i]);
    return DigestToText(digest);
}

// Digests the whole file from its start, wherever its position was. When stop becomes true between
// reads, it throws FileError with ECANCELED and gives no digest.
std::string GetStreamMD5(platform::File& file, const std::atomic<bool>* stop) {
    // Pieces of 64 KiB: memory stays constant whatever the file's size, and large reads keep
    // the digest as fast as the disk.
    std::vector<std::uint8_t> piece(65536);
    CMD5Checksum md5;
    file.SeekToBegin();
    for (;;) {
        if (stop != nullptr && *stop) throw platform::FileError(file.GetFilePath(), ECANCELED);
        const std::size_t n = file.Read(piece.data(), piece.size());
        if (n == 0) break;
        md5.Update(piece.data(), static_cast<std::uint32_t>(n));
    }
    return md5.Final();
}

std::string GetFileMD5(const std::string& path, const std::atomic<bool>* stop) {
    platform::File file;
    int error = 0;
    // An Open failure is thrown as FileError with the error code Open reported, instead of being
    // returned.
    if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyWrite | platform::File::typeBinary, &error))
        throw platform::FileError(path, error);
    return GetStreamMD5(file, stop);
}

DigestText GetFileMD5Text(const std::string& path) { return ToDigestText(GetFileMD5(path)); }

// An empty buffer gives the digest of no bytes, since Update returns at once for length 0.
std::string GetBufferMD5(const void* data, std::uint32_t length) {
    CMD5Checksum md5;
    md5.Update(data, length);
    return md5.Final();
}

// Takes the length before the data, the other way round from GetBufferMD5.
DigestText GetBufferMD5Text(std::uint32_t length, const void* data) { return ToDigestText(GetBufferMD5(data, length)); }
