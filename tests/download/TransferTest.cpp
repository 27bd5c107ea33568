// The transfers of CHttpDownload as their owner drives them: the data callback, pause and stop
// from another thread, notifications, the retry policy and where stream bytes land.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "HttpDownload/HttpDownload.h"
#include "HttpDownload/MD5Checksum.h"
#include "download/ScriptedServer.h"
#include "platform/Files.h"
#include "support/TempFolder.h"

namespace {

using vlds_test::ReadFile;
using vlds_test::ScriptedServer;
using vlds_test::TempFolder;
using vlds_test::WriteFile;

// Builds a body of varied bytes, so that a chunk written twice, skipped or at a shifted offset
// changes the result; byte i is (i * 131) >> 3 cut to a char, e.g. i = 8 gives 1048 >> 3 = 131.
std::string Body(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131) >> 3);
    return body;
}

// A data callback that records the chunk sizes and answers as told; it may run a hook per chunk.
class Recorder {
public:
    // Records the size handed in and runs the hook if one is set. When goOn is set it writes 0
    // into the size, which the tests treat as "go on"; a size left in place asks the transfer to
    // stop. The same pointer is handed back in every case.
    std::int32_t* OnData(std::int32_t* size) {
        sizes.push_back(*size);
        if (hook) hook();
        if (goOn) *size = 0;
        return size;
    }
    std::vector<std::int32_t> sizes;
    bool goOn = true;
    std::function<void()> hook;
};

// Member order matters: callback points at recorder and client keeps a pointer to callback, so
// both are declared before client and are destroyed after it.
struct Client {
    Client() { client.m_callback = &callback; }
    Recorder recorder;
    TemplateCallbackFunction<Recorder> callback{&recorder, &Recorder::OnData};
    CHttpDownload client;
};

// modeNoTruncate keeps the bytes already in the file, which the offset test relies on for its
// filler prefix. The ASSERT_TRUE ends only this helper, so a caller goes on after a failed open.
void OpenStream(platform::File& file, const std::string& path) {
    using F = platform::File;
    ASSERT_TRUE(file.Open(path, F::modeReadWrite | F::modeCreate | F::modeNoTruncate));
}

// The first block sends 150000 bytes in one scripted response. The callback sizes must add up to
// the whole body, and the in/out size must come back as the byte count.
TEST(StreamDownload, CallbackSeesEveryChunkAndCanStop) {
    const std::string body = Body(150000);
    ScriptedServer server({ScriptedServer::Response(body)});
    TempFolder folder;
    {
        Client c;
        platform::File stream;
        ASSERT_TRUE(stream.Open(folder / "all", platform::File::modeWrite | platform::File::modeCreate));
        std::uint32_t size = static_cast<std::uint32_t>(body.size());
        EXPECT_EQ(c.client.DownloadToStream(server.url("/f"), size, stream, 0), kDownloadDone);
        EXPECT_EQ(size, body.size());
        std::int64_t sum = 0;
        for (auto n : c.recorder.sizes) sum += n;
        EXPECT_EQ(sum, static_cast<std::int64_t>(body.size()));
    }
    // The file is read only after the block, when the stream object has been destroyed.
    EXPECT_EQ(ReadFile(folder / "all"), body);
    {
        // A callback that leaves the size in place stops the transfer before anything is written.
        Client c;
        c.recorder.goOn = false;
        platform::File stream;
        ASSERT_TRUE(stream.Open(folder / "stopped", platform::File::modeWrite | platform::File::modeCreate));
        std::uint32_t size = static_cast<std::uint32_t>(body.size());
        EXPECT_EQ(c.client.DownloadToStream(server.url("/f"), size, stream, 0), kDownloadStopped);
        // On a stop the in/out size comes back as 0, and exactly one callback ran, for the first
        // chunk.
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(c.recorder.sizes.size(), 1u);
    }
    EXPECT_EQ(ReadFile(folder / "stopped"), "");
}

