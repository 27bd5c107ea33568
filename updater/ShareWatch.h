// The launcher's messages to the patch program: the shared block "VLDSShareMem" backed by
// launcher.temp in the game folder. The launcher writes "<share_mem><flag>1</flag><time>T</time>"
// whenever the player brings it back to the front or asks for the upgrade again while the
// patch program runs; the patch program then brings its window to the front.
#pragma once

#include <memory>
#include <string>

class XShareMemory;

class CShareWatch {
public:
    explicit CShareWatch(std::string gameFolder);
    ~CShareWatch();
    CShareWatch(const CShareWatch&) = delete;
    CShareWatch& operator=(const CShareWatch&) = delete;

    // Reads the block (the patch program does so every 500 ms): true when it holds a message
    // with flag 1 and a time not seen before. What the block holds at the first reading is
    // the past, not a new message. The block is only opened once launcher.temp exists, so
    // that the patch program never leaves that file behind.
    bool Poll();

private:
    std::string m_file;
    std::unique_ptr<XShareMemory> m_block;
    bool m_read = false;      // the block was read once
    std::string m_lastTime;   // the time of the last message seen
};
