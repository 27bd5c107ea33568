// vlds fetch: one transfer of the download client, as the launcher makes them.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "Commands.h"
#include "HttpDownload/HttpDownload.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace vlds {
namespace {

// The notifications on stderr: trace texts as they are (credentials already masked), the
// others one line each.
class StderrNotify : public DownloadNotifyCallback {
public:
    // Trace texts get a newline only when they lack one; other kinds print their counters, with
    // percent widened to double for printf.
    void Notify(std::uint32_t, const DownloadNotify& n) override {
        if (n.kind == kNotifyTrace) {
            std::cerr << n.text << (n.text.ends_with('\n') ? "" : "\n");
        } else {
            std::fprintf(stderr, "notify %d: total %u, downloaded %u, percent %.2f, file %s\n", n.kind, n.totalSize,
                         n.downloaded, static_cast<double>(n.percent), n.fileName.c_str());
        }
    }
};

// The launcher's own data callback: count and go on.
class GoOn {
public:
    // Sets the value behind size to 0 and hands back the same pointer.
    std::int32_t* OnData(std::int32_t* size) {
        *size = 0;
        return size;
    }
};

// "user:pass" (the password may be empty or missing).
void SplitCredentials(const std::string& text, std::string& user, std::string& password) {
    // The first colon splits: "a:b:c" gives user "a" and password "b:c". Without a colon the whole
    // text is the user and the password is empty.
    const std::size_t colon = text.find(':');
    user = text.substr(0, colon);
    password = colon == std::string::npos ? "" : text.substr(colon + 1);
}

// A decimal number that must be all digits and fit the range.
std::optional<std::int64_t> Number(const std::string& text, std::int64_t max) {
    std::uint64_t value = 0;
    // Empty when the text is not a decimal within max.
    if (!platform::ParseDecimal(text, value, static_cast<std::uint64_t>(max))) return {};
    return static_cast<std::int64_t>(value);
}

// --proxy TYPE://[user[:pass]@]host:port into the client's proxy fields.
bool SetProxy(CHttpDownload& client, const std::string& text) {
    static const std::pair<const char*, std::int32_t> kTypes[] = {
        {"http://", kProxyHttp}, {"socks4://", kProxySocks4}, {"socks4a://", kProxySocks4a}, {"socks5://", kProxySocks5}};
    std::string rest;
    for (const auto& [prefix, type] : kTypes) {
        if (platform::LowerAscii(text.substr(0, std::string_view(prefix).size())) == prefix) {
            client.m_proxyType = type;
            rest = text.substr(std::string_view(prefix).size());
        }
    }
    // When no prefix matches, the type stays kProxyNone and the text is refused.
    if (client.m_proxyType == kProxyNone) return false;
    // The last '@' ends the credentials, so a password may itself contain '@'.
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        SplitCredentials(rest.substr(0, at), client.m_proxyUser, client.m_proxyPassword);
        client.m_proxyAuth = true;
        rest = rest.substr(at + 1);
    }
    // The last ':' starts the port. A colon at 0 means an empty host, and a port of 0 or above
    // 65535 is refused.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const auto port = Number(rest.substr(colon + 1), 65535);
    if (!port || *port == 0) return false;
    client.m_proxyHost = rest.substr(0, colon);
    client.m_proxyPort = static_cast<std::uint16_t>(*port);
    return true;
}

// The parts of OUT: its folder (ending in "/", or empty for the current one) and its name
// (empty: the URL's). An existing folder is the folder.
void SplitTarget(const std::string& out, std::string& folder, std::string& name) {
    // An empty OUT gives an empty folder and name; an existing folder "dl" gives "dl/" and no
    // name.
    if (out.empty() || platform::IsDirectory(out)) {
        folder = out.empty() || out.ends_with('/') ? out : out + "/";
        name.clear();
        return;
    }
    // "a/b.bin" gives "a/" and "b.bin"; "b.bin" gives "" and "b.bin".
    const std::size_t slash = out.rfind('/');
    folder = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    name = slash == std::string::npos ? out : out.substr(slash + 1);
}

bool WriteWhole(const std::string& path, const char* data, std::size_t size) {
    platform::File file;
    using F = platform::File;
    // False when the file cannot be opened or a write throws FileError.
    if (!file.Open(path, F::modeWrite | F::modeCreate | F::shareDenyWrite | F::typeBinary)) return false;
    try {
        file.Write(data, size);
    } catch (const platform::FileError&) {
        return false;
    }
    return true;
}

}  // namespace

