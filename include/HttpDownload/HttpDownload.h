// CHttpDownload: the launcher's HTTP/1.1 download client, written on the socket transport.
//
// One request per connection ("Connection: close"), plain http only. A body comes with a
// Content-Length or in the chunked transfer coding, which the client decodes (its length is
// known only at its end); any other transfer coding is refused. The client connects directly,
// through an HTTP proxy, or through a SOCKS 4, 4a or 5 proxy; follows redirects; and fetches a
// resource into a file (through a ".temp" file that takes the target's place when it is
// complete), into an open file from an offset, or into a memory buffer with an optional MD5
// check, retrying as its retry fields say. It also sends a body with POST (from memory or a file)
// and takes the answer into memory.
//
// Bounds that keep a broken or hostile server from holding a transfer for ever:
//   - one request follows at most kMaxRedirects redirects;
//   - a response header longer than kMaxHeaderBytes ends the request for good, and one that
//     has not come whole within kHeaderTimeouts receive time-outs ends it as a broken attempt;
//   - a body that comes slower than m_lowSpeedLimit bytes a second over m_lowSpeedTime seconds
//     is dropped like a body that broke off;
//   - a transfer repeats its request after a body that ended early, a write that failed or a
//     send that timed out at most kMaxRepeats times, then fails.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "HttpDownload/Transport.h"
#include "platform/Event.h"

namespace platform {
class File;
}

// The data callback of the transfers. Invoke receives a pointer to the size of the chunk just
// read; the callee writes 0 there to let the transfer go on, anything else asks it to stop.
class CallbackFunction {
public:
    virtual std::int32_t* Invoke(std::int32_t* value) = 0;
    virtual ~CallbackFunction() = default;
};

// A CallbackFunction that calls a member function of an object.
template <class T>
class TemplateCallbackFunction : public CallbackFunction {
public:
    using Method = std::int32_t* (T::*)(std::int32_t*);
    TemplateCallbackFunction(T* target, Method method) : m_target(target), m_method(method) {}
    std::int32_t* Invoke(std::int32_t* value) override { return (m_target->*m_method)(value); }

private:
    T* m_target;
    Method m_method;
};

// What a notification tells its receiver. Which fields mean something depends on the kind.
struct DownloadNotify {
    std::int32_t kind = 0;
    std::uint32_t totalSize = 0;   // kinds 1, 2, 3, 7
    std::uint32_t downloaded = 0;  // kinds 1, 2, 3, 7
    std::string fileName;          // kinds 1, 2, 3, 7
    std::string text;              // kind 6
    float percent = 0;             // kind 7
};

// Kinds of notification.
inline constexpr std::int32_t kNotifyStart1 = 1;  // a file download has started: the three start
inline constexpr std::int32_t kNotifyStart2 = 2;  // notifications come together, in this order,
inline constexpr std::int32_t kNotifyStart3 = 3;  // once per download
inline constexpr std::int32_t kNotifyTrace = 6;   // "Send:" and the request, "Recv:" and the header
inline constexpr std::int32_t kNotifyProgress = 7;  // a file download stored one more chunk

// The receiver of the notifications. It is called on the transfer's thread, synchronously;
// the record lives only for the call. Authorization values in trace texts are masked.
class DownloadNotifyCallback {
public:
    virtual void Notify(std::uint32_t message, const DownloadNotify& notify) = 0;
    virtual ~DownloadNotifyCallback() = default;
};

// Download results of the transfers.
inline constexpr int kDownloadDone = 0;
inline constexpr int kDownloadStopped = 2;
inline constexpr int kDownloadFailed = 3;
inline constexpr int kDownloadBadUrl = 5;

// Request results of SendRequest and SendRangeRequest.
inline constexpr int kRequestAccepted = 0;  // status below 300, a length or chunks; the body waits in the ring
inline constexpr int kRequestRetry = 1;     // connection, proxy, send or header failure, or status 500 and above
inline constexpr int kRequestStopped = 2;   // the stop flag was set
inline constexpr int kRequestFailed = 3;    // nothing a repetition could mend