// The first call passes a stream that was never opened and is expected to fail. The second passes
// an open stream but a URL without scheme or host, gets kDownloadBadUrl and leaves size at 10.
TEST(StreamDownload, ClosedStreamOrBadUrl) {
    TempFolder folder;
    Client c;
    platform::File stream;
    std::uint32_t size = 10;
    EXPECT_EQ(c.client.DownloadToStream("http://127.0.0.1:1/f", size, stream, 0), kDownloadFailed);
    OpenStream(stream, folder / "out");
    EXPECT_EQ(c.client.DownloadToStream("no-path", size, stream, 0), kDownloadBadUrl);
    EXPECT_EQ(size, 10u);
}

// Each case writes start filler bytes first, asks for the rest from offset start, and expects the
// file to be the filler followed by body from start. The two "cut" cases announce 5000 bytes but
// send only 1000 before the server closes, so a second request with Range 1000- is expected. One
// answers it with the part and the other with a full 200 response, whose first 1000 bytes must not
// be written again. The offset cases check the same for a single answer.
TEST(StreamDownload, EveryByteLandsOnceAtItsOffset) {
    const std::string body = Body(5000);
    const std::string head206 = "HTTP/1.1 206 Partial Content\r\nContent-Length: ";
    struct Case {
        const char* name;
        std::int32_t start;
        std::vector<std::string> responses;
        const char* secondRange;  // the Range line of the second request, if one is made
    } const cases[] = {
        {"cut, then the rest", 0,
         {head206 + "5000\r\n\r\n" + body.substr(0, 1000), head206 + "4000\r\n\r\n" + body.substr(1000)},
         "Range: bytes=1000-\r\n"},
        {"cut, then the whole resource", 0,
         {head206 + "5000\r\n\r\n" + body.substr(0, 1000), ScriptedServer::Response(body)},
         "Range: bytes=1000-\r\n"},
        {"from an offset, answered with the whole resource", 100, {ScriptedServer::Response(body)}, nullptr},
        {"from an offset, answered with the part", 100, {head206 + "4900\r\n\r\n" + body.substr(100)}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.responses);
        TempFolder folder;
        // The 'p' filler stands for data already in the file that the transfer must leave alone.
        WriteFile(folder / "out", std::string(static_cast<std::size_t>(c.start), 'p'));
        {
            Client client;
            platform::File stream;
            OpenStream(stream, folder / "out");
            // Asks for exactly the bytes from start to the end, e.g. 5000 - 100 = 4900 in the
            // offset cases.
            std::uint32_t size = static_cast<std::uint32_t>(body.size()) - static_cast<std::uint32_t>(c.start);
            EXPECT_EQ(client.client.DownloadToStream(server.url("/f"), size, stream, c.start), kDownloadDone);
            EXPECT_EQ(size, body.size() - static_cast<std::size_t>(c.start));
            // m_brokenCount counts responses that ended short: 1 in the two cut cases, 0
            // otherwise.
            EXPECT_EQ(client.client.m_brokenCount, c.secondRange ? 1 : 0);
        }
        EXPECT_EQ(ReadFile(folder / "out"), std::string(static_cast<std::size_t>(c.start), 'p') + body.substr(static_cast<std::size_t>(c.start)));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.secondRange ? 2u : 1u);
        // The first request carries a Range from start even when start is 0, as "bytes=0-".
        EXPECT_NE(requests[0].find("Range: bytes=" + std::to_string(c.start) + "-\r\n"), std::string::npos);
        if (c.secondRange) {
            EXPECT_NE(requests[1].find(c.secondRange), std::string::npos);
        }
    }
}

