// CHttpDownload's request engine: the object, URLs, one request with its redirects, and the
// response header.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "HttpDownload/Base64.h"
#include "HttpDownload/HttpDownload.h"
#include "platform/Files.h"
#include "platform/Text.h"

using platform::LowerAscii;
using platform::TrimCSpace;

namespace {

// s.substr(pos, n) that is empty when pos is past the end.
std::string_view Part(std::string_view s, std::size_t pos, std::size_t n = std::string_view::npos) {
    // Where s.substr would throw std::out_of_range, as for Part("abc", 5), this gives an empty
    // view instead, so the fixed offsets of ParseHttpDate can run past a short text.
    return pos > s.size() ? std::string_view() : s.substr(pos, n);
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && platform::IsCSpace(s.front())) s.remove_prefix(1);
    return s;
}

// Bytes 0 to 31 and 127 count; bytes from 128 up pass, since the cast to unsigned char keeps them
// above 31.
bool HasControlCharacter(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // January and February are counted as months 10 and 11 of the year before, so a leap day comes
    // last in its counted year. For 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear
    // (153*10+2)/5 = 306, dayOfEra 134685+92-3+306 = 135080, and 4*146097+135080-719468 = 0.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

int ParseUrl(const std::string& url, std::string& host, std::string& path, std::uint16_t& port) {
    host.clear();
    path.clear();
    port = 0;
    const std::string_view text = TrimCSpace(url);
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || LowerAscii(text.substr(0, schemeEnd + 3)) != "http://") return 0;
    // Control characters would change the request they are written into.
    if (HasControlCharacter(text)) return 0;
    const std::string_view rest = text.substr(schemeEnd + 3);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return 0;
    const std::string_view hostPort = rest.substr(0, slash);
    const std::size_t colon = hostPort.find(':');
    if (colon == std::string_view::npos) {
        port = 80;
    } else {
        // Not a number, or no port number at all: 0, which no connection reaches.
        const std::uint32_t number = platform::DecimalToUInt32(hostPort.substr(colon + 1));
        port = number <= 0xffff ? static_cast<std::uint16_t>(number) : 0;
    }
    // With no colon, substr(0, npos) keeps the whole host part.
    host = hostPort.substr(0, colon);
    path = rest.substr(slash);
    return 1;
}

