/*
 * Wraps a named shared block and its named mutex. Create sets both up, Write and Read copy all
 * 1024 bytes under the mutex, and Close, also run by the destructor, releases them.
 * FormatShareMessage builds the message the launcher writes.
 */
#include "launcher/XShareMemory.h"

#include <cstdio>
#include <cstring>

XShareMemory::XShareMemory(std::string blockName) : m_blockName(std::move(blockName)) {}

XShareMemory::~XShareMemory() { Close(); }

void XShareMemory::Create(const std::optional<std::string>& fileName) {
    // A second Create first releases the earlier mapping and mutex.
    if (m_created) Close();
    m_guard = std::make_unique<platform::NamedMutex>(m_blockName + "_MUTEX", false);
    m_fileName = fileName;
    if (!m_block.Open(fileName.value_or(std::string()), m_blockName, kSize) && fileName)
        m_block.Open(std::string(), m_blockName, kSize);  // the file cannot be used: no file then
    m_created = true;
}

void XShareMemory::Close() {
    m_block.Close();
    m_guard.reset();
    m_fileName.reset();
    m_created = false;
}

bool XShareMemory::Write(const char (&message)[kSize]) {
    if (m_block.View() == nullptr) return false;
    // Without a guard to take (no runtime folder) nobody can take it either.
    const bool guarded = m_guard && m_guard->IsOpen();
    // Write gives up after kGuardWaitMs, while Read below waits with Lock and copies even when no
    // lock was taken.
    if (guarded && !m_guard->TryLockFor(kGuardWaitMs)) return false;
    std::memcpy(m_block.View(), message, kSize);
    if (guarded) m_guard->Unlock();
    return true;
}

bool XShareMemory::Read(char (&message)[kSize]) {
    if (m_block.View() == nullptr) return false;
    const bool locked = m_guard && m_guard->Lock();
    std::memcpy(message, m_block.View(), kSize);
    if (locked) m_guard->Unlock();
    return true;
}

void FormatShareMessage(char (&buffer)[XShareMemory::kSize], unsigned tickCount) {
    // Zeroing first leaves every byte after the text at 0, so the block always carries a NUL-ended
    // string.
    std::memset(buffer, 0, sizeof buffer);
    std::snprintf(buffer, sizeof buffer,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><share_mem><flag>%d</flag><time>%d</time></share_mem>", 1,
                  static_cast<int>(tickCount));
}
