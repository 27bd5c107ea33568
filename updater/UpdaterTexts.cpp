/*
 * Turns patch progress and failures into the window's text, in Chinese or English through UiText.
 * CRateMeter keeps timed byte readings over about three seconds, and its Rate feeds RateText,
 * TimeLeftText and SpeedText.
 */
#include "updater/UpdaterTexts.h"

#include <algorithm>

#include "launcher/Product.h"
#include "launcher/VersionFile.h"

namespace {

constexpr auto kRateWindow = std::chrono::seconds(3);

// The pattern with "%1" and "%2" replaced by a and b.
std::string Fill(const char* pattern, const std::string& a, const std::string& b = std::string()) {
    std::string text = pattern;
    // Only the first occurrence of each mark is replaced, and a missing mark leaves the pattern as
    // it is.
    for (const auto& [mark, value] : {std::pair<const char*, const std::string&>{"%1", a}, {"%2", b}}) {
        const std::size_t at = text.find(mark);
        if (at != std::string::npos) text.replace(at, 2, value);
    }
    return text;
}

std::string FormatSeconds(std::uint64_t seconds) {
    const auto n = [](std::uint64_t value) { return std::to_string(value); };
    if (seconds < 60) return Fill(UiText("%1 秒", "%1 s"), n(seconds));
    // For example, 125 seconds gives "2 min 5 s".
    if (seconds < 3600) return Fill(UiText("%1 分 %2 秒", "%1 min %2 s"), n(seconds / 60), n(seconds % 60));
    // For example, 3725 seconds gives "1 h 2 min"; seconds are dropped above an hour.
    return Fill(UiText("%1 小时 %2 分", "%1 h %2 min"), n(seconds / 3600), n(seconds / 60 % 60));
}

}  // namespace

std::string UpdaterCaption() { return Fill(UiText("%1 更新", "%1 update"), ProductTitle()); }

std::string UpdaterTitle(std::uint32_t version) {
    // A version of 0 means no list has been read yet, so the plain caption is shown.
    if (version == 0) return UpdaterCaption();
    return Fill(UiText("正在更新到 %1", "Updating to %1"), FormatVersion(version));
}

std::string StepText(const PatchProgress& progress) {
    const std::uint64_t done = progress.counters.done, total = progress.counters.total;
    switch (progress.step.load()) {
    case PatchStep::start: return UiText("正在准备。。。", "Preparing...");
    case PatchStep::finish: return UiText("正在完成上次中断的更新。。。", "Completing an interrupted update...");
    case PatchStep::list: return UiText("正在获取文件列表。。。", "Fetching the file list...");
    case PatchStep::compare: return UiText("正在检查游戏文件。。。", "Checking the game files...");
    case PatchStep::plan: return UiText("正在准备下载。。。", "Preparing the download...");
    // Only the fetch step shows figures, as bytes fetched of bytes needed.
    case PatchStep::fetch: return Fill(UiText("正在下载 %1 / %2", "Downloading %1 of %2"), FormatBytes(done), FormatBytes(total));
    case PatchStep::apply: return UiText("正在安装更新。。。", "Installing the update...");
    case PatchStep::done: return DoneText(progress.version);
    }
    return {};
}

int StepPercent(const PatchProgress& progress) {
    if (progress.step == PatchStep::done) return 100;
    const std::uint64_t done = progress.counters.done, total = progress.counters.total;
    // Done is capped at total, so the value never exceeds 100, and a total of 0 shows 0; for
    // example, 250 of 1000 gives 25.
    return total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
}

std::string RateText(double bytesPerSecond) {
    // Below one byte per second no rate is shown.
    return bytesPerSecond < 1 ? std::string() : FormatBytes(static_cast<std::uint64_t>(bytesPerSecond)) + "/s";
}

std::string TimeLeftText(double bytesPerSecond, std::uint64_t bytesLeft) {
    // Rounded to the nearest second; for example, 10,000,000 bytes left at 3,000,000 bytes per
    // second gives 3 s.
    return bytesPerSecond < 1 ? std::string()
                              : FormatSeconds(static_cast<std::uint64_t>(bytesLeft / bytesPerSecond + 0.5));
}

std::string SpeedText(double bytesPerSecond, std::uint64_t bytesLeft) {
    // Without a rate, the whole line is empty instead of half-filled.
    if (bytesPerSecond < 1) return {};
    return Fill(UiText("%1，剩余 %2", "%1, %2 left"), RateText(bytesPerSecond), TimeLeftText(bytesPerSecond, bytesLeft));
}

std::string RateLabel() { return UiText("速度", "Speed"); }

std::string TimeLeftLabel() { return UiText("剩余时间", "Time left"); }

std::string FailureText(PatchFailure failure) {
    switch (failure) {
    case PatchFailure::none: return {};
    case PatchFailure::cancelled: return UiText("更新已取消，已下载的部分会保留。", "The update was cancelled; what was fetched is kept.");
    case PatchFailure::list: return UiText("无法获取文件列表。", "The file list cannot be fetched.");
    case PatchFailure::unsafe: return UiText("已拒绝不安全的文件列表或游戏文件夹。", "Refused: the file list or the game folder is not safe.");
    case PatchFailure::space: return UiText("磁盘空间不足。", "Not enough free disk space.");
    case PatchFailure::network: return UiText("下载失败，已下载的部分会保留。", "The download failed; what was fetched is kept.");
    case PatchFailure::content: return UiText("服务器上的文件与列表不符。", "A file on the server does not match the list.");
    case PatchFailure::local: return UiText("无法读写游戏文件。", "The game files cannot be read or written.");
    }
    return {};
}

std::string DoneText(std::uint32_t version) {
    return Fill(UiText("游戏已更新到 %1", "The game is now at version %1"), FormatVersion(version));
}

std::string FetchedText(const FetchCounters& counters) {
    if (counters.present == 0) return Fill(UiText("已下载 %1", "Fetched %1"), FormatBytes(counters.fetched));
    return Fill(UiText("已下载 %1，之前已有 %2", "Fetched %1; %2 were there already"), FormatBytes(counters.fetched),
                FormatBytes(counters.present));
}

std::string CancellingText() { return UiText("正在取消。。。", "Cancelling..."); }

void CRateMeter::Add(std::chrono::steady_clock::time_point when, std::uint64_t bytes) {
    m_readings.emplace_back(when, bytes);
    while (m_readings.size() > 2 && when - m_readings.front().first > kRateWindow) m_readings.pop_front();
}

// Readings hold running byte totals, so the rate is the change over the time they span; for
// example, 1,000,000 at 0 s and 7,000,000 at 2 s give 3,000,000 bytes per second. No time span or
// no growth gives 0.
double CRateMeter::Rate() const {
    if (m_readings.size() < 2) return 0;
    const double seconds = std::chrono::duration<double>(m_readings.back().first - m_readings.front().first).count();
    const double bytes = double(m_readings.back().second) - double(m_readings.front().second);
    return seconds > 0 && bytes > 0 ? bytes / seconds : 0;
}