// Reads the form "Sun, 06 Nov 1994 08:49:37 GMT" by fixed offsets after the comma: "06" is day 6,
// "nov" is found at offset 40 of kMonths, giving month 40/4+1 = 11, then year 1994 and 8, 49, 37.
// The result is seconds since 1970-01-01; no comma or a field out of range gives kInvalidHttpDate.
std::int64_t ParseHttpDate(const std::string& text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return kInvalidHttpDate;
    std::string_view rest = TrimLeft(std::string_view(text).substr(comma + 1));
    const std::int32_t day = platform::DecimalToInt32(Part(rest, 0, 2));
    std::int32_t month = 1;
    const std::string monthName = LowerAscii(Part(rest, 3, 3));
    static constexpr std::string_view kMonths = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";
    if (!monthName.empty()) {
        const std::size_t at = kMonths.find(monthName);
        // A month name that is not found leaves January.
        if (at != std::string_view::npos) month = static_cast<std::int32_t>(at / 4 + 1);
    }
    rest = TrimLeft(Part(rest, 6));
    std::int32_t year = 2000;
    // The year runs up to the next blank or tab.
    const std::size_t yearEnd = rest.find_first_of(" \t");
    if (yearEnd != std::string_view::npos) {
        year = platform::DecimalToInt32(rest.substr(0, yearEnd));
        rest.remove_prefix(yearEnd + 1);
    }
    const std::int32_t hour = platform::DecimalToInt32(Part(rest, 0, 2));
    const std::int32_t minute = platform::DecimalToInt32(Part(rest, 3, 2));
    const std::int32_t second = platform::DecimalToInt32(Part(rest, 6, 2));
    // Day 31 of a shorter month is not refused; DaysFromCivil counts it on into the next month.
    if (year < 1900 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return kInvalidHttpDate;
    // The zone is not read: HTTP dates are always GMT.
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

CHttpDownload::CHttpDownload() { platform::SocketStartup(); }

// The destructor leaves no socket or receive buffer open, whatever state a request ended in.
CHttpDownload::~CHttpDownload() { CloseConnection(); }

void CHttpDownload::Stop() {
    // Setting the pause event as well wakes a thread held in WaitWhilePaused, so a paused download
    // also sees m_stop.
    m_stop = true;
    m_pauseEvent.Set();
}

// Only the event is reset; nothing halts until a thread next waits on it in WaitWhilePaused.
void CHttpDownload::Pause() { m_pauseEvent.Reset(); }

void CHttpDownload::Resume() { m_pauseEvent.Set(); }

void CHttpDownload::WaitWhilePaused() {
    // Time spent paused is not the server's: the body's rate is measured anew from here.
    if (m_pauseEvent.Wait()) m_rateSamples.assign(1, {std::chrono::steady_clock::now(), m_bodyBytes});
}

int CHttpDownload::SetUrl(const std::string& url) {
    m_url = TrimCSpace(url);
    if (m_url.empty()) return 0;
    if (!ParseUrl(m_url, m_host, m_path, m_port)) {
        m_url = "http://" + m_url;
        if (!ParseUrl(m_url, m_host, m_path, m_port)) return 0;
    }
    // The first host and port are kept apart from m_host and m_port, which redirects change;
    // BuildRequest sends the server's credentials only while the two still match.
    m_authHost = m_host;
    m_authPort = m_port;
    return 1;
}

int CHttpDownload::OpenConnection() {
    // Any earlier socket and buffer are dropped first, so each pass of Request starts on a new
    // socket. Returns 1 only when both the socket and its receive buffer were made.
    CloseConnection();
    m_socket = platform::SocketCreate();
    if (m_socket == platform::kInvalidSocket) return 0;
    m_recvBuffer = RecvBufferCreate(m_socket);
    return m_recvBuffer != nullptr ? 1 : 0;
}

void CHttpDownload::CloseConnection() {
    // Both handles are reset after release, so a later OpenConnection or the destructor finds no
    // stale handle.
    RecvBufferFree(m_recvBuffer);
    m_recvBuffer = nullptr;
    platform::SocketClose(m_socket, true);
    m_socket = platform::kInvalidSocket;
}

// No range is given: Request itself asks for the rest when the temporary file already holds part
// of the body.
int CHttpDownload::SendRequest(bool headOnly) { return Request(headOnly, true, Range{}); }

int CHttpDownload::SendRangeRequest(std::int64_t start, std::int64_t end) {
    // An end of 0 asks for everything from start on; the temporary file is not consulted.
    return Request(false, false, Range{true, start, end});
}

void CHttpDownload::Notify(const DownloadNotify& notify) const {
    // Nothing is sent unless m_notify is on and a callback is set.
    if (m_notify && m_notifyCallback != nullptr) m_notifyCallback->Notify(m_notifyMessage, notify);
}

// Connects the socket as the proxy type says: kRequestAccepted when connected, else the result
// the request ends with.
int CHttpDownload::Connect() {
    // Returns kRequestAccepted, or kRequestRetry with the socket error in m_failure; what is empty
    // or "the proxy " and names the end that could not be reached.
    const auto connectTo = [this](const std::string& host, std::uint16_t port, const char* what) {
        if (SocketConnectHost(host, m_socket, port, m_connectTimeout) == 0) return kRequestAccepted;
        return Failed(kRequestRetry, std::string("cannot connect to ") + what + host + ":" + std::to_string(port) + ": " +
                                         platform::SocketErrorText(platform::GetSocketError()));
    };
    // A connect function, when set, takes the place of every proxy setting: its socket replaces
    // the one OpenConnection made, and the receive buffer is pointed at it so reads come from the
    // same socket.
    if (m_connect) {
        const platform::Socket s = m_connect();
        if (s == platform::kInvalidSocket) return Failed(kRequestRetry, "no connection");
        platform::SocketClose(m_socket, true);
        m_socket = m_recvBuffer->socket = s;
        return kRequestAccepted;
    }
    switch (m_proxyType) {
    case kProxyNone:
        return connectTo(m_host, m_port, "");
    case kProxyHttp:
        return connectTo(m_proxyHost, m_proxyPort, "the proxy ");
    case kProxySocks4:
    case kProxySocks4a:
    case kProxySocks5: {
        const SocksVersion version = m_proxyType == kProxySocks4    ? SocksVersion::socks4
                                     : m_proxyType == kProxySocks4a ? SocksVersion::socks4a
                                                                    : SocksVersion::socks5;
        switch (SocksConnect(m_socket, m_recvBuffer, version, m_proxyHost, m_proxyPort, m_proxyUser, m_proxyPassword,
                             m_proxyAuth, m_host, m_port, {m_connectTimeout, m_sendTimeout, m_recvTimeout})) {
        case SocksResult::connected: return kRequestAccepted;
        // Refused methods end the request as kRequestFailed; any other SOCKS failure is
        // kRequestRetry.
        case SocksResult::refused: return Failed(kRequestFailed, "the SOCKS proxy refused the methods offered");
        case SocksResult::failed: break;
        }
        return Failed(kRequestRetry, "no connection through the SOCKS proxy " + m_proxyHost + ":" +
                                         std::to_string(m_proxyPort) + " to " + m_host + ":" + std::to_string(m_port));
    }
    default:
        return Failed(kRequestFailed, "proxy type " + std::to_string(m_proxyType) + " is not supported");
    }
}

// Returns the request text and fills trace with the same text, credentials masked. The method is
// HEAD for headOnly, else POST when a body is set, else GET; through an HTTP proxy the request
// line carries the whole URL, otherwise only the path, as in "GET /a/b HTTP/1.1".
std::string CHttpDownload::BuildRequest(bool headOnly, const Range& range, std::string& trace) const {
    std::string request = headOnly ? "HEAD " : m_postBody != nullptr ? "POST " : "GET ";
    request += m_proxyType == kProxyHttp ? m_url : m_path;
    request += " HTTP/1.1\r\n";
    trace = request;
    // The trace shows that credentials were sent, never the credentials.
    const auto addCredentials = [&](const char* name, const std::string& user, const std::string& password) {
        std::string encoded;
        Base64Encode((user + ":" + password).c_str(), encoded);
        request += std::string(name) + "Basic " + encoded + "\r\n";
        trace += std::string(name) + "Basic ********\r\n";
    };
    // Proxy credentials are written only for an HTTP proxy; SOCKS credentials go to SocksConnect
    // in Connect.
    if (m_proxyType == kProxyHttp && m_proxyAuth) addCredentials("Proxy-Authorization: ", m_proxyUser, m_proxyPassword);
    // The server's credentials go only to the server they are for, not to where it redirects.
    if (m_serverAuth && m_port == m_authPort && platform::EqualsIgnoreCase(m_host, m_authHost))
        addCredentials("Authorization: ", m_serverUser, m_serverPassword);
    // A server builds its redirect addresses from the Host header: a port other than 80 must
    // be in it, or the redirect would lead to port 80.
    std::string rest = "Host: " + m_host + (m_port != 80 ? ":" + std::to_string(m_port) : std::string()) + "\r\n";
    rest += "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
    rest += "User-Agent: " + m_userAgent + "\r\n";
    if (!m_referer.empty()) rest += "Referer: " + m_referer + "\r\n";
    // Every request closes its connection, and Request opens a new one for each redirect and
    // repeat.
    rest += "Connection: close\r\n";
    if (m_postBody != nullptr) {
        rest += "Content-Type: " + m_postBody->contentType + "\r\n";
        rest += "Content-Length: " + std::to_string(m_postLength) + "\r\n";
    }
    // Range{true, 5000, 0} becomes "Range: bytes=5000-" and Range{true, 0, 999} "Range:
    // bytes=0-999".
    if (range.present) {
        rest += "Range: bytes=" + std::to_string(range.start) + "-";
        if (range.end != 0) rest += std::to_string(range.end);
        rest += "\r\n";
    }
    rest += "\r\n";
    request += rest;
    trace += rest;
    return request;
}

// Reads the header lines into m_header: kRequestAccepted at the empty line that ends it,
// kRequestRetry when a line does not come, kRequestFailed when it grows too long.
int CHttpDownload::ReadHeader() {
    // The whole header within a few receive time-outs, however slowly its bytes come.
    const platform::SocketDeadlineScope deadline(std::uint64_t(kHeaderTimeouts) * m_recvTimeout);
    char line[kRecvLineMax + 2];
    bool lineCut = false;  // the last piece was a long line cut short
    platform::SetSocketError(0);
    for (;;) {
        // The buffer is zeroed before each read, so a read that yields nothing leaves line[0] at
        // '\0'.
        std::memset(line, 0, sizeof line);
        std::int32_t endFlag = 0;
        if (RecvBufferReadLine(m_recvBuffer, line, endFlag, m_recvTimeout) != 0) {
            return Failed(kRequestRetry, "response header: " + platform::SocketErrorText(platform::GetSocketError()));
        }
        // An empty piece right after a cut one is the end of that line, not of the header.
        if (line[0] == '\0' && !lineCut) return kRequestAccepted;
        m_header += line;
        // endFlag 0 marks a whole line, whose line end is put back as "\r\n"; 1 marks a line cut
        // at the buffer's size, whose pieces are joined with nothing between them.
        if (endFlag == 0) m_header += "\r\n";
        lineCut = endFlag == 1;
        // The size is checked after each piece, so m_header can pass kMaxHeaderBytes by one piece
        // before the request fails.
        if (m_header.size() > kMaxHeaderBytes)
            return Failed(kRequestFailed, "response header larger than " + std::to_string(kMaxHeaderBytes) + " bytes");
    }
}

// Sends the POST body after the request head, from memory in pieces of kRecvBufferCapacity or from
// the file at filePath. Returns kRequestAccepted, kRequestRetry when a send fails,
// kRequestStopped, or kRequestFailed when the file cannot be read.
int CHttpDownload::SendBody() {
    const auto sendAll = [this](const char* data, std::size_t size) {
        const auto length = static_cast<std::int32_t>(size);
        if (SocketSendAll(m_socket, length, data, m_sendTimeout) == length) return true;
        // Failed only records the reason here; the caller returns kRequestRetry.
        Failed(0, "the body was not sent: " + platform::SocketErrorText(platform::GetSocketError()));
        return false;
    };
    if (m_postBody->filePath.empty()) {
        for (std::size_t at = 0; at < m_postBody->data.size(); at += kRecvBufferCapacity) {
            // Stop is checked between pieces, so it is seen within one piece.
            if (StopRequested()) return Failed(kRequestStopped, "stopped");
            const std::size_t size = std::min<std::size_t>(kRecvBufferCapacity, m_postBody->data.size() - at);
            if (!sendAll(m_postBody->data.data() + at, size)) return kRequestRetry;
        }
        return kRequestAccepted;
    }
    // Exactly the announced length: a file that cannot give it (it shrank meanwhile) fails the
    // request rather than send a different body.
    platform::File file;
    if (!file.Open(m_postBody->filePath, platform::File::modeRead | platform::File::typeBinary))
        return Failed(kRequestFailed, "cannot read " + m_postBody->filePath);
    std::vector<char> piece(kRecvBufferCapacity);
    try {
        // The count runs down from m_postLength, the number BuildRequest put in Content-Length; a
        // longer file sends only its first m_postLength bytes.
        for (std::uint64_t left = m_postLength; left > 0;) {
            if (StopRequested()) return Failed(kRequestStopped, "stopped");
            const std::size_t n = file.Read(piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size())));
            if (n == 0) return Failed(kRequestFailed, m_postBody->filePath + " ended before its announced length");
            if (!sendAll(piece.data(), n)) return kRequestRetry;
            left -= n;
        }
    } catch (const platform::FileError& e) {
        return Failed(kRequestFailed, e.what());
    }
    return kRequestAccepted;
}

