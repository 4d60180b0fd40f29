// The lines zorvant-flatten writes on standard error, each under its name.
#include "cli/Report.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/Platform.h"

#include <cstdio>

namespace cli {

// Builds the message texts as strings and leaves the writing to Report, which hands one finished
// line to WriteStderr in a single call; SettleUnfinished returns such lines unwritten.
std::string ReportLine(std::string_view text) {
    std::string line(ProgramName);
    line += ": ";
    line += text;
    line += '\n';
    return line;
}

void Report(std::string_view text) {
    WriteStderr(ReportLine(text));
}

std::string DurationText(std::chrono::steady_clock::duration taken) {
    char text[32];
    // Counting in double keeps the fraction of a second: 250 ms gives "0.25", 4 ms gives "0.00".
    // The buffer's size bounds the write.
    std::snprintf(text, sizeof text, "%.2f", std::chrono::duration<double>(taken).count());
    return Text(Msg::Seconds, {text});
}

std::string RunSummaryText(std::uint64_t entriesMoved, std::uint64_t bytesCopied, std::uint64_t passedOver,
                           std::chrono::steady_clock::duration taken) {
    return Text(Msg::RunSummary, {Counted(entriesMoved, Noun::Entry), ByteAmountText(bytesCopied),
                                  Counted(passedOver, Noun::Directory), DurationText(taken)});
}

} // namespace cli
