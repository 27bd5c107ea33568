/*
 * Watches the launcher's shared block, opening it only once launcher.temp exists. Each Poll reads
 * the block, parses its XML and reports a flag-1 message whose time differs from the last time
 * seen; the first successful reading only records that time.
 */
#include "updater/ShareWatch.h"

#include "HttpDownload/DOMDocument.h"
#include "launcher/XShareMemory.h"
#include "platform/Files.h"

CShareWatch::CShareWatch(std::string gameFolder) : m_file(std::move(gameFolder) + "/launcher.temp") {}

CShareWatch::~CShareWatch() = default;

bool CShareWatch::Poll() {
    if (!m_block) {
        if (!platform::FileExists(m_file)) return false;
        m_block = std::make_unique<XShareMemory>();
        m_block->Create(m_file);
    }
    char message[XShareMemory::kSize];
    if (!m_block->Read(message)) return false;
    // Terminated so the parser cannot read past the buffer.
    message[sizeof message - 1] = '\0';
    std::string time;
    if (message[0] != '\0') {
        DOMReader reader;
        reader.document.Parse(message);
        const DOMElement* flag = reader.FindElement("/share_mem/flag");
        const DOMElement* stamp = reader.FindElement("/share_mem/time");
        if (flag != nullptr && flag->text == "1" && stamp != nullptr && stamp->text) time = *stamp->text;
    }
    // The first reading sets m_read without reporting; an empty time is never fresh and never
    // replaces the last time.
    const bool fresh = m_read && !time.empty() && time != m_lastTime;
    m_read = true;
    if (!time.empty()) m_lastTime = time;
    return fresh;
}