// With goOn false the callback stops at the first chunk. Unlike the stream case, capacity is
// expected to stay at 2000 rather than drop to 0.
TEST(MemoryDownload, CallbackCanStop) {
    ScriptedServer server({ScriptedServer::Response(Body(1000))});
    Client c;
    c.recorder.goOn = false;
    std::vector<char> buffer(2000);
    std::uint32_t capacity = 2000;
    EXPECT_EQ(c.client.DownloadToMemory(buffer.data(), capacity, server.url("/f"), 0, 0, "null"), kDownloadStopped);
    EXPECT_EQ(capacity, 2000u);
}

// The expected digest is compared as a string. "null" skips the check and the exact digest passes.
// The same digest in upper case fails; each failure is retried, four times, so five requests reach
// the server. The ASSERT_NE makes sure upper-casing changed something, else the third case would
// test nothing.
TEST(MemoryDownload, DigestIsComparedExactly) {
    const std::string body = Body(3000);
    const std::string digest = GetBufferMD5(body.data(), static_cast<std::uint32_t>(body.size()));
    std::string upper = digest;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_NE(upper, digest);
    struct Case {
        std::string expected;
        int result;
        std::size_t requests;
        std::uint32_t retries;
    } const cases[] = {
        {"null", kDownloadDone, 1, 0},
        {digest, kDownloadDone, 1, 0},
        {upper, kDownloadFailed, 5, 4},  // four retries, a second apart
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ScriptedServer server({ScriptedServer::Response(body)});
        Client client;
        // The buffer is filled with 'x' so that the NUL expected at buffer[capacity] after a
        // success can only have been written by the download.
        std::vector<char> buffer(4000, 'x');
        std::uint32_t capacity = 4000;
        EXPECT_EQ(client.client.DownloadToMemory(buffer.data(), capacity, server.url("/f"), 0, 0, c.expected), c.result);
        EXPECT_EQ(server.requests().size(), c.requests);
        EXPECT_EQ(client.client.m_retryCount, c.retries);
        if (c.result == kDownloadDone) {
            EXPECT_EQ(capacity, body.size());
            EXPECT_EQ(std::string(buffer.data(), capacity), body);
            EXPECT_EQ(buffer[capacity], '\0');
        } else {
            EXPECT_EQ(capacity, 4000u);
        }
    }
}

// The first connection gets a 503 and every later one gets "fine", so exactly one retry is
// expected. Its 4 bytes and the NUL that std::string(buffer) relies on fit in 16.
TEST(MemoryDownload, ServerErrorIsRetried) {
    ScriptedServer server({ScriptedServer::Response("", "503 Busy"), ScriptedServer::Response("fine")});
    Client c;
    char buffer[16];
    std::uint32_t capacity = sizeof buffer;
    EXPECT_EQ(c.client.DownloadToMemory(buffer, capacity, server.url("/f"), 0, 0, "null"), kDownloadDone);
    EXPECT_EQ(std::string(buffer), "fine");
    EXPECT_EQ(c.client.m_retryCount, 1u);
    EXPECT_EQ(server.requests().size(), 2u);
}

// The hook pauses from inside the first data callback, on the transfer thread, then wakes the test
// thread. After 100 ms the async result must still be pending, and the test thread then resumes or
// stops it. 300000 bytes keep the transfer from ending in its first chunk. Stream transfers leave
// m_byteCounter at 0 in both cases, unlike the file download in NotificationsInOrder.
TEST(Transfers, PauseThenResumeOrStopFromAnotherThread) {
    const std::string body = Body(300000);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "resume");
        ScriptedServer server({ScriptedServer::Response(body)});
        TempFolder folder;
        Client c;
        std::promise<void> paused;
        // first is read and written only on the transfer thread, inside the hook, so it needs no
        // lock.
        bool first = true;
        c.recorder.hook = [&] {
            if (!first) return;
            first = false;
            c.client.Pause();
            paused.set_value();
        };
        platform::File stream;
        OpenStream(stream, folder / "out");
        std::uint32_t size = static_cast<std::uint32_t>(body.size());
        auto result = std::async(std::launch::async, [&] { return c.client.DownloadToStream(server.url("/f"), size, stream, 0); });
        paused.get_future().wait();
        // Gives a transfer that ignored the pause time to finish, which the zero-length wait below
        // would then catch.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "did not pause";
        if (stop) c.client.Stop();
        else c.client.Resume();
        EXPECT_EQ(result.get(), stop ? kDownloadStopped : kDownloadDone);
        EXPECT_EQ(size, stop ? 0u : body.size());
        EXPECT_EQ(c.client.m_byteCounter, 0u);
    }
}

