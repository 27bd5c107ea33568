// CHttpDownload's transfers: into a file, a header query, into an open stream, into memory.
#include "HttpDownload/HttpDownload.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "HttpDownload/MD5Checksum.h"
#include "platform/Files.h"
#include "platform/Text.h"

bool CHttpDownload::RetryAfterFailure() {
    switch (m_retryMode) {
    case kRetryLimited:
        if (m_retryCount > m_retryLimit) return false;
        ++m_retryCount;
        [[fallthrough]];
    case kRetryUnlimited:
        if (m_retryDelay > 0) platform::SleepUnlessStopped(m_retryDelay);
        return true;
    default:
        return false;
    }
}

bool CHttpDownload::MayRepeat() {
    if (++m_repeatCount <= kMaxRepeats) return true;
    m_failure = "no whole answer in " + std::to_string(m_repeatCount) + " attempts; the last: " + m_failure;
    return false;
}

void CHttpDownload::StartTransfer() {
    m_stop = false;
    m_retryCount = 0;
    m_repeatCount = 0;
    m_failure.clear();
}

void CHttpDownload::UseTransferRetries() {
    m_retryMode = kRetryLimited;
    m_retryDelay = 1000;
    m_retryLimit = 3;
}

void CHttpDownload::NotifyFile(std::int32_t kind, float percent) const {
    Notify(DownloadNotify{kind, m_totalSize, m_downloaded, m_fileName, {}, percent});
}

int CHttpDownload::ProbeFile(const std::string& url, std::uint32_t& contentLength, std::int64_t& lastModified) {
    const platform::SocketStopScope stopScope(&m_stop, m_ownerStop);
    StartTransfer();
    if (!SetUrl(url)) return Failed(0, "bad URL");
    if (SendRangeRequest(0, 32) != kRequestAccepted) return 0;
    contentLength = m_contentLength;
    lastModified = m_lastModified;
    return 1;
}

int CHttpDownload::PrepareFile(const std::string& folder, const std::string& url, const std::string& fileName) {
    std::string name = fileName;
    if (name.empty()) {
        const std::size_t slash = url.rfind('/');
        name = slash == std::string::npos ? url : url.substr(slash + 1);
    }
    if (!platform::IsPlainFileName(name)) {
        // Nothing is prepared, so that a DownloadFile that follows fails instead of fetching
        // the previous resource again.
        m_url.clear();
        m_localPath.clear();
        m_tempPath.clear();
        m_fileName.clear();
        return 0;
    }
    std::uint32_t contentLength = 0;
    std::int64_t lastModified = 0;
    const int probed = ProbeFile(url, contentLength, lastModified);
    m_localPath = folder + name;
    m_fileName = name;
    m_url = url;
    m_tempPath = m_localPath + ".temp";
    if (platform::TrimCSpace(m_localPath).empty()) return 0;
    return probed;
}