// Keeps reason in m_failure and hands result back, so a failure reads as return Failed(code,
// reason); Failed(0, ...) records a reason where another result is returned.
int CHttpDownload::Failed(int result, std::string reason) {
    m_failure = std::move(reason);
    return result;
}

// Runs one request up to the end of its response header, following redirects and repeating a
// timed-out send. Returns kRequestAccepted with the body ready for ReadBody, or kRequestRetry,
// kRequestFailed or kRequestStopped with m_failure set. Each pass starts on a new connection and
// clears what the pass before left.
int CHttpDownload::Request(bool headOnly, bool fromTempFile, Range range) {
    // redirects counts only redirects; a repeat after a send time-out does not add to it, so how
    // often that repeats is left to MayRepeat.
    for (int redirects = 0;;) {
        m_requestSent = false;
        m_downloaded = 0;
        m_contentLength = 0;
        m_header.clear();
        m_headerLength = 0;
        if (!OpenConnection())
            return Failed(kRequestFailed, "no socket: " + platform::SocketErrorText(platform::GetSocketError()));
        if (StopRequested()) return Failed(kRequestStopped, "stopped");
        if (const int connected = Connect(); connected != kRequestAccepted) return connected;
        if (StopRequested()) return Failed(kRequestStopped, "stopped");

        // For a download into the temporary file the range is worked out anew on each pass: a file
        // of 5000 bytes gives m_downloaded 5000 and "Range: bytes=5000-"; an empty or missing
        // file, or m_noResume, gives no Range.
        if (fromTempFile) {
            range = Range{};
            std::uint64_t size = 0;
            if (!m_noResume && platform::GetFileSize(m_tempPath, size)) {
                m_downloaded = static_cast<std::uint32_t>(size);
                if (m_downloaded > 0) range = Range{true, static_cast<std::int32_t>(m_downloaded), 0};
            }
        }
        std::string trace;
        const std::string request = BuildRequest(headOnly, range, trace);
        Notify(DownloadNotify{kNotifyTrace, 0, 0, {}, "Send:" + trace, 0});
        const auto length = static_cast<std::int32_t>(request.size());
        const std::int32_t sent = SocketSendAll(m_socket, length, request.data(), m_sendTimeout);
        // m_requestSent is true once any byte went out, even when the send then failed.
        m_requestSent = sent > 0;
        if (sent < length) {
            const std::int32_t error = platform::GetSocketError();
            Failed(0, "the request was not sent: " + platform::SocketErrorText(error));
            // Only a time-out is repeated at once over a new connection; other send errors go back
            // to the caller as kRequestRetry.
            if (error != platform::kSocketTimedOut) return kRequestRetry;
            if (!MayRepeat()) return kRequestFailed;
            continue;
        }
        if (m_postBody != nullptr) {
            // When the connection fails during the body, the server may have refused it before
            // reading it all: its answer is read all the same.
            const int body = SendBody();
            if (body == kRequestFailed || body == kRequestStopped) return body;
        }
        if (StopRequested()) return Failed(kRequestStopped, "stopped");

        if (const int read = ReadHeader(); read != kRequestAccepted) return read;
        Notify(DownloadNotify{kNotifyTrace, 0, 0, {}, "Recv:" + m_header, 0});
        m_headerLength = static_cast<std::int32_t>(m_header.size());
        std::int32_t status = 0;
        std::uint32_t contentLength = 0;
        // ParseResponseHeader returns 0 to go on, 1 for a status of 500 and up, 2 once it has
        // moved m_url, m_host, m_path and m_port to a redirect's target, and 3 for a failure.
        const int parsed = ParseResponseHeader(m_header, status, contentLength, m_lastModified);
        if (parsed == 1) return kRequestRetry;
        if (parsed == 2) {
            // Only 307 and 308 keep the method and body, so a POST follows no other redirect.
            if (m_postBody != nullptr && status != 307 && status != 308)
                return Failed(kRequestFailed, "a POST is not sent again to a redirect of status " + std::to_string(status));
            if (++redirects > kMaxRedirects)
                return Failed(kRequestFailed, "more than " + std::to_string(kMaxRedirects) + " redirects");
            continue;
        }
        if (parsed != 0) return kRequestFailed;

        m_contentLength = contentLength;
        // The body's state starts over for this answer: chunk position, byte count and the rate
        // window of ReadBody.
        m_chunkLeft = 0;
        m_chunkDataRead = m_bodyStarted = m_bodyEnded = false;
        m_bodyBytes = 0;
        m_rateSamples.assign(1, {std::chrono::steady_clock::now(), 0});
        // A range counts as honoured only with status 206. Asking "bytes=5000-" and getting 206
        // with a Content-Length of 15000 gives m_totalSize 20000; getting 200 with 20000 means the
        // whole file comes again, so m_downloaded goes back to 0 and m_totalSize is 20000.
        m_resumed = range.present && status == 206;
        if (range.present && !m_resumed) m_downloaded = 0;
        m_totalSize = m_downloaded + m_contentLength;
        return kRequestAccepted;
    }
}

