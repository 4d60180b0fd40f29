// The progress line of zorvant-flatten: drawn in place on a terminal, cheap enough for 100,000 renames.
#include "cli/ProgressLine.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/Platform.h"
#include "cli/Report.h"

#include <cstdlib>
#include <string_view>

#include <utility>

namespace cli {

namespace {

// Clock reads are cheap but not free next to a rename of a few microseconds: look at the clock once
// every so many entries, and at every entry that copied bytes (those are slow anyway).
constexpr std::uint64_t EntriesPerClockCheck = 32;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

// "\r" returns to the start of the line and "ESC [ K" erases to its end, so a shorter line leaves no
// remains of a longer one.
constexpr std::string_view EraseLine = "\r\x1b[K";

} // namespace

std::string ProgressText(std::uint64_t entriesMoved, std::uint64_t bytesCopied, const rtl::Path& currentName,
                         int columns, std::uint64_t entryBytes, std::uint64_t entriesSeen) {
    // How far the walk is, where it lists ahead of its moves and so knows more than the entry in hand.
    std::string text = entriesSeen > entriesMoved + 1
                           ? Text(Msg::ProgressMovedOfSeen,
                                  {std::to_string(entriesMoved), Counted(entriesSeen, Noun::Entry)})
                           : Text(Msg::ProgressMoved, {Counted(entriesMoved, Noun::Entry)});
    if (bytesCopied != 0) text += Text(Msg::ProgressCopied, {ByteAmountText(bytesCopied)});
    text += ": ";
    // What of a large file is copied already, after its name: a long copy shows that it goes on.
    const std::string within = entryBytes != 0 ? " (" + ByteAmountText(entryBytes) + ")" : std::string();
    const std::string name = DisplayText(currentName);
    if (columns <= 0) return text + name + within;
    // The line must never wrap: a wrapped line cannot be taken back with "\r". The last column stays
    // empty, since some terminals wrap as soon as it is written.
    const int room = columns - 1 - DisplayColumns(text) - DisplayColumns(within);
    return room > 0 ? text + FitColumns(name, room) + within : FitColumns(text, columns - 1);
}

bool TerminalIsDumb() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term) == "dumb";
}

ProgressLine::ProgressLine(bool draw, bool quiet, const rtl::Path& source)
    : draw_(draw), quiet_(quiet), source_(rtl::ExcludeTrailingPathDelimiter(source)) {}

void ProgressLine::Progress(std::uint64_t bytesCopied) {
    bytes_ = bytesCopied;
    // Told between the calls of a copy, which are slow next to a look at the clock: a large file's
    // copy redraws the line while it goes on.
    if (draw_ && drawn_) Draw(true);
}

void ProgressLine::Listed(std::uint64_t entries) {
    listed_ = entries;
}

bool ProgressLine::StopRequested() {
    // Output that can no longer be written ends the run as an interrupt does, between two entries.
    return InterruptRequested() || StdoutError() != 0;
}

void ProgressLine::Relocating(const rtl::Path& source) {
    // Kept for the message of an error that stops the run at this entry (its buffer reused).
    current_.assign(source);
    ++entries_;
    bytesAtEntry_ = bytes_;
    if (!draw_) return;
    const std::uint64_t bytes = bytes_;
    if (drawn_ && entries_ - entriesAtCheck_ < EntriesPerClockCheck && bytes == bytesAtCheck_) return;
    entriesAtCheck_ = entries_;
    bytesAtCheck_ = bytes;
    Draw(drawn_);
}

void ProgressLine::Draw(bool whenDue) {
    const auto now = std::chrono::steady_clock::now();
    if (whenDue && now - lastDraw_ < RedrawInterval) return;
    lastDraw_ = now;
    drawn_ = true;
    std::string line(EraseLine);
    // The entries moved before the current one; the name after the platform's own separator (a
    // Shift-JIS trail byte 0x5C is no separator).
    line += ProgressText(entries_ - 1, bytes_, rtl::ExtractEntryName(current_), TerminalColumns(),
                         bytes_ - bytesAtEntry_, listed_);
    WriteStderr(line);
}

void ProgressLine::PassedOver(const rtl::Path& directory, int systemError) {
    // The top directory unsearchable is no directory passed over in a run: the run could not begin.
    if (!source_.empty() && directory == source_) {
        sourceCause_ = systemError;
        return;
    }
    ++passedOver_;
    Clear();
    // The name escaped, as in every message, to a file or a pipe too.
    Report(Text(Msg::PassedOver, {DisplayText(directory), SystemErrorText(systemError)}));
}

void ProgressLine::MetadataDropped(unsigned kinds) {
    unsigned fresh = kinds & ~droppedShown_;
    if (fresh == 0 || quiet_) return;
    droppedShown_ |= fresh;
    Clear();
    // An owner that could not be kept is the user's right, not the destination's lack, unless the
    // user may give files to anyone.
    if ((fresh & rtl::mdOwner) != 0 && !MayGiveAnyOwner()) {
        Report(Text(Msg::OwnerNotPermitted));
        fresh &= ~rtl::mdOwner;
        if (fresh == 0) return;
    }
    static constexpr std::pair<unsigned, Msg> names[] = {{rtl::mdOwner, Msg::MetadataOwner},
                                                         {rtl::mdMode, Msg::MetadataMode},
                                                         {rtl::mdTimes, Msg::MetadataTimes},
                                                         {rtl::mdExtendedAttributes, Msg::MetadataExtendedAttributes},
                                                         {rtl::mdAccessControl, Msg::MetadataAccessControl}};
    std::string list;
    for (const auto& [kind, name] : names) {
        if ((fresh & kind) == 0) continue;
        list += list.empty() ? "" : Text(Msg::ListSeparator);
        list += Text(name);
    }
    Report(Text(Msg::MetadataDropped, {list}));
}

void ProgressLine::Clear() {
    if (drawn_) WriteStderr(EraseLine);
    drawn_ = false;
}

} // namespace cli