// Proxy types.
inline constexpr std::int32_t kProxyNone = 0;
inline constexpr std::int32_t kProxyHttp = 1;
inline constexpr std::int32_t kProxySocks4 = 3;
inline constexpr std::int32_t kProxySocks4a = 4;
inline constexpr std::int32_t kProxySocks5 = 5;

// Retry modes of a request that failed with kRequestRetry.
inline constexpr std::int32_t kRetryNone = 0;
inline constexpr std::int32_t kRetryLimited = 1;    // up to m_retryLimit + 1 retries
inline constexpr std::int32_t kRetryUnlimited = 2;

inline constexpr int kMaxRedirects = 20;
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr int kMaxRepeats = 5;
inline constexpr int kHeaderTimeouts = 3;

// The body of a POST: the bytes of data, or, when filePath is not empty, the content of that
// file as it is when the transfer starts. contentType names them (including, for form data,
// the boundary the caller chose).
struct PostBody {
    std::string contentType;
    std::string_view data;
    std::string filePath;
};

class CHttpDownload {
public:
    CHttpDownload();
    virtual ~CHttpDownload();
    CHttpDownload(const CHttpDownload&) = delete;
    CHttpDownload& operator=(const CHttpDownload&) = delete;

    // --- the state of the transfers ---
    std::uint32_t m_received = 0;      // body bytes taken from the current response (a stream
                                       // download: all bytes stored since its start offset)
    platform::ManualResetEvent m_pauseEvent{true};  // stream and memory downloads wait on it before each chunk
    std::uint32_t m_totalSize = 0;     // size of the whole resource: content length plus a resume offset
    std::uint32_t m_downloaded = 0;    // bytes of the resource held locally
    std::string m_fileName;            // name shown in notifications
    std::uint32_t m_contentLength = 0;  // Content-Length of the last accepted response
    std::uint32_t m_byteCounter = 0;   // bytes written by file downloads; 0 after a stop
    std::int32_t m_headerLength = 0;
    std::string m_header;              // the last response header as received
    std::int32_t m_statusCode = 0;     // status of the last parsed response
    std::string m_url;
    std::string m_localPath;           // target of a file download
    std::string m_tempPath;            // m_localPath + ".temp"
    std::atomic<bool> m_stop{false};   // set by the owner, from any thread, to end a transfer
    // The owner's stop for a whole series of transfers (null: none). Each transfer clears
    // m_stop when it starts; this one no transfer clears: once it is set, every transfer ends.
    const std::atomic<bool>* m_ownerStop = nullptr;
    bool m_noResume = false;           // while false, SendRequest resumes from the temporary file
    bool m_resumed = false;            // the last accepted response was a 206 to a range request
    std::int64_t m_lastModified = 0;   // seconds since 1970-01-01 00:00 UTC
    bool m_chunked = false;            // the last accepted response is chunked: no length before its end
    std::string m_failure;             // why the last transfer failed, in words (connection refused, status 404, ...)

    // --- settings ---
    std::string m_referer;             // empty: no Referer header
    std::string m_userAgent = "HttpDownload/2.0";
    std::uint32_t m_connectTimeout = 10000;  // milliseconds
    std::uint32_t m_recvTimeout = 10000;
    std::uint32_t m_sendTimeout = 10000;
    std::int32_t m_retryMode = kRetryNone;
    std::uint32_t m_retryCount = 0;    // retries made in the current transfer
    std::uint32_t m_retryDelay = 0;    // milliseconds before a retry
    std::uint32_t m_retryLimit = 0;
    std::int32_t m_brokenCount = 0;    // bodies that ended before they were complete
    std::uint32_t m_lowSpeedLimit = 1024;  // bytes per second a body must average over
    std::uint32_t m_lowSpeedTime = 60;     // ...this many seconds (either 0: no rule)
    bool m_notify = false;             // send notifications to m_notifyCallback
    DownloadNotifyCallback* m_notifyCallback = nullptr;  // not owned
    std::uint32_t m_notifyMessage = 0;  // passed to the receiver with every notification
    bool m_serverAuth = false;         // send "Authorization: Basic" to the server
    std::string m_serverUser;
    std::string m_serverPassword;
    std::string m_proxyHost;
    std::uint16_t m_proxyPort = 0;
    std::int32_t m_proxyType = kProxyNone;
    bool m_proxyAuth = false;          // HTTP proxy: Proxy-Authorization; SOCKS 5: user name and password
    std::string m_proxyUser;           // also the user id of SOCKS 4 and 4a
    std::string m_proxyPassword;