// SilentListener connections are taken by the kernel but never answered, so each transfer sits
// waiting for a response header. Stop from the test thread must end it within 200 ms with
// kDownloadStopped. This is checked for all four entry points: file, head query, stream and
// memory.
TEST(Transfers, StopDuringAStalledHeaderEndsEachAtOnce) {
    const vlds_test::SilentListener silent;
    const std::string url = silent.url("/f");
    TempFolder folder;
    const std::pair<const char*, std::function<int(CHttpDownload&)>> transfers[] = {
        {"file", [&](CHttpDownload& client) {
             client.m_url = url;
             client.m_localPath = folder / "f";
             client.m_tempPath = client.m_localPath + ".temp";
             return client.DownloadFile();
         }},
        {"head", [&](CHttpDownload& client) {
             std::int32_t status = 0;
             std::uint32_t size = 0;
             std::int64_t modified = 0;
             client.QueryHead(url, status, size, modified);
             // A query has no result code of its own: one that ended without a status stopped.
             return status == 0 ? kDownloadStopped : kDownloadDone;
         }},
        {"stream", [&](CHttpDownload& client) {
             platform::File stream;
             OpenStream(stream, folder / "s");
             std::uint32_t size = 100;
             return client.DownloadToStream(url, size, stream, 0);
         }},
        {"memory", [&](CHttpDownload& client) {
             char buffer[64];
             std::uint32_t capacity = sizeof buffer;
             return client.DownloadToMemory(buffer, capacity, url, 0, 0, "null");
         }},
    };
    for (const auto& [name, transfer] : transfers) {
        SCOPED_TRACE(name);
        Client c;
        // The structured binding is captured through an init-capture, since structured bindings
        // cannot be captured directly in C++17 lambdas.
        auto result = std::async(std::launch::async, [&, &transfer = transfer] { return transfer(c.client); });
        // Well inside the wait for the header (its deadline is 30 s).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto stopped = std::chrono::steady_clock::now();
        c.client.Stop();
        // The 20 s bound turns a transfer that ignores Stop into a failure instead of a hung test;
        // the next line then checks how quickly it ended.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(200));
        EXPECT_EQ(result.get(), kDownloadStopped);
    }
}

// A negative start must fail before any connection: the buffer text, the capacity and the server's
// request list all stay as they were.
TEST(MemoryDownload, NegativeStartIsRefusedBeforeAnyRequest) {
    ScriptedServer server({ScriptedServer::Response("0123456789")});
    Client c;
    char buffer[16] = "untouched";
    std::uint32_t capacity = sizeof buffer;
    EXPECT_EQ(c.client.DownloadToMemory(buffer, capacity, server.url("/f"), -5, 0, "null"), kDownloadFailed);
    EXPECT_EQ(std::string(buffer), "untouched");
    EXPECT_EQ(capacity, sizeof buffer);
    EXPECT_TRUE(server.requests().empty());
}