// Reads the status line and the headers the download needs: status, Content-Length, chunked
// coding, Last-Modified, and for 3xx the redirect target. lastModified keeps the current time when
// the header has no date or it does not parse.
int CHttpDownload::ParseResponseHeader(const std::string& header, std::int32_t& status, std::uint32_t& contentLength,
                                       std::int64_t& lastModified) {
    contentLength = 0;
    status = 0;
    lastModified = std::time(nullptr);
    // Names are found without regard to case; values are taken as the server wrote them.
    const std::string lower = LowerAscii(header);
    // Finds the first place name occurs in the lowered header, which need not be a line start, and
    // gives the trimmed rest of that line from the original text; false when name or the line end
    // after it is missing.
    const auto value = [&](std::string_view name, std::string_view& out) {
        const std::size_t at = lower.find(name);
        if (at == std::string::npos) return false;
        const std::size_t end = lower.find("\r\n", at + name.size());
        if (end == std::string::npos) return false;
        out = TrimCSpace(std::string_view(header).substr(at + name.size(), end - at - name.size()));
        return true;
    };

    const std::size_t lineEnd = lower.find("\r\n");
    if (lineEnd == std::string::npos) return Failed(3, "no status line");
    const std::string_view statusLine = TrimCSpace(std::string_view(header).substr(0, lineEnd));
    const std::size_t space = statusLine.find(' ');
    if (space == std::string_view::npos) return Failed(3, "malformed status line");
    const std::string_view afterProtocol = statusLine.substr(space + 1);
    const std::size_t secondSpace = afterProtocol.find(' ');
    if (secondSpace == std::string_view::npos) return Failed(3, "malformed status line");
    // "HTTP/1.1 206 Partial Content" gives 206: the code is the text between the first two spaces.
    status = platform::DecimalToInt32(afterProtocol.substr(0, secondSpace));
    m_statusCode = status;

    if (status >= 300 && status <= 399) {
        std::string_view location;
        if (!value("location:", location)) return Failed(3, "status " + std::to_string(status) + " without a Location");
        std::string target(location);
        m_referer = m_url;
        if (LowerAscii(target).find("http://") != std::string::npos) {
            m_url = target;
            return ParseUrl(m_url, m_host, m_path, m_port) ? 2 : Failed(3, "redirect to an unusable address");
        }
        for (char& c : target)
            if (c == '\\') c = '/';
        if (!target.empty() && target[0] == '/') {
            // Same server, new path. The URL text follows, so that a proxy and the next Referer
            // see where the request went.
            const std::size_t hostStart = m_url.find("://");
            const std::size_t pathStart = hostStart == std::string::npos ? hostStart : m_url.find('/', hostStart + 3);
            if (pathStart == std::string::npos) return Failed(3, "redirect to an unusable address");
            m_url = m_url.substr(0, pathStart) + target;
            return ParseUrl(m_url, m_host, m_path, m_port) ? 2 : Failed(3, "redirect to an unusable address");
        }
        // Relative to the current URL: each "../" goes one folder further up.
        int levels = 0;
        for (std::size_t up; (up = target.find("../")) != std::string::npos; ++levels) target.erase(0, up + 3);
        std::string base = m_url;
        for (int i = 0; i <= levels; ++i) {
            const std::size_t slash = base.rfind('/');
            if (slash != std::string::npos) base.erase(slash);
        }
        m_url = base + "/" + target;
        return ParseUrl(m_url, m_host, m_path, m_port) ? 2 : Failed(3, "redirect to an unusable address");
    }
    // 5xx gives 1, which Request turns into kRequestRetry; 4xx gives 3, a final failure.
    if (status >= 500) return Failed(1, "status " + std::to_string(status));
    if (status >= 400) return Failed(3, "status " + std::to_string(status));

    // The transfer codings of every Transfer-Encoding line, in order. The chunked coding alone
    // wins over a Content-Length; any coding the client cannot undo is refused.
    int codings = 0;
    std::string refused;
    // The leading "\r\n" keeps the match to the start of a header line.
    static constexpr std::string_view kCodingName = "\r\ntransfer-encoding:";
    for (std::size_t at = lower.find(kCodingName); at != std::string::npos; at = lower.find(kCodingName, at + 1)) {
        const std::size_t from = at + kCodingName.size();
        std::string_view list = std::string_view(lower).substr(from, lower.find("\r\n", from) - from);
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view coding = TrimCSpace(list.substr(0, comma));
            list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
            if (coding.empty()) continue;
            ++codings;
            // "gzip, chunked" counts 2 codings and refuses gzip; "chunked" on two lines counts 2
            // and is refused below.
            if (coding != "chunked") refused = coding;
        }
    }
    m_chunked = codings > 0;
    if (!refused.empty()) return Failed(3, "transfer coding " + refused + " is not supported");
    if (codings > 1) return Failed(3, "the chunked coding twice");
    std::string_view length;
    if (!m_chunked) {
        if (!value("content-length:", length)) return Failed(3, "no Content-Length");
        contentLength = platform::DecimalToUInt32(length);
    }
    std::string_view date;
    if (value("last-modified:", date)) {
        const std::int64_t time = ParseHttpDate(std::string(date));
        if (time != kInvalidHttpDate) lastModified = time;
    }
    return 0;
}

