// What every mode of zorvant-flatten shares in what it tells the user: its name on each line, its exit statuses.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

/// The program's name, which begins every line it writes on standard error.
inline constexpr std::string_view ProgramName = "zorvant-flatten";

/// The exit statuses, the same for every mode (128+N for signal N comes on top).
enum ExitStatus : int {
    ExitDone = 0,       ///< every entry moved
    ExitError = 1,      ///< an error stopped the run (or its output could not be written)
    ExitUsage = 2,      ///< nothing was done: the call or an argument was wrong
    ExitIncomplete = 3, ///< the run went to its end, but something stayed where it was
};

/// The text as one line of standard error: the program's name before it, a line end after it.
std::string ReportLine(std::string_view text);

/// Writes the text to standard error as one line of ReportLine.
void Report(std::string_view text);

/// A time taken as a person reads it: seconds to two decimals ("0.25 s"), in the current language.
std::string DurationText(std::chrono::steady_clock::duration taken);

/// The one line that ends a run: entries moved, bytes copied across filesystems, directories passed
/// over, time taken.
std::string RunSummaryText(std::uint64_t entriesMoved, std::uint64_t bytesCopied, std::uint64_t passedOver,
                           std::chrono::steady_clock::duration taken);

} // namespace cli
