// What the patch program tells the player, in the player's language (Chinese first, then
// English, picked by the language flag): the line of each step, the line of the speed and the
// time left, and the sentence of each failure. Its window and its headless output show the
// same texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "updater/Patcher.h"

// "ValdorSaga update": the patch program's window caption.
std::string UpdaterCaption();
// "Updating to 1.0.1", or without a version yet the caption.
std::string UpdaterTitle(std::uint32_t version);
// The status line of the step under way, with its figures.
std::string StepText(const PatchProgress& progress);
// The share of the step under way that is done, 0 to 100.
int StepPercent(const PatchProgress& progress);
// "12.3 MB/s" and "4 s" (the time the bytes left take at that speed), each empty while no
// speed can be told; "12.3 MB/s, 4 s left" together. The window's labels of the two.
std::string RateText(double bytesPerSecond);
std::string TimeLeftText(double bytesPerSecond, std::uint64_t bytesLeft);
std::string SpeedText(double bytesPerSecond, std::uint64_t bytesLeft);
std::string RateLabel();
std::string TimeLeftLabel();
// The sentence of a failure; the detail follows it on the status line.
std::string FailureText(PatchFailure failure);
// "The game is now at version 1.0.1".
std::string DoneText(std::uint32_t version);
// "Fetched 1.2 MB; 0.4 MB were there already": what a patch fetched, and what an earlier run
// had fetched when there was any.
std::string FetchedText(const FetchCounters& counters);
// "Cancelling..." while the threads of a cancelled patch end.
std::string CancellingText();

// The speed of a download over the last few seconds, from readings of its byte count.
class CRateMeter {
public:
    void Add(std::chrono::steady_clock::time_point when, std::uint64_t bytes);
    // Bytes per second over the readings kept; 0 with fewer than two.
    double Rate() const;

private:
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> m_readings;
};