int CHttpDownload::DownloadFile() {
    const platform::SocketStopScope stopScope(&m_stop, m_ownerStop);
    StartTransfer();
    m_noResume = true;
    if (!SetUrl(m_url)) return Failed(kDownloadFailed, m_url.empty() ? "nothing prepared" : "bad URL");
    m_received = m_downloaded = m_totalSize = m_contentLength = 0;
    const auto stopped = [this] {
        m_byteCounter = 0;
        return Failed(kDownloadStopped, "stopped");
    };
    std::vector<char> chunk(kRecvBufferCapacity);
    bool announced = false;
    for (;;) {
        const int request = SendRequest(false);
        if (request == kRequestRetry) {
            if (StopRequested()) return stopped();
            if (RetryAfterFailure()) continue;
            return kDownloadFailed;
        }
        if (request == kRequestStopped) return stopped();
        if (request != kRequestAccepted) return kDownloadFailed;
        if (m_contentLength == 0 && !m_chunked) return Failed(kDownloadFailed, "empty body");

        // The temporary file is made anew (the download never resumes it), so that nothing of
        // an older, longer one remains and nothing is written through a link put in its place.
        platform::File file;
        using F = platform::File;
        const unsigned mode = F::modeWrite | F::modeFresh | F::shareDenyWrite | F::typeBinary;
        if (int error = 0; !file.Open(m_tempPath, mode, &error))
            return Failed(kDownloadFailed, "cannot write " + m_tempPath + ": " + std::strerror(error));
        if (!announced) {
            NotifyFile(kNotifyStart1);
            NotifyFile(kNotifyStart2);
            NotifyFile(kNotifyStart3);
            announced = true;
        }

        m_received = 0;
        bool complete = false;
        while (!complete) {
            if (StopRequested()) return stopped();
            const std::int32_t n = ReadBody(chunk.data());
            if (n < 0) return kDownloadFailed;
            if (n == 0) {
                complete = m_chunked && m_bodyEnded;
                if (!complete) ++m_brokenCount;
                break;
            }
            try {
                file.Write(chunk.data(), static_cast<std::size_t>(n));
            } catch (const platform::FileError& e) {
                Failed(0, e.what());
                break;
            }
            std::int32_t answer = n;  // a file download goes on whatever the callback answers
            if (m_callback != nullptr) m_callback->Invoke(&answer);
            m_received += static_cast<std::uint32_t>(n);
            m_downloaded += static_cast<std::uint32_t>(n);
            m_byteCounter += static_cast<std::uint32_t>(n);
            // A chunked body has no size to measure against before its end.
            NotifyFile(kNotifyProgress,
                       m_chunked ? 0.0f : static_cast<float>((m_downloaded + 0.000001) / m_totalSize * 100));
            complete = !m_chunked && m_received >= m_contentLength;
        }
        file.Close();
        if (!complete) {
            if (!MayRepeat()) return kDownloadFailed;
            continue;
        }
        CloseConnection();
        // The rename replaces the target in one step; when it cannot, the target stays as it was.
        if (!platform::RenameFile(m_tempPath, m_localPath))
            return Failed(kDownloadFailed, "cannot put the file in place: " + m_localPath);
        platform::SetModificationTime(m_localPath, m_lastModified);
        return kDownloadDone;
    }
}

void CHttpDownload::QueryHead(const std::string& url, std::int32_t& status, std::uint32_t& contentLength,
                              std::int64_t& lastModified) {
    const platform::SocketStopScope stopScope(&m_stop, m_ownerStop);
    // The stop flag stays as it is: a query after a stop ends at once.
    const bool stop = m_stop;
    StartTransfer();
    m_stop = stop;
    if (!SetUrl(url)) {
        Failed(0, "bad URL");
        return;
    }
    SendRequest(true);
    status = m_statusCode;
    contentLength = m_contentLength;
    lastModified = m_lastModified;
}

int CHttpDownload::DownloadToStream(const std::string& url, std::uint32_t& size, platform::File& stream,
                                   std::int32_t start) {
    const platform::SocketStopScope stopScope(&m_stop, m_ownerStop);
    StartTransfer();
    if (!stream.IsOpen()) return Failed(kDownloadFailed, "the stream is not open");
    if (!SetUrl(url)) return Failed(kDownloadBadUrl, "bad URL");
    m_received = 0;
    UseTransferRetries();
    const std::uint32_t expected = size;
    const auto stopped = [&](bool byStopFlag) {
        if (byStopFlag) m_byteCounter = 0;
        size = m_received;
        return Failed(kDownloadStopped, byStopFlag ? "stopped" : "stopped by the data callback");
    };
    std::vector<char> chunk(kRecvBufferCapacity);
    for (;;) {
        // After a body that ended early the request goes on after the bytes already stored,
        // so that every byte of the resource is written once, at its own offset.
        const std::int64_t offset = std::int64_t(start) + m_received;
        const int request = SendRangeRequest(offset, 0);
        if (request == kRequestRetry) {
            if (StopRequested()) return stopped(true);
            if (RetryAfterFailure()) continue;
            return kDownloadFailed;
        }
        if (request == kRequestStopped) return stopped(true);
        if (request != kRequestAccepted) return kDownloadFailed;
        if (m_contentLength == 0 && !m_chunked) return Failed(kDownloadFailed, "empty body");
        // A whole answer to a request for a part starts at byte 0 of the resource.
        std::int64_t skip = m_resumed ? 0 : offset;
        try {
            stream.Seek(offset, platform::File::begin);
        } catch (const platform::FileError& e) {
            return Failed(kDownloadFailed, e.what());
        }

        bool complete = false;
        while (!complete) {
            const std::int32_t n = ReadBody(chunk.data());
            if (n < 0) return kDownloadFailed;
            const auto dropped = static_cast<std::int32_t>(std::min<std::int64_t>(skip, n));
            skip -= dropped;
            std::int32_t answer = n - dropped;
            if (m_callback != nullptr) m_callback->Invoke(&answer);
            if (answer != 0) return stopped(false);
            WaitWhilePaused();
            if (StopRequested()) return stopped(true);
            if (n == 0) {
                // A chunked body ends when the server says so, below the size expected or not.
                complete = m_chunked && m_bodyEnded;
                if (!complete) ++m_brokenCount;
                break;
            }
            try {
                stream.Write(chunk.data() + dropped, static_cast<std::size_t>(n - dropped));
            } catch (const platform::FileError& e) {
                Failed(0, e.what());
                break;
            }
            m_received += static_cast<std::uint32_t>(n - dropped);
            // Without a size to expect, a chunked body is read to its end.
            complete = (!m_chunked || expected > 0) && m_received >= expected;
        }
        if (!complete) {
            if (!MayRepeat()) return kDownloadFailed;
            continue;
        }
        size = m_received;
        CloseConnection();
        return kDownloadDone;
    }
}