// Reads the framing before a chunk's data: the line end left after the chunk before, the size
// line, and after the last chunk the trailer. Returns 1 with m_chunkLeft set (and m_bodyEnded
// after the last chunk), 0 when the connection broke and -1 for a malformed body, with m_failure
// set in both failure cases.
int CHttpDownload::ReadChunkStart() {
    // The lines between two chunks' data are bounded in time like a header.
    const platform::SocketDeadlineScope deadline(std::uint64_t(kHeaderTimeouts) * m_recvTimeout);
    char line[kRecvLineMax + 2];
    std::int32_t endFlag = 0;
    const auto broken = [this] {
        return Failed(0, "the chunked body broke off: " +
                             platform::SocketErrorText(platform::GetSocketError()));
    };
    // The line end after the data of the chunk before.
    if (m_chunkDataRead) {
        if (RecvBufferReadLine(m_recvBuffer, line, endFlag, m_recvTimeout) != 0) return broken();
        if (line[0] != '\0' || endFlag != 0) return Failed(-1, "malformed chunked body: no line end after a chunk");
        m_chunkDataRead = false;
    }
    // The size in hexadecimal, then perhaps blanks and extensions after a ";".
    if (RecvBufferReadLine(m_recvBuffer, line, endFlag, m_recvTimeout) != 0) return broken();
    if (endFlag != 0) return Failed(-1, "malformed chunked body: a chunk size line too long");
    std::uint64_t size = 0;
    const char* p = line;
    // "1A;name=value" gives 26 and stops at ';'; "1A x" stops at 'x' and is refused, as is a line
    // with no hex digit. (*p | 0x20) folds 'A' to 'F' to lower case.
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        // Far beyond what a transfer can count: refused rather than wrapped.
        if (size >> 32 != 0) return Failed(-1, "malformed chunked body: a chunk too large");
        const int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (*p | 0x20) - 'a' + 10;
        size = size * 16 + static_cast<std::uint64_t>(digit);
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (p == line || (*p != '\0' && *p != ';')) return Failed(-1, "malformed chunked body: bad chunk size");
    // An empty body is refused, as an answer with a length of 0 is.
    if (size == 0 && !m_bodyStarted) return Failed(-1, "empty body");
    m_bodyStarted = true;
    m_chunkLeft = size;
    if (size > 0) return 1;
    // The last chunk: the trailer lines up to an empty one, bounded like a header.
    std::size_t trailer = 0;
    bool lineCut = false;
    for (;;) {
        if (RecvBufferReadLine(m_recvBuffer, line, endFlag, m_recvTimeout) != 0) return broken();
        if (line[0] == '\0' && !lineCut) break;
        trailer += std::strlen(line);
        if (trailer > kMaxHeaderBytes) return Failed(-1, "malformed chunked body: the trailer is too large");
        lineCut = endFlag == 1;
    }
    m_bodyEnded = true;
    return 1;
}

