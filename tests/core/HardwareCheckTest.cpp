// The hardware check without its window: the reports, their commands' bounds, and the steps,
// the question and the upload it makes against a scripted support server.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>

#include "download/ScriptedServer.h"
#include "platform/Files.h"
#include "support/HardwareCheck.h"
#include "support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steps a check shows, and a set answer to its question.
class RecordingView : public HardwareCheckView {
public:
    // The answer ConfirmUpload gives; false stands for a player who declines.
    bool send = true;
    // Every ShowProgress call in order, as position and caption.
    std::vector<std::pair<int, std::string>> progress;
    std::string question, details, notice;

    void ShowProgress(int pos, const std::string& caption) override { progress.emplace_back(pos, caption); }
    bool ConfirmUpload(const std::string& q, const std::string& d) override {
        question = q;
        details = d;
        return send;
    }
    void ShowNotice(const std::string& text) override { notice = text; }
};

// Returns the uncompressed text of a gzip file, or "(not gzip)" when it cannot be opened, so a
// missing file fails the comparisons with a readable value.
std::string Gunzipped(const std::string& path) {
    gzFile in = gzopen(path.c_str(), "rb");
    if (in == nullptr) return "(not gzip)";
    std::string text;
    char piece[4096];
    for (int n; (n = gzread(in, piece, sizeof piece)) > 0;) text.append(piece, static_cast<std::size_t>(n));
    gzclose(in);
    return text;
}

// The content of one part of a form body, found by its disposition.
std::string Part(const std::string& body, const std::string& disposition) {
    const std::size_t at = body.find("Content-Disposition: form-data; " + disposition + "\r\n");
    if (at == std::string::npos) return "(missing)";
    // The content starts after the blank line that ends the part's headers and runs to the next
    // delimiter. That delimiter begins with "--ValdorSagaReport", the boundary prefix the upload
    // test checks in the content type.
    const std::size_t start = body.find("\r\n\r\n", at) + 4;
    return body.substr(start, body.find("\r\n--ValdorSagaReport", start) - start);
}

}  // namespace

