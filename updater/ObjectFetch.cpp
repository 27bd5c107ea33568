/*
 * Plan fetches the descriptor of each content not yet staged, then reads any ".part" file an
 * earlier run left and keeps the indices of blocks that are absent or fail their MD5 digest. Run
 * then starts Connections() clients, and each loops through NextBlock, FetchBlock and BlockDone.
 * NextBlock hands out blocks under m_lock within each object's thread limit, and BlockDone counts
 * the block and stages the object after its last one. Abort records the first failure and sets
 * m_aborted, which every loop and each download's data callback checks, so one failure stops all
 * clients.
 */
#include "updater/ObjectFetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "HttpDownload/HttpDownload.h"
#include "HttpDownload/MD5Checksum.h"
#include "HttpDownload/PatchDescriptor.h"
#include "updater/FileIo.h"
#include "updater/Staging.h"

namespace {

// Descriptors are fetched by at most this many clients at once, and by fewer when fewer objects
// are wanted.
constexpr int kDescriptorConnections = 4;
constexpr std::uint32_t kDescriptorCapacity = 65536;  // 65535 bytes and the NUL

// Block ends are inclusive: a block from 0 to 1023 holds 1024 bytes.
std::uint32_t BlockLength(const ObjectBlock& block) { return block.end - block.start + 1; }

}  // namespace

// The download's own failure text comes first; without it, a positive status code is reported, and
// anything else counts as no answer.
std::string FetchFailureText(const CHttpDownload& http, const std::string& what) {
    if (!http.m_failure.empty()) return "cannot fetch " + what + ": " + http.m_failure;
    return "cannot fetch " + what + ": " +
           (http.m_statusCode > 0 ? "status " + std::to_string(http.m_statusCode) : std::string("no answer"));
}

struct CObjectFetch::Object {
    ContentNeed need;
    ObjectLayout layout;
    std::string url;
    std::vector<std::size_t> missing;  // blocks to fetch, in order
    std::size_t next = 0;              // the next of them to hand out
    int active = 0;                    // clients fetching a block of it
    std::size_t left = 0;              // blocks not yet written and verified
    int fd = -1;                       // the ".part" file, open while blocks are written
};

