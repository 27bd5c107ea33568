/*
 * Runs the hardware check. Each report runs a list of commands whose output goes into one file,
 * then gzips that file, keeping the compressed bytes for the upload and the plain text for the
 * confirmation details. Run drives the steps in order, reports progress through HardwareCheckView,
 * asks before anything is sent, and then posts a multipart form whose answer must be a report
 * number. A shared stop flag, set by Stop from another thread, ends the running command, cuts the
 * upload short and makes Run return early between steps.
 */
#include "support/HardwareCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "launcher/Product.h"
#include "patch/PatchFiles.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace {

// A full disk cuts the report short: it keeps what fitted.
void WriteText(int fd, const std::string& text) { platform::WriteAll(fd, text.data(), text.size()); }

std::string Joined(const CommandLine& command) {
    std::string text;
    // Parts are joined with single spaces for the heading line, without quoting.
    for (const std::string& part : command) text += (text.empty() ? "" : " ") + part;
    return text;
}

// 24 random hexadecimal digits.
std::string RandomHex() {
    std::random_device random;
    std::string text;
    // random() % 16 picks one of the sixteen characters of the literal.
    for (int i = 0; i < 24; ++i) text += "0123456789abcdef"[random() % 16];
    return text;
}

// The text with its marker (one in each language's text) replaced by value.
std::string Replace(std::string text, std::string_view marker, const std::string& value) {
    const std::size_t at = text.find(marker);
    // Only the first occurrence is replaced; text without the marker comes back unchanged.
    if (at != std::string::npos) text.replace(at, marker.size(), value);
    return text;
}

}  // namespace

const std::vector<CommandLine>& GraphicsReportCommands() {
    static const std::vector<CommandLine> commands{{"glxinfo", "-B"}, {"xdpyinfo"}};
    return commands;
}

const std::vector<CommandLine>& SystemReportCommands() {
    static const std::vector<CommandLine> commands{
        {"lscpu"},
        {"free", "-h"},
        {"lsblk", "-o", "NAME,SIZE,TYPE,FSTYPE,MOUNTPOINT"},
        {"cat", "/etc/os-release"},
        {"uname", "-srvmo"},
        {"ip", "-brief", "address"},
    };
    return commands;
}

bool WriteReport(const std::string& path, const std::vector<CommandLine>& commands,
                 std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
    // The old file is removed first because O_EXCL makes open fail on an existing path. O_NOFOLLOW
    // also refuses a symbolic link as the last component.
    platform::DeleteFile(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool started = false;
    for (const CommandLine& command : commands) {
        if (stop || std::chrono::steady_clock::now() >= deadline) break;  // nothing more is started
        WriteText(fd, "== " + Joined(command) + "\n");
        platform::ProcessHandle process = platform::StartProcess(command, std::string(), fd);
        if (!process) {
            WriteText(fd, "(cannot be started)\n\n");
            continue;
        }
        started = true;
        // Polls every kReportPollMs. The deadline covers the whole report, so a slow first command
        // leaves less time for the rest.
        while (!process.HasEnded()) {
            if (stop || std::chrono::steady_clock::now() >= deadline) {
                process.Kill();
                WriteText(fd, "\n(cut: it did not end in time)\n");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kReportPollMs));
        }
        WriteText(fd, "\n");
    }
    ::close(fd);
    // True when at least one command started, even if every one was cut. A report where none
    // started is left out of the upload.
    return started;
}

bool GzipFile(const std::string& source, bool keep) {
    // Compresses at level 6 into source + ".gz". The source is deleted only after compression has
    // succeeded.
    if (!GzipFile(source, source + ".gz", 6)) return false;
    if (!keep) platform::DeleteFile(source);
    return true;
}

ReportForm BuildReportForm(const std::string& name, const std::string& contact, const std::vector<ReportFile>& files) {
    std::string boundary;
    const auto holds = [&](const std::string& text) { return text.find(boundary) != std::string::npos; };
    // A new random boundary is drawn until no field value, file name or file content contains it,
    // so no part can end the form early.
    bool clash = true;
    while (clash) {
        boundary = "ValdorSagaReport" + RandomHex();
        clash = holds(name) || holds(contact);
        for (const ReportFile& file : files) clash = clash || holds(file.bytes) || holds(file.fileName);
    }
    std::string body;
    const auto field = [&](const std::string& disposition, const std::string& type, const std::string& value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n";
        if (!type.empty()) body += "Content-Type: " + type + "\r\n";
        body += "\r\n" + value + "\r\n";
    };
    field("name=\"name\"", "text/plain; charset=utf-8", name);
    field("name=\"contact\"", "text/plain; charset=utf-8", contact);
    for (const ReportFile& file : files) {
        // The content type follows the file name: a name ending in .gz is sent as
        // application/gzip, anything else as UTF-8 text.
        const bool compressed = file.fileName.ends_with(".gz");
        field("name=\"" + file.field + "\"; filename=\"" + file.fileName + "\"",
              compressed ? "application/gzip" : "text/plain; charset=utf-8", file.bytes);
    }
    // The closing delimiter is the boundary followed by two dashes.
    body += "--" + boundary + "--\r\n";
    return {"multipart/form-data; boundary=" + boundary, std::move(body)};
}