// Log checks that each notification carries the message value set in m_notifyMessage and keeps the
// notes in order. The credentials make the traced request carry an Authorization header.
// PrepareFile gets the folder with a trailing slash and is expected to name the local file after
// the last URL segment, f.bin.
TEST(FileDownload, NotificationsInOrder) {
    class Log : public DownloadNotifyCallback {
    public:
        void Notify(std::uint32_t message, const DownloadNotify& n) override {
            EXPECT_EQ(message, 0x8123u);
            notes.push_back(n);
        }
        std::vector<DownloadNotify> notes;
    } log;
    const std::string body = Body(200000);
    ScriptedServer server({ScriptedServer::Response(body)});
    TempFolder folder;
    Client c;
    c.client.m_notify = true;
    c.client.m_notifyCallback = &log;
    c.client.m_notifyMessage = 0x8123;
    c.client.m_serverAuth = true;
    c.client.m_serverUser = "player";
    c.client.m_serverPassword = "secret";
    ASSERT_EQ(c.client.PrepareFile(folder.path().string() + "/", server.url("/dir/f.bin"), ""), 1);
    ASSERT_EQ(c.client.DownloadFile(), kDownloadDone);
    EXPECT_EQ(ReadFile(folder / "f.bin"), body);
    EXPECT_EQ(c.client.m_byteCounter, body.size());

    // Two traces for each request (the probe and the download), then the start, then progress.
    ASSERT_GE(log.notes.size(), 8u);
    // Notes 0 to 3 alternate Send: and Recv:, for the probe request and then the download request.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log.notes[i].kind, kNotifyTrace);
        EXPECT_EQ(log.notes[i].text.substr(0, 5), i % 2 == 0 ? "Send:" : "Recv:");
    }
    // The traced request must show the Authorization value masked with asterisks, and contain
    // neither the password nor the literal checked two lines below.
    EXPECT_NE(log.notes[0].text.find("Authorization: Basic ********\r\n"), std::string::npos);
    EXPECT_EQ(log.notes[0].text.find("secret"), std::string::npos);
    EXPECT_EQ(log.notes[0].text.find("cGxheWVyOnNlY3JldA=="), std::string::npos);
    // Notes 4 to 6 are the three kinds that follow kNotifyStart1 in value. Each carries the total
    // size, nothing downloaded yet and the bare file name.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log.notes[4 + i].kind, kNotifyStart1 + i);
        EXPECT_EQ(log.notes[4 + i].totalSize, body.size());
        EXPECT_EQ(log.notes[4 + i].downloaded, 0u);
        EXPECT_EQ(log.notes[4 + i].fileName, "f.bin");
    }
    std::uint32_t previous = 0;
    // From note 7 on, only progress notes follow. Their downloaded count rises strictly and must
    // end at the body size with percent at 100.
    for (std::size_t i = 7; i < log.notes.size(); ++i) {
        EXPECT_EQ(log.notes[i].kind, kNotifyProgress);
        EXPECT_GT(log.notes[i].downloaded, previous);
        previous = log.notes[i].downloaded;
    }
    EXPECT_EQ(previous, body.size());
    EXPECT_FLOAT_EQ(log.notes.back().percent, 100.0f);
}

// goOn false is ignored by file downloads; only Stop ends them. With the stop flag set in the
// first callback, the old file stays and the temp file holds exactly the first chunk. The counter
// is reset to 0. Without it, the file is replaced, the temp file is gone and the counter grows
// from its earlier 7.
TEST(FileDownload, OnlyTheStopFlagStopsIt) {
    const std::string body = Body(300000);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop flag" : "callback asks to stop");
        ScriptedServer server({ScriptedServer::Response(body)});
        TempFolder folder;
        WriteFile(folder / "f", "the good old file");
        Client c;
        c.recorder.goOn = false;  // ignored by file downloads
        if (stop) c.recorder.hook = [&] { c.client.Stop(); };
        c.client.m_url = server.url("/f");
        c.client.m_localPath = folder / "f";
        c.client.m_tempPath = folder / "f.temp";
        // A nonzero start value shows whether a transfer adds to the counter or resets it.
        c.client.m_byteCounter = 7;
        EXPECT_EQ(c.client.DownloadFile(), stop ? kDownloadStopped : kDownloadDone);
        if (stop) {
            EXPECT_EQ(ReadFile(folder / "f"), "the good old file");
            const std::string partial = ReadFile(folder / "f.temp");
            // at(0) throws, failing the test, if no chunk was recorded, instead of reading past
            // the end.
            EXPECT_EQ(partial.size(), static_cast<std::size_t>(c.recorder.sizes.at(0)));
            EXPECT_EQ(partial, body.substr(0, partial.size()));
            EXPECT_EQ(c.client.m_byteCounter, 0u);
        } else {
            EXPECT_EQ(ReadFile(folder / "f"), body);
            EXPECT_FALSE(platform::PathExists(folder / "f.temp"));
            EXPECT_EQ(c.client.m_byteCounter, 7u + body.size());
        }
    }
}