    // --- the current connection ---
    std::string m_host;
    std::string m_path;
    std::uint16_t m_port = 80;
    platform::Socket m_socket = platform::kInvalidSocket;
    RecvBuffer* m_recvBuffer = nullptr;  // owned
    CallbackFunction* m_callback = nullptr;  // the data callback (not owned)
    // Makes the connection of a request instead of the proxy type: the socket, connected, or
    // kInvalidSocket for a failed connect. Empty for every real transfer; tests and the fuzz
    // target hand in one end of a socket pair here.
    std::function<platform::Socket()> m_connect;

    // Repeats of a request in the current transfer, counted against kMaxRepeats.
    int m_repeatCount = 0;

    // Ends the running transfer (from any thread): sets the stop flag, then the pause event.
    // Every wait of a transfer notices a stop within platform::kStopPollMs.
    void Stop();
    // Whether the stop flag or the owner's stop is set.
    bool StopRequested() const { return m_stop || (m_ownerStop != nullptr && *m_ownerStop); }
    void Pause();
    void Resume();

    // Names the target of DownloadFile: folder (ending in "/") and file name, or the URL's last
    // path segment when the name is empty. The name must be a plain name (no "/" or "\", not
    // "." or ".."); otherwise nothing is prepared and the next DownloadFile fails. Probes the
    // resource first (ProbeFile). 1 when the probe succeeded, else 0.
    int PrepareFile(const std::string& folder, const std::string& url, const std::string& fileName);
    // Asks for bytes 0 to 32: 1 with the response's length and modification time, or 0.
    int ProbeFile(const std::string& url, std::uint32_t& contentLength, std::int64_t& lastModified);
    // The whole resource into the temporary file, which then replaces the target and takes the
    // server's modification time. kDownloadDone, kDownloadStopped or kDownloadFailed.
    int DownloadFile();
    // Status, length and modification time from a HEAD request. The outputs stay as they are
    // when the URL cannot be split.
    void QueryHead(const std::string& url, std::int32_t& status, std::uint32_t& contentLength,
                   std::int64_t& lastModified);
    // The resource from byte start into the open stream at the same offset; size is the number
    // of bytes expected on entry and the number stored on success.
    int DownloadToStream(const std::string& url, std::uint32_t& size, platform::File& stream, std::int32_t start);
    // Bytes start to end (end 0: to the end) into buffer, followed by a NUL; capacity is the
    // buffer's size on entry and the bytes stored on success. expectedDigest is a digest text
    // the bytes must have, or "null".
    int DownloadToMemory(char* buffer, std::uint32_t& capacity, const std::string& url, std::int32_t start,
                         std::int32_t end, const std::string& expectedDigest);
    // POSTs the body to url and stores the answer's body in buffer, followed by a NUL; capacity
    // is the buffer's size on entry and the bytes stored on success. A POST is made again (under
    // the retry fields, as the memory download sets them) only when the server cannot have
    // acted on it: when no byte of it went out, or when the server answered 503. A 307 or 308
    // redirect sends the body again to the new place; any other redirect fails, since a POST
    // turned into a GET would lose its body. kDownloadDone, kDownloadStopped, kDownloadFailed
    // (also for a file that cannot be read whole, or an answer that does not fit), or
    // kDownloadBadUrl.
    int PostToMemory(const std::string& url, const PostBody& body, char* buffer, std::uint32_t& capacity);

