// A journal file taken up again by an undo or a resume: read without trusting it, then appended to.
#pragma once

#include "cli/Journal.h"
#include "cli/JournalWriter.h"

#include <memory>
#include <optional>
#include <string>

namespace cli {

/// Why a journal cannot be taken up: the text (without the program's prefix), and whether a line of
/// it is damaged (else the file cannot be read, or its directories are no longer the run's); for a
/// damaged one the text names the line, and label the journal.
struct JournalRefusal {
    std::string text;
    bool damaged = false;
    std::string label;
};

/// Reads the journal at the path, opened without waiting and only as a regular file, every line
/// checked as it comes (none longer than MaxJournalLine is held); a complete header's SOURCE and
/// DESTINATION must still be the very directories the run was made for. Nothing on refusal.
std::optional<Journal> LoadJournal(const rtl::Path& path, JournalRefusal& refusal);

/// Opens the journal read back to append to it, first cutting off a last line a crash left without
/// its end; nothing on failure, with the text of why.
std::unique_ptr<JournalWriter> ReopenJournal(const rtl::Path& path, const Journal& journal, std::string& why);

} // namespace cli
