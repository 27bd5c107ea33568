// Feeds any bytes as a whole server answer (status line, headers, body, cut anywhere) through a
// socket pair into one of the four transfers: the first byte picks the transfer and a few of
// its parameters. A second connection is never granted: the transfer then stops. The stream
// and memory downloads wait a second before they retry a request, so answers that would make
// them retry (a header that never ends, a server error) go to the other two only.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "HttpDownload/HttpDownload.h"
#include "platform/Files.h"

namespace {

class GoOn {
public:
    std::int32_t* OnData(std::int32_t* size) {
        *size = 0;
        return size;
    }
};

// A folder of this process's own for the file and stream downloads, removed at exit.
std::string Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/vlds-fuzz-transfer-XXXXXX";
        if (::mkdtemp(name) == nullptr) return std::string("/tmp/");
        static const std::string made = name;
        std::atexit([] { ::rmdir(made.c_str()); });
        return made + "/";
    }();
    return folder;
}

// Whether a request answered this way fails as worth retrying: its header never ends, or its
// status is a server error.
bool WouldRetry(const std::string& answer, const std::string& url) {
    std::size_t end = answer.find("\n\n");
    end = std::min(end, answer.find("\n\r\n"));
    if (end == std::string::npos) return true;
    std::string header;
    for (std::size_t at = 0; at <= end;) {
        std::size_t eol = answer.find('\n', at);
        std::string line = answer.substr(at, eol - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        header += line + "\r\n";
        at = eol + 1;
    }
    CHttpDownload parser;
    parser.SetUrl(url);
    std::int32_t status = 0;
    std::uint32_t length = 0;
    std::int64_t modified = 0;
    return parser.ParseResponseHeader(header, status, length, modified) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // What one socket pair holds without a reader.
    if (size == 0 || size > 65536) return 0;
    const std::uint8_t choice = data[0];
    const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::atomic<bool> noMore{false};
    int peer = -1;
    CHttpDownload client;
    GoOn goOn;
    TemplateCallbackFunction<GoOn> callback(&goOn, &GoOn::OnData);
    client.m_callback = &callback;
    client.m_ownerStop = &noMore;
    client.m_connectTimeout = client.m_sendTimeout = client.m_recvTimeout = 100;
    client.m_connect = [&]() -> platform::Socket {
        if (peer >= 0) {
            noMore = true;
            return platform::kInvalidSocket;
        }
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
            return platform::kInvalidSocket;
        if (::send(fds[1], answer.data(), answer.size(), 0) != static_cast<ssize_t>(answer.size())) __builtin_trap();
        ::shutdown(fds[1], SHUT_WR);
        peer = fds[1];
        return fds[0];
    };

    const std::string url = (choice & 0x10) != 0 ? "http://h:8080/a/b" : "http://h/f";
    if ((choice & 2) != 0 && WouldRetry(answer, url)) return 0;
    switch (choice & 3) {
    case 0: {
        const std::string folder = Folder();
        client.m_url = url;
        client.m_localPath = folder + "file";
        client.m_tempPath = client.m_localPath + ".temp";
        const int result = client.DownloadFile();
        if (result != kDownloadDone && result != kDownloadStopped && result != kDownloadFailed) __builtin_trap();
        platform::DeleteFile(client.m_localPath);
        platform::DeleteFile(client.m_tempPath);
        break;
    }
    case 1: {
        std::int32_t status = 0;
        std::uint32_t length = 0;
        std::int64_t modified = 0;
        client.QueryHead(url, status, length, modified);
        break;
    }
    case 2: {
        const std::string path = Folder() + "stream";
        platform::File stream;
        using F = platform::File;
        if (!stream.Open(path, F::modeReadWrite | F::modeCreate | F::typeBinary)) break;
        std::uint32_t expected = (choice & 0x20) != 0 ? 0 : 100;
        const int result = client.DownloadToStream(url, expected, stream, (choice & 0x40) != 0 ? 7 : 0);
        if (result == kDownloadDone && expected != client.m_received) __builtin_trap();
        stream.Close();
        platform::DeleteFile(path);
        break;
    }
    default: {
        std::vector<char> buffer((choice & 0x20) != 0 ? 64 : 4096, 'x');
        std::uint32_t capacity = static_cast<std::uint32_t>(buffer.size());
        const std::int32_t start = (choice & 0x40) != 0 ? 3 : 0;
        const std::int32_t end = (choice & 0x80) != 0 ? 40 : 0;
        const int result = client.DownloadToMemory(buffer.data(), capacity, url, start, end, "null");
        // What was stored fits the buffer with its NUL.
        if (result == kDownloadDone && (capacity == 0 || capacity >= buffer.size() || buffer[capacity] != '\0'))
            __builtin_trap();
        break;
    }
    }
    if (peer >= 0) ::close(peer);
    return 0;
}