// One download client on a thread of its own; its data callback counts what arrives and
// stops the transfer at once when the fetch is cancelled or has failed elsewhere. A cancel
// also ends a transfer that waits for the server.
struct CObjectFetch::Client {
    explicit Client(CObjectFetch& fetch) : owner(fetch), callback(this, &Client::OnData) {
        http.m_callback = &callback;
        http.m_ownerStop = &fetch.m_cancel;
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    std::int32_t* OnData(std::int32_t* size) {
        // A negative size adds nothing, and the answer goes back to the download through the same
        // size slot.
        owner.m_counters.fetched += static_cast<std::uint64_t>(std::max(*size, 0));
        *size = owner.m_cancel || owner.m_aborted ? 1 : 0;
        return size;
    }

    CObjectFetch& owner;
    CHttpDownload http;
    TemplateCallbackFunction<Client> callback;
    std::vector<char> buffer;
};

CObjectFetch::CObjectFetch(Staging& staging, std::string storeAddress, FetchCounters& counters,
                           const std::atomic<bool>& cancel)
    : m_staging(staging), m_storeAddress(std::move(storeAddress)), m_counters(counters), m_cancel(cancel) {}

// Part files left open when a run stops early are closed here; BlockDone has already closed the
// file of any object whose last block was written.
CObjectFetch::~CObjectFetch() {
    for (const auto& object : m_objects)
        if (object->fd >= 0) ::close(object->fd);
}

bool CObjectFetch::Plan(const std::vector<ContentNeed>& needs, PatchError& error) {
    std::vector<const ContentNeed*> wanted;
    for (const auto& need : needs) {
        // An already staged content adds its full size to both total and done and is not fetched;
        // an empty content is staged directly, with no descriptor, and adds nothing to the
        // counters.
        if (m_staging.IsStaged(need.sha256, need.size)) {
            m_counters.total += need.size;
            m_counters.done += need.size;
        } else if (need.size == 0) {
            if (!m_staging.StageEmpty(need.sha256, error)) return false;
        } else {
            wanted.push_back(&need);
        }
    }

    // The descriptors, over a few clients.
    m_objects.clear();
    for (const ContentNeed* need : wanted) {
        m_objects.push_back(std::make_unique<Object>());
        m_objects.back()->need = *need;
    }
    // Clients take object indices from this shared counter, so each descriptor is fetched once
    // however the threads interleave.
    std::atomic<std::size_t> nextIndex{0};
    const auto fetchDescriptors = [&] {
        Client client(*this);
        std::vector<char> buffer(kDescriptorCapacity);
        auto holder = std::make_unique<PatchDescriptorText>();
        PatchDescriptor descriptor;
        for (std::size_t i; !m_aborted && (i = nextIndex++) < m_objects.size();) {
            Object& object = *m_objects[i];
            const std::string url = m_storeAddress + ObjectDescriptorName(object.need.sha256);
            std::uint32_t capacity = kDescriptorCapacity;
            // capacity goes in as the buffer's size and comes back as the number of bytes
            // received, which are then copied and NUL-terminated for the parser.
            const int result = client.http.DownloadToMemory(buffer.data(), capacity, url, 0, 0, "null");
            // A stop while the cancel flag is set counts as a cancel; every other failure is
            // reported as a network failure, but Abort keeps only the first error.
            if (result == kDownloadStopped && m_cancel) return Abort(PatchFailure::cancelled, {});
            if (result != kDownloadDone) return Abort(PatchFailure::network, FetchFailureText(client.http, url));
            std::memcpy(holder->text, buffer.data(), capacity);
            holder->text[capacity] = '\0';
            std::string why;
            if (!ParsePatchDescriptor(*holder, descriptor, &why) ||
                !TakeObjectLayout(descriptor, object.need.sha256, object.need.size, object.layout, why))
                return Abort(PatchFailure::content, "the descriptor " + url + " " + why);
            object.url = m_storeAddress + object.layout.fileName;
        }
    };
    std::vector<std::thread> threads;
    const std::size_t count = std::min<std::size_t>(kDescriptorConnections, m_objects.size());
    for (std::size_t i = 0; i < count; ++i) threads.emplace_back(fetchDescriptors);
    for (auto& thread : threads) thread.join();
    if (m_aborted) {
        error = m_error;
        return false;
    }

    // The blocks an earlier run left in the objects' ".part" files.
    for (const auto& object : m_objects) {
        // The total counts stored bytes, so a compressed object adds its compressed length rather
        // than the content's size.
        m_counters.total += object->layout.length;
        // This open only reads back earlier blocks and closes at the end of the iteration;
        // NextBlock reopens the file to write.
        const UniqueFd part(::open(m_staging.PartPath(object->need.sha256).c_str(), O_RDWR | O_CLOEXEC));
        const int fd = part.get();
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) != 0) st.st_size = 0;
        // What lies past the object's end (an object of another form, fetched earlier) goes.
        if (fd >= 0 && st.st_size > off_t(object->layout.length) && ::ftruncate(fd, object->layout.length) == 0)
            st.st_size = object->layout.length;
        std::vector<char> buffer(fd >= 0 ? object->layout.blockSize : 0);
        for (std::size_t i = 0; i < object->layout.blocks.size(); ++i) {
            const ObjectBlock& block = object->layout.blocks[i];
            const std::uint32_t length = BlockLength(block);
            // A block in a hole of the file was never written: no need to read it.
            const bool there = fd >= 0 && off_t(block.end) < st.st_size && ::lseek(fd, block.start, SEEK_DATA) == block.start &&
                               ReadAt(fd, buffer.data(), length, block.start) &&
                               GetBufferMD5(buffer.data(), length) == block.md5;
            // A block counts as present only when the file reaches past its last byte, data begins
            // at its start and it matches its MD5 digest; block 0-1048575, for example, needs a
            // file of at least 1048576 bytes.
            if (there) m_counters.done += length;
            else object->missing.push_back(i);
        }
        object->left = object->missing.size();
    }
    m_counters.present = m_counters.done.load();
    return true;
}

std::uint64_t CObjectFetch::SpaceNeeded() const {
    std::uint64_t bytes = 0;
    for (const auto& object : m_objects) {
        // The missing blocks, plus the content's size for a compressed object, which is
        // decompressed when staged: three missing 1 MiB blocks of an object holding 10 MiB give 13
        // MiB.
        for (const std::size_t i : object->missing) bytes += BlockLength(object->layout.blocks[i]);
        if (object->layout.compressed) bytes += object->need.size;
    }
    return bytes;
}

int CObjectFetch::Connections() const {
    // Takes the largest thread count among objects still missing blocks, but never more clients
    // than missing blocks and never fewer than one: thread counts 4 and 2 with 3 missing blocks
    // give 3.
    int connections = 1;
    std::size_t blocks = 0;
    for (const auto& object : m_objects) {
        if (object->missing.empty()) continue;
        connections = std::max(connections, object->layout.threads);
        blocks += object->missing.size();
    }
    return static_cast<int>(std::clamp<std::size_t>(blocks, 1, std::size_t(connections)));
}

