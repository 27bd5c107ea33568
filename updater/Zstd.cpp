/*
 * Streams whole files through zstd, using buffers of the sizes the library recommends.
 * ZstdCompressFile writes one level 9 frame per file, using the window limit that is shared with
 * the decompressor. ZstdDecompress reads such a frame from a descriptor, writes each decoded chunk
 * and feeds it to a SHA-256, while it enforces the exact size and a single frame. Both give the
 * reason in error, and the compressor deletes its output on any failure.
 */
#include "updater/Zstd.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "patch/Sha256.h"
#include "platform/Files.h"
#include "updater/FileIo.h"

namespace {

constexpr int kLevel = 9;

}  // namespace

// The library macro's worst-case frame size for size input bytes.
std::uint64_t ZstdBound(std::uint64_t size) { return ZSTD_COMPRESSBOUND(size); }

bool ZstdCompressFile(const std::string& in, const std::string& out, std::string& error) {
    const int source = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        error = "cannot read " + in + ": " + std::strerror(errno);
        return false;
    }
    // A failed open of out is folded into ok rather than returned, so source is still closed
    // below.
    const int target = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    bool ok = target >= 0 && context;
    if (ok) {
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kLevel);
        // This is the same window as the decompressor's limit, so each frame written here is
        // accepted there. The frame gets no checksum of its own, because decompression hands every
        // byte to a SHA-256.
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, kZstdWindowLogMax);
        ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 0);
    }
    std::vector<char> input(ZSTD_CStreamInSize()), output(ZSTD_CStreamOutSize());
    for (bool last = false; ok && !last;) {
        const ssize_t n = ReadSome(source, input.data(), input.size());
        if (n < 0) {
            ok = false;
            break;
        }
        // An empty read ends the file: the last pass gives ZSTD_e_end with no new input, which
        // closes the frame.
        last = n == 0;
        ZSTD_inBuffer inBuffer{input.data(), static_cast<std::size_t>(n), 0};
        for (bool done = false; ok && !done;) {
            ZSTD_outBuffer outBuffer{output.data(), output.size(), 0};
            const std::size_t left = ZSTD_compressStream2(context.get(), &outBuffer, &inBuffer, last ? ZSTD_e_end : ZSTD_e_continue);
            ok = !ZSTD_isError(left) && platform::WriteAll(target, output.data(), outBuffer.pos);
            // With ZSTD_e_end the library returns 0 only once the frame is fully flushed.
            // Otherwise the pass ends when the chunk is consumed, however many output buffers that
            // took.
            done = last ? left == 0 : inBuffer.pos == inBuffer.size;
        }
    }
    ::close(source);
    // A write that failed late can surface at close, so a failing close fails the whole
    // compression.
    if (target >= 0 && ::close(target) != 0) ok = false;
    if (!ok) {
        error = "cannot compress " + in + " into " + out;
        platform::DeleteFile(out);
    }
    return ok;
}

ZstdResult ZstdDecompress(int in, int out, std::uint64_t expectedSize, CSha256& sha, std::string& error) {
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context) {
        error = "no memory to decompress";
        return ZstdResult::ioFailed;
    }
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kZstdWindowLogMax);
    std::vector<char> input(ZSTD_DStreamInSize()), output(ZSTD_DStreamOutSize());
    std::uint64_t produced = 0;
    std::size_t hint = 1;  // 0 once a whole frame was read
    for (;;) {
        const ssize_t n = ReadSome(in, input.data(), input.size());
        if (n < 0) {
            error = std::string("cannot read the object: ") + std::strerror(errno);
            return ZstdResult::ioFailed;
        }
        // End of input; whether a whole frame was seen is checked after the loop.
        if (n == 0) break;
        // More bytes after a finished frame, whether a second frame or anything else, are refused.
        if (hint == 0) {
            error = "the object holds more than one frame";
            return ZstdResult::damaged;
        }
        ZSTD_inBuffer inBuffer{input.data(), static_cast<std::size_t>(n), 0};
        // Until the input is used up and the output did not fill up: a full output may leave
        // more to flush.
        for (bool more = true; more;) {
            ZSTD_outBuffer outBuffer{output.data(), output.size(), 0};
            hint = ZSTD_decompressStream(context.get(), &outBuffer, &inBuffer);
            if (ZSTD_isError(hint)) {
                error = std::string("the object is not a valid zstd frame: ") + ZSTD_getErrorName(hint);
                return ZstdResult::damaged;
            }
            produced += outBuffer.pos;
            // Checked before hashing or writing, so at most expectedSize bytes reach out. For
            // example, with 1000 expected, a chunk that brings the total to 1200 fails without
            // being written.
            if (produced > expectedSize) {
                error = "the object holds more than the file's " + std::to_string(expectedSize) + " bytes";
                return ZstdResult::damaged;
            }
            sha.Update(output.data(), outBuffer.pos);
            if (!platform::WriteAll(out, output.data(), outBuffer.pos)) {
                error = std::string("cannot write the file: ") + std::strerror(errno);
                return ZstdResult::ioFailed;
            }
            // A frame that ends inside this chunk, with input left over, is refused here instead
            // of on the next read.
            if (hint == 0 && inBuffer.pos < inBuffer.size) {
                error = "the object holds more than one frame";
                return ZstdResult::damaged;
            }
            more = inBuffer.pos < inBuffer.size || outBuffer.pos == outBuffer.size;
        }
    }
    // hint starts at 1, so an object with no frame fails here even when expectedSize is 0. A frame
    // cut short also leaves hint non-zero.
    if (hint != 0 || produced != expectedSize) {
        error = "the object ends before the file's " + std::to_string(expectedSize) + " bytes";
        return ZstdResult::damaged;
    }
    return ZstdResult::done;
}