// Every response is a 500. kRetryNone makes one request; kRetryLimited with limit 2 makes four
// requests and counts three retries; the unknown mode 9 behaves like none. No temp file may remain
// after the failure.
TEST(FileDownload, RetryModes) {
    struct Case {
        const char* name;
        std::int32_t mode;
        std::uint32_t limit;
        std::size_t requests;
        std::uint32_t retries;
    } const cases[] = {
        {"none", kRetryNone, 5, 1, 0},
        {"limited to 2: three retries", kRetryLimited, 2, 4, 3},
        {"unknown mode", 9, 5, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({ScriptedServer::Response("", "500 Broken")});
        TempFolder folder;
        Client client;
        client.client.m_url = server.url("/f");
        client.client.m_localPath = folder / "f";
        client.client.m_tempPath = folder / "f.temp";
        client.client.m_retryMode = c.mode;
        client.client.m_retryLimit = c.limit;
        EXPECT_EQ(client.client.DownloadFile(), kDownloadFailed);
        EXPECT_EQ(server.requests().size(), c.requests);
        EXPECT_EQ(client.client.m_retryCount, c.retries);
        EXPECT_FALSE(platform::PathExists(folder / "f.temp"));
    }
}

// After Stop the flag stays set, so the second query makes no request and sets length to 0. The
// server named gone is destroyed at once, so its port refuses the connection and length is again
// set to 0. A URL of spaces leaves the outputs untouched.
TEST(QueryHead, AfterAStopOrWithoutAServer) {
    ScriptedServer server({ScriptedServer::Response("12345")});
    {
        CHttpDownload client;
        std::int32_t status = 0;
        std::uint32_t length = 0;
        std::int64_t modified = 0;
        client.QueryHead(server.url("/f"), status, length, modified);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(length, 5u);
        // The recorded request must start with the HEAD method and the path.
        EXPECT_EQ(server.requests().back().substr(0, 8), "HEAD /f ");
        // The stop flag stays set for queries: this one makes no request.
        client.Stop();
        client.QueryHead(server.url("/f"), status, length, modified);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(server.requests().size(), 1u);
    }
    std::uint16_t closedPort;
    {
        // A one-element list is still needed, because Serve picks a response by index for every
        // connection.
        ScriptedServer gone({""});
        closedPort = gone.port();
    }
    CHttpDownload client;
    std::int32_t status = 0;
    std::uint32_t length = 99;
    std::int64_t modified = 0;
    client.QueryHead("http://127.0.0.1:" + std::to_string(closedPort) + "/f", status, length, modified);
    EXPECT_EQ(length, 0u);
    // A URL that cannot be split leaves the outputs alone.
    length = 99;
    client.QueryHead("   ", status, length, modified);
    EXPECT_EQ(length, 99u);
}

// Calls through the CallbackFunction base to check that Invoke reaches Recorder::OnData. The
// pointer comes back, 42 is recorded, and the default goOn zeroes the value.
TEST(Callback, TemplateCallsTheMember) {
    Recorder recorder;
    TemplateCallbackFunction<Recorder> callback(&recorder, &Recorder::OnData);
    CallbackFunction& plain = callback;
    std::int32_t value = 42;
    EXPECT_EQ(plain.Invoke(&value), &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(recorder.sizes, std::vector<std::int32_t>{42});
}

}  // namespace