bool CObjectFetch::Run(PatchError& error) {
    // Objects whose blocks were all there already are staged at once.
    for (const auto& object : m_objects) {
        if (m_cancel) return error.Fail(PatchFailure::cancelled, {});
        if (object->missing.empty() &&
            !m_staging.Adopt(object->need.sha256, object->need.size, object->layout.compressed, error))
            return false;
    }
    std::vector<std::thread> threads;
    // With nothing missing, the single client finds no block and ends at once.
    for (int i = Connections(); i > 0; --i) {
        threads.emplace_back([this] {
            Client client(*this);
            Work(client);
        });
    }
    for (auto& thread : threads) thread.join();
    if (m_aborted) {
        error = m_error;
        return false;
    }
    if (m_cancel) return error.Fail(PatchFailure::cancelled, {});
    return true;
}

bool CObjectFetch::NextBlock(Object*& object, std::size_t& block) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_aborted) return false;
        if (m_cancel) {
            // Abort takes m_lock itself, so the lock must be released first or the call would
            // deadlock.
            lock.unlock();
            Abort(PatchFailure::cancelled, {});
            return false;
        }
        bool busy = false;  // an object still has blocks, but enough clients on it
        // Objects before m_first are never rescanned; m_first moves only past a leading run of
        // objects whose blocks are all handed out.
        for (std::size_t i = m_first; i < m_objects.size(); ++i) {
            Object& candidate = *m_objects[i];
            if (candidate.next == candidate.missing.size()) {
                if (i == m_first) ++m_first;
                continue;
            }
            // An object at its descriptor's thread limit is passed over and marks the scan busy,
            // so this client waits instead of ending.
            if (candidate.active >= candidate.layout.threads) {
                busy = true;
                continue;
            }
            if (candidate.fd < 0) {
                const std::string part = m_staging.PartPath(candidate.need.sha256);
                // The file is opened without truncation, so blocks an earlier run wrote stay in
                // place; the first client to reach the object opens it for all.
                candidate.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (candidate.fd < 0) {
                    const std::string why = std::strerror(errno);
                    lock.unlock();
                    Abort(PatchFailure::local, "cannot write " + part + ": " + why);
                    return false;
                }
            }
            block = candidate.missing[candidate.next++];
            ++candidate.active;
            object = &candidate;
            return true;
        }
        // No object has blocks left to hand out, so this client ends even though others may still
        // be fetching.
        if (!busy) return false;
        // BlockDone or Abort wakes the client, and the timeout also lets a cancel be seen.
        m_changed.wait_for(lock, std::chrono::milliseconds(200));
    }
}

void CObjectFetch::Work(Client& client) {
    Object* object = nullptr;
    std::size_t block = 0;
    while (NextBlock(object, block)) {
        if (!FetchBlock(client, *object, block)) return;
        BlockDone(*object, block);
    }
}

bool CObjectFetch::FetchBlock(Client& client, Object& object, std::size_t index) {
    const ObjectBlock& block = object.layout.blocks[index];
    const std::uint32_t length = BlockLength(block);
    if (client.buffer.size() < std::size_t(length) + 1) client.buffer.resize(std::size_t(length) + 1);
    // One byte more than the block is offered, and the count that comes back must equal the
    // block's length exactly.
    std::uint32_t capacity = length + 1;
    // The download client checks the block against its digest and fetches it again when it
    // does not match.
    const int result = client.http.DownloadToMemory(client.buffer.data(), capacity, object.url,
                                                    static_cast<std::int32_t>(block.start),
                                                    static_cast<std::int32_t>(block.end), block.md5);
    if (result == kDownloadStopped) {
        if (m_cancel) Abort(PatchFailure::cancelled, {});
        return false;
    }
    // Any other byte count is a network failure too: 1023 bytes received for block 0-1023 fails
    // here.
    if (result != kDownloadDone || capacity != length) {
        Abort(PatchFailure::network, FetchFailureText(client.http, "bytes " + std::to_string(block.start) + "-" +
                                                                  std::to_string(block.end) + " of " + object.url +
                                                                  " intact"));
        return false;
    }
    if (!WriteAt(object.fd, client.buffer.data(), length, block.start)) {
        Abort(PatchFailure::local, "cannot write " + m_staging.PartPath(object.need.sha256) + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

void CObjectFetch::BlockDone(Object& object, std::size_t index) {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        --object.active;
        last = --object.left == 0;
    }
    // done is atomic, so it is counted outside the lock; the notify lets a client waiting on a
    // busy object try again.
    m_counters.done += BlockLength(object.layout.blocks[index]);
    m_changed.notify_all();
    // left at zero means every missing block has been written, so no client still writes to this
    // descriptor and this client can close it and stage the object.
    if (!last) return;
    ::close(object.fd);
    object.fd = -1;
    PatchError error;
    if (!m_staging.Adopt(object.need.sha256, object.need.size, object.layout.compressed, error))
        Abort(error.kind, error.detail);
}

void CObjectFetch::Abort(PatchFailure kind, const std::string& detail) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only the first failure is kept; any later abort only sets the flag.
        if (m_error.kind == PatchFailure::none) m_error.Fail(kind, detail);
        m_aborted = true;
    }
    m_changed.notify_all();
}
