// The lines zorvant-flatten writes on standard error, each under its name.
#include "cli/Report.h"

#include "cli/DisplayText.h"
#include "cli/Platform.h"

#include <cstdio>

namespace cli {

std::string ReportLine(std::string_view text)
{
    std::string line(ProgramName);
    line += ": ";
    line += text;
    line += '\n';
    return line;
}

void Report(std::string_view text)
{
    WriteStderr(ReportLine(text));
}

std::string DurationText(std::chrono::steady_clock::duration taken)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(taken).count());
    return text;
}

std::string Counted(std::uint64_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string RunSummaryText(std::uint64_t entriesMoved, std::uint64_t bytesCopied, std::uint64_t passedOver,
                           std::chrono::steady_clock::duration taken)
{
    return "moved " + Counted(entriesMoved, "entry", "entries") + ", copied " + ByteAmountText(bytesCopied) +
           " across filesystems, passed over " + Counted(passedOver, "directory", "directories") + ", in " +
           DurationText(taken);
}

} // namespace cli