// Puts the next bytes of the body into out. With chunking it reads no further than the current
// chunk, at most kRecvBufferCapacity bytes, so the next size line is never taken as data. Returns
// the count; 0 both at the end of a chunked body, where m_bodyEnded is true, and when the body
// broke off; -1 for a malformed chunk.
std::int32_t CHttpDownload::ReadBodyPiece(char* out) {
    if (!m_chunked) {
        const std::int32_t n = RecvBufferRead(m_recvBuffer, m_recvTimeout, out);
        if (n == 0) Failed(0, "the body broke off: " + platform::SocketErrorText(platform::GetSocketError()));
        return n;
    }
    while (!m_bodyEnded) {
        if (m_chunkLeft > 0) {
            const std::int32_t n = RecvBufferReadAtMost(
                m_recvBuffer, m_recvTimeout, out,
                static_cast<std::int32_t>(std::min<std::uint64_t>(m_chunkLeft, kRecvBufferCapacity)));
            if (n <= 0)
                return Failed(0, "the chunked body broke off: " +
                                     platform::SocketErrorText(platform::GetSocketError()));
            m_chunkLeft -= static_cast<std::uint64_t>(n);
            // m_chunkDataRead makes the next ReadChunkStart first read the line end after this
            // chunk's data.
            m_chunkDataRead = m_chunkLeft == 0;
            return n;
        }
        if (const int started = ReadChunkStart(); started != 1) return started;
    }
    return 0;
}

