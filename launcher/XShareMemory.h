// The message channel to the patch program: the shared block "VLDSShareMem" of 1024 bytes,
// backed by the file launcher.temp in the game folder, guarded by the named mutex
// "VLDSShareMem_MUTEX". A peer maps the same backing file (or, for a block without one, the
// shared memory of that name) and takes the guard while it reads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/NamedMutex.h"
#include "platform/SharedBlock.h"

class XShareMemory {
public:
    static constexpr std::size_t kSize = 1024;

    explicit XShareMemory(std::string blockName = "VLDSShareMem");
    virtual ~XShareMemory();
    XShareMemory(const XShareMemory&) = delete;
    XShareMemory& operator=(const XShareMemory&) = delete;

    // Sets the block up (again, after Close, when it was): the guard, then the mapping of the
    // backing file (or of shared memory when there is no file, or the file cannot be used).
    // Marks the block as set up even when a step failed.
    void Create(const std::optional<std::string>& fileName);
    // Releases everything.
    void Close();
    // Copies the 1024 bytes into the block while holding the guard. A peer that keeps the
    // guard longer than kGuardWaitMs does not hold the caller up: the message is dropped. False
    // without a view or when the message was dropped.
    static constexpr unsigned kGuardWaitMs = 1000;
    bool Write(const char (&message)[kSize]);
    // Copies the 1024 bytes out of the block while holding the guard. False without a view.
    bool Read(char (&message)[kSize]);

    bool Created() const { return m_created; }

private:
    platform::SharedBlock m_block;
    std::unique_ptr<platform::NamedMutex> m_guard;
    std::optional<std::string> m_fileName;
    std::string m_blockName;
    bool m_created = false;
};

// The message that tells the patch program the player came back: flag 1 and the tick count,
// in a zero-filled 1024-byte buffer.
void FormatShareMessage(char (&buffer)[XShareMemory::kSize], unsigned tickCount);