    // The request engine under the transfers.
    int SetUrl(const std::string& url);
    int OpenConnection();
    void CloseConnection();
    // GET (or HEAD), with a range line resuming the temporary file while m_noResume is false.
    int SendRequest(bool headOnly);
    // GET of bytes start to end (end 0: to the end of the resource).
    int SendRangeRequest(std::int64_t start, std::int64_t end);
    // Interprets a response header: 0 accepted, 1 server error, 2 redirected (the URL fields
    // now name the new location), 3 rejected. Sets m_chunked for an accepted chunked answer.
    int ParseResponseHeader(const std::string& header, std::int32_t& status, std::uint32_t& contentLength,
                            std::int64_t& lastModified);

private:
    struct Range {
        bool present = false;
        std::int64_t start = 0;
        std::int64_t end = 0;
    };
    int Request(bool headOnly, bool fromTempFile, Range range);
    int Connect();
    // Sends the body of the POST under way after its header: kRequestAccepted when all of it
    // went out, kRequestRetry when the connection failed, kRequestFailed when the file does
    // not give the announced length, kRequestStopped.
    int SendBody();
    // Reads length bytes of the accepted response's body (-1: all of a chunked body) into
    // buffer (capacity bytes) after the stored bytes, dropping the first skip bytes, with a NUL
    // after them: complete when they all came, stopped when the data callback or the stop flag
    // ended the transfer, broken when the body ended early (counted), failed when the body is
    // malformed or does not fit the buffer.
    enum class BodyResult { complete, stopped, broken, failed };
    BodyResult ReadBodyToMemory(char* buffer, std::uint32_t capacity, std::int64_t skip, std::int64_t length,
                                std::uint32_t& stored);
    std::string BuildRequest(bool headOnly, const Range& range, std::string& trace) const;
    int ReadHeader();
    // Keeps the reason of a failure and returns result.
    int Failed(int result, std::string reason);
    // The next bytes of the accepted response's body, decoded, into out (kRecvBufferCapacity
    // bytes): how many, 0 when nothing more came or the body is too slow (for a chunked body
    // m_bodyEnded tells whether it is whole), -1 when a chunked body is malformed or empty.
    std::int32_t ReadBody(char* out);
    // ReadBody without the rate rule.
    std::int32_t ReadBodyPiece(char* out);
    // Reads the line that starts a chunk into m_chunkLeft, and at the last chunk the trailer:
    // 1 read, 0 nothing more came, -1 malformed.
    int ReadChunkStart();
    void Notify(const DownloadNotify& notify) const;
    void NotifyFile(std::int32_t kind, float percent = 0) const;
    // After kRequestRetry: true when the retry policy lets the request be made again (after
    // its delay), false when the transfer fails.
    bool RetryAfterFailure();
    // Counts one more repeat of the request: false once the bound is passed.
    bool MayRepeat();
    // What every transfer does first: the stop flag, the retry and repeat counts and the
    // reason of a failure are cleared.
    void StartTransfer();
    // The retry policy of the stream, memory and POST transfers: at most 3 retries, 1 s apart.
    void UseTransferRetries();
    // Waits while the transfer is paused; a pause does not count against the body's rate.
    void WaitWhilePaused();

    // Where the chunked body of the accepted response stands.
    std::uint64_t m_chunkLeft = 0;  // data bytes of the current chunk still to come
    bool m_chunkDataRead = false;   // a chunk's data is complete: the line end after it comes next
    bool m_bodyStarted = false;     // the first chunk has started
    bool m_bodyEnded = false;       // the last chunk and the trailer were read
    // The body's bytes so far, and samples of them over time for the rate rule.
    std::uint64_t m_bodyBytes = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> m_rateSamples;

    // Host and port the server credentials belong to: those of the URL a transfer starts with.
    std::string m_authHost;
    std::uint16_t m_authPort = 0;
    // The POST under way (none for the other transfers), its length, and whether any byte of
    // the last request went out.
    const PostBody* m_postBody = nullptr;
    std::uint64_t m_postLength = 0;
    bool m_requestSent = false;
};

// Splits an http URL into host, path (from the first "/" after the host) and port (80 when
// none is written). 1, or 0 when the scheme is not http, no path follows the host, or a
// control character is inside.
int ParseUrl(const std::string& url, std::string& host, std::string& path, std::uint16_t& port);

// A date in the form "Sun, 06 Nov 1994 08:49:37 GMT" as seconds since 1970-01-01 00:00 UTC, or
// kInvalidHttpDate when the text does not hold a date of that form.
inline constexpr std::int64_t kInvalidHttpDate = INT64_MIN;
std::int64_t ParseHttpDate(const std::string& text);