std::int32_t CHttpDownload::ReadBody(char* out) {
    // The socket error is cleared so a failure text names this read's error, not an older one.
    platform::SetSocketError(0);
    const std::int32_t n = ReadBodyPiece(out);
    // The low-speed check is on only while m_lowSpeedLimit and m_lowSpeedTime are both non-zero;
    // m_bodyBytes counts only while it is on.
    if (n <= 0 || m_lowSpeedLimit == 0 || m_lowSpeedTime == 0) return n;
    // The rate over the last m_lowSpeedTime seconds, from samples at least a second apart; the
    // first sample is the latest one that is at least that old.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    m_bodyBytes += static_cast<std::uint64_t>(n);
    // A new sample only every second or more keeps the deque near m_lowSpeedTime entries.
    if (now - m_rateSamples.back().first >= std::chrono::seconds(1)) m_rateSamples.emplace_back(now, m_bodyBytes);
    const auto window = std::chrono::seconds(m_lowSpeedTime);
    while (m_rateSamples.size() > 1 && now - m_rateSamples[1].first >= window) m_rateSamples.pop_front();
    const auto& [since, bytes] = m_rateSamples.front();
    // With m_lowSpeedLimit 1000 and m_lowSpeedTime 30, a front sample 31 s old at 10000 bytes and
    // m_bodyBytes 35000 mean 25000 bytes in the window, under 30000, so the read fails.
    if (now - since >= window && m_bodyBytes - bytes < std::uint64_t(m_lowSpeedLimit) * m_lowSpeedTime) {
        // Dropped like a body that broke off.
        return Failed(0, "the body came slower than " + std::to_string(m_lowSpeedLimit) + " bytes/s for " +
                             std::to_string(m_lowSpeedTime) + " s");
    }
    return n;
}
