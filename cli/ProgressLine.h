// The progress line a terminal user sees while zorvant-flatten runs: entries moved, bytes copied, the name.
#pragma once

#include "cli/DisplayText.h"
#include "walk/Walk.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

/// The line for a count of entries moved, bytes copied and the current name, within the columns (0: no
/// limit); entryBytes, when not 0, the bytes copied so far of the current entry, shown after its name;
/// entriesSeen, when more than the entries moved and the current one, how many the walk has listed.
std::string ProgressText(std::uint64_t entriesMoved, std::uint64_t bytesCopied, const rtl::Path& currentName,
                         int columns, std::uint64_t entryBytes = 0, std::uint64_t entriesSeen = 0);

/// True when the terminal says it takes no sequences beyond plain text (TERM is "dumb").
bool TerminalIsDumb();

/// Observes a walk and redraws one line on standard error at most about ten times a second; it names
/// each directory the walk passes over on a line of its own, and asks the walk to stop once an
/// interrupt has been caught.
class ProgressLine final : public walk::WalkObserver {
public:
    /// draw is false when standard error is not a terminal that takes its sequences: then no line is
    /// drawn; quiet leaves out what is no error (the kinds of metadata dropped). source is the walk's
    /// top directory, which is never passed over as one of its directories (SourceUnsearchable).
    explicit ProgressLine(bool draw, bool quiet = false, const rtl::Path& source = {});

    void Relocating(const rtl::Path& source) override;
    void Progress(std::uint64_t bytesCopied) override;
    bool StopRequested() override;
    void Listed(std::uint64_t entries) override;
    void PassedOver(const rtl::Path& directory, int systemError) override;
    /// Says once per run, on a line of its own, which kinds of metadata the destination could not hold.
    void MetadataDropped(unsigned kinds) override;

    /// Removes the line from the terminal, if one was drawn.
    void Clear();
    /// True when the line is drawn on the terminal during the run.
    bool Drawing() const { return draw_; }

    /// How many directories the walk passed over as unsearchable.
    std::uint64_t DirectoriesPassedOver() const { return passedOver_; }
    /// The bytes copied so far to move files to another filesystem.
    std::uint64_t BytesCopied() const { return bytes_; }
    /// Why the walk's top directory could not be searched; 0 when it could.
    int SourceUnsearchable() const { return sourceCause_; }
    /// The entry the walk last handed on to be moved.
    const rtl::Path& CurrentEntry() const { return current_; }

private:
    bool draw_;
    bool quiet_;
    bool drawn_ = false;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t passedOver_ = 0;
    rtl::Path source_;
    int sourceCause_ = 0;
    rtl::Path current_;
    unsigned droppedShown_ = 0;
    std::uint64_t entriesAtCheck_ = 0;
    std::uint64_t bytesAtCheck_ = 0;
    std::uint64_t bytesAtEntry_ = 0; // bytes_ when the current entry was handed on
    std::uint64_t listed_ = 0;       // entries the walk has listed, ahead of its moves where it reads ahead
    std::chrono::steady_clock::time_point lastDraw_{};

    // Draws the line now, unless it was drawn less than a redraw's interval ago.
    void Draw(bool whenDue);
};

} // namespace cli
