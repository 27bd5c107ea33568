// Segmented, block-verified downloads of objects from the object store into the staging
// folder. Several download clients, each on a thread of its own, fetch the blocks of the
// objects (at most as many at once on one object as its descriptor's thread count, at most
// kMaxConnections clients in all); each block is checked against its digest before it is
// written at its offset of the object's ".part" file, and fetched again when it does not
// match. Blocks already there from an earlier run count as done. An object whose blocks are
// all there is staged (checked against the content's SHA-256 digest, decompressed) by the
// client that wrote its last block, while the others go on fetching.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

#include "updater/ObjectStore.h"
#include "updater/PatchError.h"

class CHttpDownload;
class Staging;

// "cannot fetch WHAT: REASON", REASON being the download's own words for its failure (connection
// refused, status 404, ...), or the response's status, or "no answer" when none came.
std::string FetchFailureText(const CHttpDownload& http, const std::string& what);

// A content to fetch: its digest text and size.
struct ContentNeed {
    std::string sha256;
    std::uint64_t size = 0;
};

// The counters the windows show, written by the fetch threads.
struct FetchCounters {
    std::atomic<std::uint64_t> done{0};     // bytes of the objects there and verified
    std::atomic<std::uint64_t> total{0};    // bytes of all the objects needed
    std::atomic<std::uint64_t> fetched{0};  // bytes received in this run
    std::atomic<std::uint64_t> present{0};  // bytes of done that an earlier run left
};

class CObjectFetch {
public:
    CObjectFetch(Staging& staging, std::string storeAddress, FetchCounters& counters, const std::atomic<bool>& cancel);
    ~CObjectFetch();
    CObjectFetch(const CObjectFetch&) = delete;
    CObjectFetch& operator=(const CObjectFetch&) = delete;

    // Fetches the descriptors of the contents not staged yet and finds the blocks an earlier
    // run left; sets the counters' total and done.
    bool Plan(const std::vector<ContentNeed>& needs, PatchError& error);
    // The most the fetch still writes into the staging folder.
    std::uint64_t SpaceNeeded() const;
    // The clients the fetch runs at once.
    int Connections() const;
    // Fetches every missing block and stages every content.
    bool Run(PatchError& error);

    struct Client;
    struct Object;

private:
    bool NextBlock(Object*& object, std::size_t& block);
    void Work(Client& client);
    bool FetchBlock(Client& client, Object& object, std::size_t block);
    void BlockDone(Object& object, std::size_t block);
    void Abort(PatchFailure kind, const std::string& detail);

    Staging& m_staging;
    std::string m_storeAddress;
    FetchCounters& m_counters;
    const std::atomic<bool>& m_cancel;
    std::vector<std::unique_ptr<Object>> m_objects;

    std::mutex m_lock;                 // guards the objects' scheduling fields and m_error
    std::condition_variable m_changed;
    std::size_t m_first = 0;           // objects before this one have every block handed out
    PatchError m_error;
    std::atomic<bool> m_aborted{false};
};
