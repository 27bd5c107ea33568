// A block of memory shared with other processes: the pages of a backing file mapped by every
// process that opens the file, or, without a file, POSIX shared memory "/NAME" found by name.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class SharedBlock {
public:
    SharedBlock() = default;
    ~SharedBlock() { Close(); }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    // Maps size bytes, read-write: of the backing file (created when missing, extended to size
    // when shorter) when one is named, else of the shared memory object named name. An object
    // somebody else created already is used as it is. False when nothing could be mapped.
    bool Open(const std::string& backingFile, const std::string& name, std::size_t size);
    void Close();
    unsigned char* View() const { return m_view; }
    std::size_t Size() const { return m_size; }

private:
    unsigned char* m_view = nullptr;
    std::size_t m_size = 0;
};

// Milliseconds since the system started, wrapping at 2^32 like the classic tick count.
unsigned GetTickCount();

}  // namespace platform