int CmdFetch(Args args) {
    // Flags come out first and options next, so the leftovers can be checked for unknown options
    // and for the one or two positional arguments.
    const bool json = TakeFlag(args, "--json");
    const bool trace = TakeFlag(args, "--trace");
    const bool head = TakeFlag(args, "--head");
    const bool memory = TakeFlag(args, "--memory");
    const bool stream = TakeFlag(args, "--stream");
    std::string proxy, user, timeout, range, expectMd5, capacityText, startText, sizeText, speedLimit, speedTime;
    std::string postFile, contentType;
    // Shared by every option: any option given last without its value makes a usage error.
    bool missing = false;
    const bool post = TakeOption(args, "--post", postFile, missing);
    const bool hasContentType = TakeOption(args, "--content-type", contentType, missing);
    const bool hasProxy = TakeOption(args, "--proxy", proxy, missing);
    const bool hasUser = TakeOption(args, "--user", user, missing);
    const bool hasTimeout = TakeOption(args, "--timeout", timeout, missing);
    const bool hasRange = TakeOption(args, "--range", range, missing);
    const bool hasExpect = TakeOption(args, "--expect-md5", expectMd5, missing);
    const bool hasCapacity = TakeOption(args, "--capacity", capacityText, missing);
    const bool hasStart = TakeOption(args, "--start", startText, missing);
    const bool hasSize = TakeOption(args, "--size", sizeText, missing);
    const bool hasSpeedLimit = TakeOption(args, "--speed-limit", speedLimit, missing);
    const bool hasSpeedTime = TakeOption(args, "--speed-time", speedTime, missing);
    if (missing) return UsageError("fetch: an option lacks its value");
    if (const std::string unknown = FirstUnknownOption(args); !unknown.empty())
        return UsageError("fetch: unknown option '" + unknown + "'");
    if (args.empty() || args.size() > 2) return UsageError("fetch: give URL [OUT]");
    // At most one mode may be given; none of them means a plain file download.
    if (int(head) + int(memory) + int(stream) + int(post) > 1)
        return UsageError("fetch: --head, --memory, --stream and --post exclude each other");
    // Each option must come with the mode that uses it, and --stream needs OUT as its file.
    if ((hasRange || hasExpect) && !memory) return UsageError("fetch: --range and --expect-md5 belong to --memory");
    if (hasCapacity && !memory && !post) return UsageError("fetch: --capacity belongs to --memory and --post");
    if (hasContentType && !post) return UsageError("fetch: --content-type belongs to --post");
    if ((hasStart || hasSize) && !stream) return UsageError("fetch: --start and --size belong to --stream");
    if (stream && args.size() < 2) return UsageError("fetch: --stream needs OUT");
    const std::string url = args[0];
    const std::string out = args.size() > 1 ? args[1] : "";

    CHttpDownload client;
    GoOn goOn;
    // callback and notify live on this function's stack, so the pointers the client holds stay
    // valid for every transfer below.
    TemplateCallbackFunction<GoOn> callback(&goOn, &GoOn::OnData);
    client.m_callback = &callback;
    StderrNotify notify;
    if (trace) {
        client.m_notify = true;
        client.m_notifyCallback = &notify;
    }
    if (hasProxy && !SetProxy(client, proxy))
        return UsageError("fetch: --proxy wants http|socks4|socks4a|socks5://[user:pass@]host:port");
    if (hasUser) {
        client.m_serverAuth = true;
        SplitCredentials(user, client.m_serverUser, client.m_serverPassword);
    }
    if (hasTimeout) {
        const auto ms = Number(timeout, 0xffffffffLL);
        if (!ms) return UsageError("fetch: --timeout wants milliseconds");
        // One value serves the connect, send and receive timeouts.
        client.m_connectTimeout = client.m_sendTimeout = client.m_recvTimeout = static_cast<std::uint32_t>(*ms);
    }
    using Given = std::optional<std::int64_t>;
    // Without the option the client's own value is kept, so only a badly written value fails.
    const Given limit = hasSpeedLimit ? Number(speedLimit, 0xffffffffLL) : Given(client.m_lowSpeedLimit);
    const Given time = hasSpeedTime ? Number(speedTime, 0xffffffffLL) : Given(client.m_lowSpeedTime);
    if (!limit || !time) return UsageError("fetch: --speed-limit wants bytes per second, --speed-time seconds");
    client.m_lowSpeedLimit = static_cast<std::uint32_t>(*limit);
    client.m_lowSpeedTime = static_cast<std::uint32_t>(*time);

    // The memory transfers fill a buffer of --capacity bytes, which then goes to OUT when given.
    std::unique_ptr<char[]> buffer;
    std::uint32_t stored = 0;
    if (memory || post) {
        // The default is 1 << 24 = 16777216 bytes and the limit 1 << 30 (1 GiB); 0 is refused.
        const auto capacity = hasCapacity ? Number(capacityText, 1LL << 30) : std::optional<std::int64_t>(1 << 24);
        if (!capacity || *capacity == 0) return UsageError("fetch: --capacity wants a byte count up to 1 GiB");
        buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(*capacity));
        // stored goes in as the buffer's capacity; what it holds after a finished transfer is
        // counted and written to OUT.
        stored = static_cast<std::uint32_t>(*capacity);
    }

    int result = kDownloadFailed;
    std::int64_t received = 0;
    if (head) {
        std::int32_t status = 0;
        std::uint32_t length = 0;
        std::int64_t modified = 0;
        client.QueryHead(url, status, length, modified);
        // Any 2xx counts as done. 404 fails with "status 404" unless the client already recorded a
        // failure; a status left at its starting 0 also fails.
        result = status >= 200 && status < 300 ? kDownloadDone : kDownloadFailed;
        if (result != kDownloadDone && client.m_failure.empty()) client.m_failure = "status " + std::to_string(status);
    } else if (post) {
        // Without --content-type the body is sent as application/octet-stream.
        const PostBody body{hasContentType ? contentType : "application/octet-stream", {}, postFile};
        result = client.PostToMemory(url, body, buffer.get(), stored);
    } else if (memory) {
        // Without --range both ends stay 0.
        std::int64_t start = 0, end = 0;
        if (hasRange) {
            const std::size_t dash = range.find('-');
            const auto a = Number(range.substr(0, dash), INT32_MAX);
            // "100-199" gives start 100 and end 199; "100" has no dash, leaves b empty and is
            // refused.
            const auto b = dash == std::string::npos ? std::nullopt : Number(range.substr(dash + 1), INT32_MAX);
            if (!a || !b) return UsageError("fetch: --range wants START-END");
            start = *a;
            end = *b;
        }
        // Without --expect-md5 the text "null" is passed as the expected digest.
        result = client.DownloadToMemory(buffer.get(), stored, url, static_cast<std::int32_t>(start),
                                         static_cast<std::int32_t>(end), hasExpect ? expectMd5 : "null");
    } else if (stream) {
        const auto start = hasStart ? Number(startText, INT32_MAX) : std::optional<std::int64_t>(0);
        if (!start) return UsageError("fetch: --start wants a byte offset");
        std::optional<std::int64_t> size;
        if (hasSize) {
            size = Number(sizeText, 0xffffffffLL);
            if (!size) return UsageError("fetch: --size wants a byte count");
        } else {
            // As the launcher does: the length the server reports, less what is there already.
            std::int32_t status = 0;
            std::uint32_t length = 0;
            std::int64_t modified = 0;
            client.QueryHead(url, status, length, modified);
            // A reported length of 1000 with start 400 gives size 600. A length not above start
            // leaves size empty, and no transfer is tried.
            if (length > *start) size = length - *start;
        }
        platform::File file;
        using F = platform::File;
        int error = 0;
        // Checked before the open, which may create the file, so the cleanup below can tell a file
        // this run made.
        const bool existed = platform::PathExists(out);
        if (!size) {
            client.m_failure = "the server reports no length to expect (give --size)";
        } else if (!file.Open(out, F::modeReadWrite | F::modeCreate | F::modeNoTruncate | F::shareDenyWrite | F::typeBinary,
                              &error)) {
            client.m_failure = "cannot open " + out + ": " + std::strerror(error);
        } else {
            std::uint32_t expected = static_cast<std::uint32_t>(*size);
            result = client.DownloadToStream(url, expected, file, static_cast<std::int32_t>(*start));
            received = client.m_received;  // what was stored, also when the transfer failed
            file.Close();
            // A failure leaves no empty file behind that was not there before.
            std::uint64_t written = 0;
            // Only a file this run created that is still empty after a failed transfer is deleted;
            // a file that was already there stays.
            if (result != kDownloadDone && !existed && platform::GetFileSize(out, written) && written == 0)
                platform::DeleteFile(out);
        }
    } else {
        std::string folder, name;
        SplitTarget(out, folder, name);
        client.PrepareFile(folder, url, name);  // as the launcher, the download decides
        result = client.DownloadFile();
        received = client.m_received;
    }
    // For memory and post transfers, the buffer count becomes received and goes to OUT only when
    // OUT was given; a failed write turns the result into a failure.
    if (buffer && result == kDownloadDone) {
        received = stored;
        if (!out.empty() && !WriteWhole(out, buffer.get(), stored)) {
            client.m_failure = "cannot write " + out;
            result = kDownloadFailed;
        }
    }

    // Empty on success; otherwise the client's failure text, or "failed" when it gave none.
    const std::string error = result == kDownloadDone ? "" : client.m_failure.empty() ? "failed" : client.m_failure;
    if (!error.empty()) Message("fetch: " + error);
    // The usage errors above return before this point, so in a JSON run RunSubcommand prints their
    // message as the error document instead.
    if (json) {
        JsonObject object;
        object.Add("result", std::int64_t(result))
            .Add("status", std::int64_t(client.m_statusCode))
            .Add("length", std::int64_t(client.m_contentLength))
            .Add("received", received)
            .Add("broken", std::int64_t(client.m_brokenCount));
        if (!error.empty()) object.Add("error", error);
        PrintJson(object.Text());
    } else {
        std::cout << "result: " << result << "\nstatus: " << client.m_statusCode << "\nlength: " << client.m_contentLength
                  << "\nreceived: " << received << "\nbroken: " << client.m_brokenCount << '\n';
    }
    // Exit 1 for any transfer failure; 2 comes only from the usage errors above.
    return result == kDownloadDone ? kExitOk : kExitFailed;
}

}  // namespace vlds