bool ParseReportNumber(std::string_view answer, std::uint32_t& number) {
    std::uint64_t value = 0;
    // Surrounding whitespace is trimmed first. The 999,999,999 limit keeps the value inside 32
    // bits before the cast.
    if (!platform::ParseDecimal(platform::TrimCSpace(answer), value, 999'999'999)) return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

CHardwareCheck::CHardwareCheck(std::string folder, std::string uploadUrl)
    : m_folder(std::move(folder)), m_uploadUrl(std::move(uploadUrl)) {}

void CHardwareCheck::Stop() {
    m_stop = true;
    // The client is stopped as well, so an upload in progress ends instead of waiting on the
    // server.
    m_client.Stop();
}

void CHardwareCheck::MakeReport(const std::string& path, const std::vector<CommandLine>& commands,
                                std::vector<ReportFile>& files, std::string& details, const char* field) {
    // Each report gets its own kReportTimeLimitMs, counted from now.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReportTimeLimitMs);
    if (!WriteReport(path, commands, deadline, m_stop)) return;
    std::string text;
    // The plain text is read before GzipFile deletes the file.
    platform::ReadFileBytes(path, text);
    // The name is whatever follows the last slash. Without a slash, rfind gives npos, npos + 1
    // wraps to 0, and the whole path is kept.
    const std::string name = path.substr(path.rfind('/') + 1);
    // A report whose compression failed stays as text, and goes as text.
    ReportFile file{field, name, {}};
    if (GzipFile(path, false)) file.fileName += ".gz";
    // When the bytes cannot be read, the report is left out of both the upload and the details.
    if (!platform::ReadFileBytes(m_folder + file.fileName, file.bytes)) return;
    details += "\n== " + file.fileName + "\n" + text;
    files.push_back(std::move(file));
}

bool CHardwareCheck::Run(const std::string& name, const std::string& contact, HardwareCheckView& view) {
    static std::atomic<bool> running{false};
    // The static flag lets only one Run go at a time across all instances, and a second call
    // returns false at once. Done clears the flag on every return.
    if (running.exchange(true)) return false;
    struct Done {
        ~Done() { running = false; }
    } done;

    std::vector<ReportFile> files;
    std::string details;
    view.ShowProgress(10, UiText("正在生成DX信息。。。", "DX information is being generated..."));
    MakeReport(DxPath(), GraphicsReportCommands(), files, details, "dx");
    // A stop between steps returns true without any further view calls.
    if (m_stop) return true;
    view.ShowProgress(40, UiText("正在生成系统信息。。。", "System information is being generated..."));
    MakeReport(SysPath(), SystemReportCommands(), files, details, "sys");
    if (m_stop) return true;
    view.ShowProgress(70, UiText("正在上传您的硬件信息", "Upload your hardware information is"));
    // With no upload address the check ends after the reports, with the bar left at 70.
    if (m_uploadUrl.empty()) return true;

    const std::string question = Replace(
        UiText("以下信息将发送到 %s：您的姓名、联系方式和两份报告（见详细信息）。是否发送？",
               "The following goes to %s: your name, your contact and the two reports (see the details). Send it?"),
        "%s", m_uploadUrl);
    // Name and contact go ahead of the report texts, so the confirmation shows everything that
    // would be sent.
    details = std::string(UiText("姓名", "Name")) + ": " + name + "\n" + UiText("联系方式", "Contact") + ": " +
              contact + "\n" + details;
    if (!view.ConfirmUpload(question, details)) {
        // A refusal caused by a stop shows no notice.
        if (!m_stop)
            view.ShowNotice(UiText("没有发送任何信息，报告文件保留在游戏文件夹中。",
                                   "Nothing was sent; the report files stay in the game folder."));
        return true;
    }
    std::uint32_t number = 0;
    const bool received = Upload(name, contact, files, number);
    if (m_stop) return true;
    if (received) {
        view.ShowProgress(100, UiText("上传完成", "Upload complete"));
        // The number from the server takes the place of %u in the thank-you text.
        view.ShowNotice(Replace(UiText("谢谢！报告 %u 已收到。您可以致电000-12345678并告知此编号。",
                                       "Thank you: report %u received. You can call 000-12345678 and give this number."),
                                "%u", std::to_string(number)));
    } else {
        view.ShowNotice(UiText("上传失败，报告文件保留在游戏文件夹中，请稍后再试。",
                               "The upload failed; the report files stay in the game folder for another try."));
    }
    return true;
}

bool CHardwareCheck::Upload(const std::string& name, const std::string& contact, const std::vector<ReportFile>& files,
                            std::uint32_t& number) {
    const ReportForm form = BuildReportForm(name, contact, files);
    const PostBody body{form.contentType, form.body, {}};
    char answer[64];
    // size starts as the buffer's 64-byte capacity and is then used as the length of the answer.
    std::uint32_t size = sizeof answer;
    if (m_client.PostToMemory(m_uploadUrl, body, answer, size) != kDownloadDone) return false;
    // An answer that is not a bare decimal within the limit counts as a failed upload, even when
    // the post itself completed.
    return ParseReportNumber(std::string_view(answer, size), number);
}