// Each case runs with a 500 ms deadline against the same path, so each report replaces the last
// one. A command that cannot be started is marked and the rest still run; when none starts the
// result is false, yet the file still holds the mark.
TEST(WriteReport, CommandsAreBoundedAndNamed) {
    vlds_test::TempFolder folder;
    const std::string path = folder / "r.txt";
    const struct {
        std::vector<CommandLine> commands;
        bool written;
        std::vector<std::string> expected;
    } cases[] = {
        {{{"echo", "one"}, {"printf", "two"}}, true, {"== echo one\none\n\n== printf two\ntwo\n"}},
        {{{"no-such-command-vlds"}, {"echo", "after"}}, true, {"== no-such-command-vlds\n(cannot be started)\n", "after"}},
        {{{"no-such-command-vlds"}}, false, {"(cannot be started)"}},
        // Errors go into the report too; a command that does not end is cut at the deadline.
        {{{"ls", "/no-such-folder-vlds"}, {"sleep", "30"}}, true, {"no-such-folder-vlds", "== sleep 30\n\n(cut: it did not end in time)\n"}},
    };
    const std::atomic<bool> stop{false};
    for (const auto& c : cases) {
        const auto start = Clock::now();
        EXPECT_EQ(WriteReport(path, c.commands, start + std::chrono::milliseconds(500), stop), c.written);
        // The ten-second bound shows that sleep 30 was cut at the deadline rather than waited for.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        const std::string report = vlds_test::ReadFile(path);
        for (const std::string& part : c.expected) EXPECT_NE(report.find(part), std::string::npos) << report;
    }

    // A link where the report goes is replaced, not written through.
    vlds_test::WriteFile(folder / "target", "keep");
    // The earlier report is removed first so the link can take its name.
    platform::DeleteFile(path);
    std::filesystem::create_symlink(folder / "target", path);
    EXPECT_TRUE(WriteReport(path, {{"echo", "x"}}, Clock::now() + std::chrono::seconds(5), stop));
    EXPECT_EQ(vlds_test::ReadFile(folder / "target"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST(ParseReportNumber, OnlyADecimalNumber) {
    // A number with white space around it is accepted. Empty text, a word, a sign and the
    // ten-digit 1234567890 are refused, while the nine-digit 123456789 passes.
    const struct {
        const char* answer;
        bool valid;
        std::uint32_t number;
    } cases[] = {{"17\n", true, 17}, {" 5 \r\n", true, 5}, {"", false, 0}, {"report 5", false, 0},
                 {"-1", false, 0},   {"1234567890", false, 0}, {"123456789", true, 123456789}};
    for (const auto& c : cases) {
        std::uint32_t number = 0;
        EXPECT_EQ(ParseReportNumber(c.answer, number), c.valid) << c.answer;
        // number is compared only for valid answers; what a refused parse leaves in it is not
        // checked.
        if (c.valid) {
            EXPECT_EQ(number, c.number);
        }
    }
}

TEST(HardwareCheck, ReportsQuestionAndUpload) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;  // of the server, one per request
        bool send;
        std::size_t requests;
        int lastPos;
        const char* notice;
    };
    const std::string ok = vlds_test::ScriptedServer::Response("17\n");
    const std::string busy = vlds_test::ScriptedServer::Response("", "503 Service Unavailable");
    // Each case runs a full check against a server that gives its answers in order. Reaching 100
    // needs a parsed number; a declined question, or an upload that is refused, unparsed or
    // redirected, ends at 70. A 503 is tried again, so the busy case makes two requests, while 413
    // and 302 make one each.
    const Case cases[] = {
        {"received", {ok}, true, 1, 100, "Thank you: report 17 received."},
        {"declined", {ok}, false, 0, 70, "Nothing was sent; the report files stay in the game folder."},
        {"busy, then received", {busy, ok}, true, 2, 100, "report 17 received"},
        {"no number", {vlds_test::ScriptedServer::Response("thanks")}, true, 1, 70, "The upload failed"},
        {"refused", {vlds_test::ScriptedServer::Response("over 8 MiB", "413 Payload Too Large")}, true, 1, 70,
         "The upload failed; the report files stay in the game folder for another try."},
        {"moved", {vlds_test::ScriptedServer::Response("", "302 Found", "Location: /elsewhere\r\n")}, true, 1, 70,
         "The upload failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vlds_test::TempFolder folder;
        vlds_test::ScriptedServer server(c.answers);
        // The folder is passed with the trailing "/" the constructor requires.
        CHardwareCheck check(folder.path().string() + "/", server.url("/support/report"));
        RecordingView view;
        view.send = c.send;
        ASSERT_TRUE(check.Run("Ann Lee", "ann@example.com", view));

        std::vector<int> positions;
        for (const auto& step : view.progress) positions.push_back(step.first);
        // Three steps in every case, and a fourth at 100 only after a report number came back.
        std::vector<int> expected{10, 40, 70};
        if (c.lastPos == 100) expected.push_back(100);
        EXPECT_EQ(positions, expected);
        EXPECT_EQ(view.progress[0].second, "DX information is being generated...");
        EXPECT_EQ(view.progress[2].second, "Upload your hardware information is");
        EXPECT_NE(view.notice.find(c.notice), std::string::npos) << view.notice;
        EXPECT_NE(view.question.find(server.url("/support/report")), std::string::npos);
        // The details begin with the name and contact lines, before any report.
        EXPECT_EQ(view.details.find("Name: Ann Lee\nContact: ann@example.com\n"), 0u);

        // Both reports stay, compressed; the texts are gone.
        const std::string dx = Gunzipped(folder / "dx.txt.gz"), sys = Gunzipped(folder / "sys.txt.gz");
        EXPECT_EQ(dx.rfind("== glxinfo -B\n", 0), 0u);
        EXPECT_NE(sys.find("== lscpu\n"), std::string::npos);
        EXPECT_NE(sys.find("== ip -brief address\n"), std::string::npos);
        EXPECT_FALSE(platform::PathExists(folder / "dx.txt"));
        EXPECT_FALSE(platform::PathExists(folder / "sys.txt"));
        // Each report appears in the details under its compressed file's name, followed by its
        // uncompressed text.
        EXPECT_NE(view.details.find("\n== dx.txt.gz\n" + dx), std::string::npos);
        EXPECT_NE(view.details.find("\n== sys.txt.gz\n" + sys), std::string::npos);

        const std::vector<std::string> requests = server.requests();
        // A declined check sends no request at all.
        ASSERT_EQ(requests.size(), c.requests);
        for (const std::string& request : requests) {
            EXPECT_EQ(request.rfind("POST /support/report HTTP/1.1\r\n", 0), 0u);
            EXPECT_NE(request.find("\r\nContent-Type: multipart/form-data; boundary=ValdorSagaReport"), std::string::npos);
            const std::string body = request.substr(request.find("\r\n\r\n") + 4);
            EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
            EXPECT_EQ(Part(body, "name=\"name\""), "Ann Lee");
            EXPECT_EQ(Part(body, "name=\"contact\""), "ann@example.com");
            // The file parts carry the compressed bytes as they lie in the folder, not the text.
            EXPECT_EQ(Part(body, "name=\"dx\"; filename=\"dx.txt.gz\""), vlds_test::ReadFile(folder / "dx.txt.gz"));
            EXPECT_EQ(Part(body, "name=\"sys\"; filename=\"sys.txt.gz\""), vlds_test::ReadFile(folder / "sys.txt.gz"));
        }
    }
}

TEST(HardwareCheck, NoServerEndsAfterTheReportsAndStopEndsAtOnce) {
    vlds_test::TempFolder folder;
    {
        // An empty upload address ends the check after the reports at 70, with no question and no
        // notice, but the compressed files are still made.
        CHardwareCheck check(folder.path().string() + "/", "");
        RecordingView view;
        ASSERT_TRUE(check.Run("Ann", "ann", view));
        EXPECT_EQ(view.progress.back().first, 70);
        EXPECT_EQ(view.question, "");
        EXPECT_EQ(view.notice, "");
        EXPECT_TRUE(platform::FileExists(folder / "sys.txt.gz"));
    }
    CHardwareCheck check(folder.path().string() + "/", "http://127.0.0.1:9/support/report");
    // Stop before Run still takes effect: Run returns true after a single step and shows no
    // notice.
    check.Stop();
    RecordingView view;
    ASSERT_TRUE(check.Run("Ann", "ann", view));
    EXPECT_EQ(view.progress.size(), 1u);
    EXPECT_EQ(view.notice, "");
}
