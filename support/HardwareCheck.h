// The hardware check: two reports about the machine written by Linux commands into the game
// folder, compressed, and sent with the player's name and contact to the support server.
//
//   dx.txt   the graphics report: renderer, driver and OpenGL version (glxinfo -B), display
//            (xdpyinfo)
//   sys.txt  the system report: processor (lscpu), memory (free), disks (lsblk), operating
//            system (/etc/os-release), kernel (uname), network (ip)
// Each report runs its commands one after another (argument vectors, no shell), their output
// and errors after a line naming each; the commands of one report get one minute together,
// polled every 100 ms, and one still running then is ended and marked as cut. A report that
// was written is compressed to "<name>.gz" and the text removed.
//
// The upload is one POST of multipart/form-data to the support server's "/support/report":
// fields "name" and "contact" (UTF-8 text) and files "dx" and "sys" (the compressed reports, or
// the text of one whose compression failed). The server answers with the report's number in
// decimal. Before anything is sent the player sees all of it and may decline; the files stay
// in the game folder whatever happens.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "HttpDownload/HttpDownload.h"

// What the check shows, step by step. Called on the check's thread, in order.
class HardwareCheckView {
public:
    virtual ~HardwareCheckView() = default;
    // The bar goes to pos with the caption.
    virtual void ShowProgress(int pos, const std::string& caption) = 0;
    // Asks whether to send; details is everything that would go out. False: nothing is sent.
    virtual bool ConfirmUpload(const std::string& question, const std::string& details) = 0;
    // The outcome of the upload, in place of the dialog's notice.
    virtual void ShowNotice(const std::string& text) = 0;
};

using CommandLine = std::vector<std::string>;
const std::vector<CommandLine>& GraphicsReportCommands();
const std::vector<CommandLine>& SystemReportCommands();

// Milliseconds the commands of one report get together, and how often they are looked at.
inline constexpr int kReportTimeLimitMs = 60000;
inline constexpr int kReportPollMs = 100;

// Writes a new report file at path (an older file of that name, or a link, is removed first;
// nothing is written through a link): for each command a line "== command arguments", then
// what it prints. A command that cannot be started is marked so; one still running at the
// deadline, or when stop is set, is ended and marked as cut. False when the file cannot be
// made or no command could be started.
bool WriteReport(const std::string& path, const std::vector<CommandLine>& commands,
                 std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop);

// Compresses source into source + ".gz" (gzip, level 6); the source is removed unless keep.
// False, with the source left as it was, when it cannot be read or the output written.
bool GzipFile(const std::string& source, bool keep);

// The body of the upload and its content type; the boundary is chosen so that no part holds it.
struct ReportForm {
    std::string contentType;
    std::string body;
};
struct ReportFile {
    std::string field;     // "dx" or "sys"
    std::string fileName;  // as the server files it
    std::string bytes;
};
ReportForm BuildReportForm(const std::string& name, const std::string& contact, const std::vector<ReportFile>& files);

// The report number of the server's answer: decimal digits, with white space around them.
// False for anything else.
bool ParseReportNumber(std::string_view answer, std::uint32_t& number);

class CHardwareCheck {
public:
    // folder: where the reports go, ending in "/"; uploadUrl: the support server's address of
    // the upload, empty when there is none (the check then ends after the reports).
    CHardwareCheck(std::string folder, std::string uploadUrl);
    CHardwareCheck(const CHardwareCheck&) = delete;
    CHardwareCheck& operator=(const CHardwareCheck&) = delete;

    // The whole check, on the calling thread. Only one check runs in the process at a time:
    // false, with nothing done, while another one is under way.
    bool Run(const std::string& name, const std::string& contact, HardwareCheckView& view);
    // Ends a running check soon (from any thread): the running command is ended, the upload
    // stopped, and nothing more is shown.
    void Stop();
    bool Stopping() const { return m_stop; }

    std::string DxPath() const { return m_folder + "dx.txt"; }
    std::string SysPath() const { return m_folder + "sys.txt"; }

    // The upload's client, for its settings (proxies, time-outs).
    CHttpDownload m_client;

private:
    // Writes and compresses one report; adds what is to be sent and shown.
    void MakeReport(const std::string& path, const std::vector<CommandLine>& commands, std::vector<ReportFile>& files,
                    std::string& details, const char* field);
    bool Upload(const std::string& name, const std::string& contact, const std::vector<ReportFile>& files,
                std::uint32_t& number);

    std::string m_folder;
    std::string m_uploadUrl;
    std::atomic<bool> m_stop{false};
};