int CHttpDownload::DownloadToMemory(char* buffer, std::uint32_t& capacity, const std::string& url, std::int32_t start,
                                    std::int32_t end, const std::string& expectedDigest) {
    const platform::SocketStopScope stopScope(&m_stop, m_ownerStop);
    StartTransfer();
    m_noResume = true;
    if (!SetUrl(url)) return Failed(kDownloadBadUrl, "bad URL");
    // A part before the resource's start would be read from before the buffer.
    if (start < 0) return Failed(kDownloadFailed, "a range cannot start before byte 0");
    UseTransferRetries();
    for (;;) {
        const int request = SendRangeRequest(start, end);
        if (request == kRequestStopped || (request == kRequestRetry && StopRequested())) {
            m_byteCounter = 0;
            return Failed(kDownloadStopped, "stopped");
        }
        if (request == kRequestRetry) {
            if (RetryAfterFailure()) continue;
            return kDownloadFailed;
        }
        if (request != kRequestAccepted) return kDownloadFailed;
        if (m_contentLength == 0 && !m_chunked) return Failed(kDownloadFailed, "empty body");
        // The part asked for: a 206 answer is that part; a whole answer holds it from byte start.
        // A chunked answer has no length before its end: without an end asked for, the part
        // runs to the end of the body.
        const bool known = !m_chunked || (!m_resumed && end > 0);
        const std::int64_t skip = m_resumed ? 0 : start;
        std::int64_t length = m_contentLength;
        if (!m_resumed) {
            const std::int64_t last = end <= 0   ? m_contentLength
                                      : m_chunked ? std::int64_t(end) + 1
                                                  : std::min<std::int64_t>(std::int64_t(end) + 1, m_contentLength);
            length = last - start;
        }
        if (known && length <= 0) return Failed(kDownloadFailed, "nothing in the range asked for");

        std::uint32_t stored = 0;
        const BodyResult body = ReadBodyToMemory(buffer, capacity, skip, known ? length : -1, stored);
        if (body == BodyResult::stopped) return kDownloadStopped;
        if (body == BodyResult::failed) return kDownloadFailed;
        if (body == BodyResult::broken) {
            if (!MayRepeat()) return kDownloadFailed;
            continue;
        }
        // A chunked answer may end before the part asked for starts.
        if (stored == 0) return Failed(kDownloadFailed, "nothing in the range asked for");
        CloseConnection();
        if (expectedDigest == "null" || expectedDigest == GetBufferMD5Text(stored, buffer).data()) {
            capacity = stored;
            return kDownloadDone;
        }
        Failed(0, "digest mismatch");
        if (m_retryCount > m_retryLimit) return kDownloadFailed;
        ++m_retryCount;
        platform::SleepUnlessStopped(m_retryDelay);
    }
}

