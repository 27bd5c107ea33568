// URLs, HTTP dates and response headers as the download client reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "HttpDownload/HttpDownload.h"

namespace {

// ParseUrl returns 1 for an http URL that has both a host and a path, and 0 otherwise. On failure
// it clears host and path and sets port to 0, which the "old" and 1 starting values make visible.
// A port part that does not read as a number within 16 bits gives port 0, yet the parse still
// succeeds.
TEST(ParseUrl, SplitsHttpUrls) {
    struct Case {
        const char* url;
        int result;
        const char* host;
        const char* path;
        std::uint16_t port;
    } const cases[] = {
        {"http://example.com/a/b.gz", 1, "example.com", "/a/b.gz", 80},
        {"http://example.com:8080/x", 1, "example.com", "/x", 8080},
        {"HTTP://Example.COM/Path/File", 1, "Example.COM", "/Path/File", 80},
        {" \t http://h/p \r\n", 1, "h", "/p", 80},
        {"http://h/", 1, "h", "/", 80},
        {"http://h:abc/p", 1, "h", "/p", 0},
        {"http://h:/p", 1, "h", "/p", 0},
        {"http://h:70000/p", 1, "h", "/p", 0},
        {"http://h/p?q=http://x/", 1, "h", "/p?q=http://x/", 80},
        {"http://host", 0, "", "", 0},
        {"http://", 0, "", "", 0},
        {"https://h/p", 0, "", "", 0},
        {"ftp://h/p", 0, "", "", 0},
        {"h/p", 0, "", "", 0},
        {"http://h/a\r\nX-Injected: 1", 0, "", "", 0},
        {"http://h/a\tb", 0, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string host = "old", path = "old";
        std::uint16_t port = 1;
        // The scheme is matched ignoring case, while host and path keep theirs. Outer blanks are
        // trimmed, but a CR, LF or tab inside the URL rejects it.
        EXPECT_EQ(ParseUrl(c.url, host, path, port), c.result);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(port, c.port);
    }
}

TEST(SetUrl, AddsTheSchemeWhenItIsMissing) {
    struct Case {
        const char* url;
        int result;
        const char* stored;
        const char* host;
        std::uint16_t port;
    } const cases[] = {
        {"  http://h:81/p  ", 1, "http://h:81/p", "h", 81},
        {"h/p", 1, "http://h/p", "h", 80},
        {"ftp://x/y", 1, "http://ftp://x/y", "ftp", 0},  // the other scheme becomes the host
        {"host-only", 0, "http://host-only", "", 0},
        {"   ", 0, "", "", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CHttpDownload client;
        EXPECT_EQ(client.SetUrl(c.url), c.result);
        EXPECT_EQ(client.m_url, c.stored);
        EXPECT_EQ(client.m_host, c.host);
        EXPECT_EQ(client.m_port, c.port);
    }
}

TEST(ParseHttpDate, ReadsRfc1123DatesAsUtc) {
    // The machine's zone must not matter.
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    struct Case {
        const char* text;
        std::int64_t time;
    } const cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"wed, 15 jun 2022 10:20:30 gmt", 1655288430},
        {"Wed,15 Jun 2022 10:20:30", 1655288430},
        {"Wed, 15 Jun 2022\t10:20:30 GMT", 1655288430},
        {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
        {"Mon, 01 Jan 1900 00:00:00 GMT", -2208988800},
        {"Sat, 31 Feb 2024 00:00:00 GMT", 1709337600},  // days past the month's end run on
        {"Sun, 06 Nov 1994", 973537440},                // no space after the year: 2000, clock from what follows
        {"Sun, 06 Xyz 1994 08:49:37 GMT", 784111777 - (31 + 28 + 31 + 30 + 31 + 30 + 31 + 31 + 30 + 31) * 86400},
        {"Sunday, 06-Nov-94 08:49:37 GMT", kInvalidHttpDate},  // RFC 850: no year
        {"Sun Nov  6 08:49:37 1994", kInvalidHttpDate},        // asctime: no comma
        {"", kInvalidHttpDate},
        {"Sun, 32 Nov 1994 08:49:37 GMT", kInvalidHttpDate},
        {"Sun, 00 Nov 1994 08:49:37 GMT", kInvalidHttpDate},
        {"Sun, 06 Nov 1899 08:49:37 GMT", kInvalidHttpDate},
        {"Sun, 06 Nov 1994 24:00:00 GMT", kInvalidHttpDate},
        {"Sun, 06 Nov 1994 08:60:00 GMT", kInvalidHttpDate},
        {"Sun, 06 Nov 1994 08:49:-1 GMT", kInvalidHttpDate},
        {"Sun, 06 Nov 99999999999 08:49:37 GMT", 67767976228726177},  // the year stops at 2^31 - 1
    };
    // For example, 1994-11-06 08:49:37 is 784111777 s after the epoch. Day and month names match
    // ignoring case, GMT may be left out, and a tab separates fields like a blank. An unknown
    // month reads as January: the Xyz case is the November date moved back by the 304 days between
    // 6 January and 6 November.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The day must be 1 to 31, the hour below 24, the minute below 60 and the second not
        // negative; years before 1900 are rejected. Overflowing days roll over, so 31 Feb 2024
        // counts as 2 March 2024, which is 1709337600.
        EXPECT_EQ(ParseHttpDate(c.text), c.time);
    }
    // Puts TZ back exactly as it was, unset if it was unset, then calls tzset so later tests see
    // it.
    if (previous) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

// ParseResponseHeader returns 0 to accept, 1 to retry on 503 and 3 to reject. It writes the status
// and Content-Length as it reads them, and m_statusCode always equals the status it reports.
TEST(ParseResponseHeader, AcceptsRetriesAndRejects) {
    struct Case {
        const char* header;
        int result;
        std::int32_t status;
        std::uint32_t length;
    } const cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 42\r\n", 0, 200, 42},
        {"  HTTP/1.1 206 Partial Content  \r\ncontent-length:7\r\n", 0, 206, 7},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n", 0, 200, 4294967295u},
        {"HTTP/1.1 abc OK\r\nContent-Length: 1\r\n", 0, 0, 1},
        {"HTTP/1.1 200\r\nContent-Length: 42\r\n", 3, 0, 0},
        {"HTTP/1.1\r\nContent-Length: 42\r\n", 3, 0, 0},
        {"HTTP/1.1 200 OK", 3, 0, 0},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n", 3, 200, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5", 3, 200, 0},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", 3, 404, 0},
        {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n", 3, 416, 0},
        {"HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n", 1, 503, 0},
        {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n", 3, 302, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        CHttpDownload client;
        std::int32_t status = -1;
        std::uint32_t length = 1;
        std::int64_t modified = 0;
        // The status line needs a version, a code and a reason; without a reason the result is 3
        // and the status 0. A non-numeric code reads as 0 yet is accepted when Content-Length
        // follows. Content-Length must end in CRLF, and -1 wraps to 4294967295. A 404, 416 or 302
        // without Location is rejected.
        EXPECT_EQ(client.ParseResponseHeader(c.header, status, length, modified), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(client.m_statusCode, c.status);
        // Each rejected case sets length to 0, overwriting its starting 1.
        EXPECT_EQ(length, c.length);
    }
}

TEST(ParseResponseHeader, LastModified) {
    CHttpDownload client;
    std::int32_t status;
    std::uint32_t length;
    std::int64_t modified = 0;
    ASSERT_EQ(client.ParseResponseHeader(
                  "HTTP/1.1 200 OK\r\nLast-Modified: Wed, 15 Jun 2022 10:20:30 GMT\r\nContent-Length: 1\r\n", status,
                  length, modified),
              0);
    // Last-Modified goes through the same date reader, so this date gives 1655288430 here as well.
    EXPECT_EQ(modified, 1655288430);
    // Missing, or not in the one form read: the current time.
    for (const char* header : {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n",
                               "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nLast-Modified: yesterday\r\n"}) {
        // The fallback time must lie between clock readings taken before and after the call.
        const std::int64_t before = std::time(nullptr);
        ASSERT_EQ(client.ParseResponseHeader(header, status, length, modified), 0);
        EXPECT_GE(modified, before);
        EXPECT_LE(modified, std::time(nullptr));
    }
}

// A 302 with a Location returns 2 and points the client at the new URL, always recording the old
// URL in m_referer. The header name is matched ignoring case, and its value is trimmed.
TEST(ParseResponseHeader, Redirects) {
    struct Case {
        const char* name;
        const char* from;
        const char* location;
        int result;
        const char* url;
        const char* host;
        const char* path;
        std::uint16_t port;
    } const cases[] = {
        {"absolute, case kept", "http://h/a/b", "HTTP://Other.Example:81/Some/File.GZ", 2,
         "HTTP://Other.Example:81/Some/File.GZ", "Other.Example", "/Some/File.GZ", 81},
        {"same server", "http://h:8080/a/b", "/New/Path", 2, "http://h:8080/New/Path", "h", "/New/Path", 8080},
        {"backslashes", "http://h/a/b", "\\x\\y", 2, "http://h/x/y", "h", "/x/y", 80},
        {"one folder up", "http://h/a/x/f", "../b/file", 2, "http://h/a/b/file", "h", "/a/b/file", 80},
        {"same folder", "http://h/a/x/f", "g", 2, "http://h/a/x/g", "h", "/a/x/g", 80},
        {"up past the host", "http://h/f", "../../x", 3, "http:/x", "", "", 0},
        {"other scheme", "http://h/f", "https://h/f", 2, "http://h/https://h/f", "h", "/https://h/f", 80},
        {"control character", "http://h/a/b", "/a\rX-Injected: 1", 3, "http://h/a\rX-Injected: 1", "", "", 0},
    };
    // A relative Location resolves against the folder of the current path: from /a/x/f, "g" gives
    // /a/x/g and "../b/file" gives /a/b/file. A leading slash or backslash keeps the host and
    // port, backslashes become slashes, and an absolute http URL is taken unchanged. A non-http
    // URL is joined to the folder like any relative name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpDownload client;
        ASSERT_EQ(client.SetUrl(c.from), 1);
        std::int32_t status;
        std::uint32_t length;
        std::int64_t modified;
        const std::string header =
            std::string("HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLOCATION:  ") + c.location + "  \r\n";
        // Going up past the root, or a control character, rejects with 3. In that case m_url keeps
        // the resolved text, host and path are cleared and port is set to 0.
        EXPECT_EQ(client.ParseResponseHeader(header, status, length, modified), c.result);
        EXPECT_EQ(status, 302);
        EXPECT_EQ(client.m_url, c.url);
        EXPECT_EQ(client.m_host, c.host);
        EXPECT_EQ(client.m_path, c.path);
        EXPECT_EQ(client.m_port, c.port);
        EXPECT_EQ(client.m_referer, c.from);
    }
}

}  // namespace