CHttpDownload::BodyResult CHttpDownload::ReadBodyToMemory(char* buffer, std::uint32_t capacity, std::int64_t skip,
                                                          std::int64_t length, std::uint32_t& stored) {
    // The bytes and their NUL must fit the buffer; asking again would not make them fit.
    const auto fits = [&](std::int64_t bytes) { return bytes + 1 <= std::int64_t(capacity); };
    const auto tooLarge = [&] {
        Failed(0, "the answer does not fit the buffer of " + std::to_string(capacity) + " bytes");
        return BodyResult::failed;
    };
    const bool known = length >= 0;
    if (!fits(known ? length : stored)) return tooLarge();
    std::vector<char> chunk(kRecvBufferCapacity);
    buffer[stored] = '\0';
    while (!known || stored < length) {
        const std::int32_t n = ReadBody(chunk.data());
        if (n < 0) return BodyResult::failed;
        if (n == 0) {
            // A chunked body may end before the length asked for: it is whole all the same.
            if (m_chunked && m_bodyEnded) return BodyResult::complete;
            ++m_brokenCount;
            return BodyResult::broken;
        }
        const auto dropped = static_cast<std::int32_t>(std::min<std::int64_t>(skip, n));
        skip -= dropped;
        const auto take = static_cast<std::int32_t>(known ? std::min<std::int64_t>(n - dropped, length - stored)
                                                          : n - dropped);
        if (!fits(std::int64_t(stored) + take)) return tooLarge();
        // Without a data callback nobody asks the transfer to stop.
        std::int32_t answer = take;
        if (m_callback != nullptr) {
            m_callback->Invoke(&answer);
            if (answer != 0) {
                Failed(0, "stopped by the data callback");
                return BodyResult::stopped;
            }
        }
        WaitWhilePaused();
        if (StopRequested()) {
            m_byteCounter = 0;
            Failed(0, "stopped");
            return BodyResult::stopped;
        }
        std::memcpy(buffer + stored, chunk.data() + dropped, static_cast<std::size_t>(take));
        stored += static_cast<std::uint32_t>(take);
        buffer[stored] = '\0';
    }
    // A chunked body that holds more than the part asked for ends here.
    return BodyResult::complete;
}

int CHttpDownload::PostToMemory(const std::string& url, const PostBody& body, char* buffer, std::uint32_t& capacity) {
    const platform::SocketStopScope stopScope(&m_stop, m_ownerStop);
    StartTransfer();
    if (!SetUrl(url)) return Failed(kDownloadBadUrl, "bad URL");
    // The type goes into the request as it stands: a line end in it would forge more header.
    if (body.contentType.find_first_of("\r\n") != std::string::npos)
        return Failed(kDownloadFailed, "a content type with a line end");
    if (capacity == 0) return Failed(kDownloadFailed, "no buffer for the answer");
    m_postLength = body.data.size();
    if (!body.filePath.empty() && !platform::GetFileSize(body.filePath, m_postLength))
        return Failed(kDownloadFailed, "cannot read " + body.filePath);
    UseTransferRetries();
    m_postBody = &body;
    struct EndPost {
        const PostBody*& body;
        ~EndPost() { body = nullptr; }
    } endPost{m_postBody};
    for (;;) {
        m_statusCode = 0;
        const int request = Request(false, false, Range{});
        if (request == kRequestRetry) {
            // Made again only when the server cannot have acted on it.
            if (!StopRequested() && (!m_requestSent || m_statusCode == 503) && RetryAfterFailure()) continue;
            if (!StopRequested()) return kDownloadFailed;
        }
        if (StopRequested() || request == kRequestStopped) {
            m_byteCounter = 0;
            return Failed(kDownloadStopped, "stopped");
        }
        if (request != kRequestAccepted) return kDownloadFailed;
        std::uint32_t stored = 0;
        // An answer cut short is not asked for again: that would send the body once more.
        switch (ReadBodyToMemory(buffer, capacity, 0, m_chunked ? -1 : std::int64_t(m_contentLength), stored)) {
        case BodyResult::complete:
            CloseConnection();
            capacity = stored;
            return kDownloadDone;
        case BodyResult::stopped:
            return kDownloadStopped;
        case BodyResult::broken:
            return Failed(kDownloadFailed, "the answer broke off");
        case BodyResult::failed:
            return kDownloadFailed;
        }
        return kDownloadFailed;
    }
}
