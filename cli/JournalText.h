// The command line's words for the journal layer: its vocabulary in the command line's namespace, its refusals and failures as texts.
#pragma once

#include "journal/Journal.h"
#include "journal/JournalFile.h"
#include "journal/JournalWriter.h"
#include "journal/Resume.h"

#include <memory>
#include <optional>
#include <string>

namespace cli {

using journal::AppendCopy;
using journal::CopyRecord;
using journal::FileIdentity;
using journal::FormatDone;
using journal::FormatHeader;
using journal::FormatMounts;
using journal::FormatNote;
using journal::FormatTemporaries;
using journal::FormatUndone;
using journal::Journal;
using journal::JournalEntry;
using journal::JournalHeader;
using journal::JournalWriteError;
using journal::JournalWriter;
using journal::PolicyName;

/// Why a journal cannot be taken up, worded: the text (without the program's prefix), and whether a
/// line of it is damaged (else the file cannot be read, or its directories are no longer the run's);
/// for a damaged one the text names the line, and label the journal.
struct JournalRefusal {
    std::string text;
    bool damaged = false;
    std::string label;
};

/// journal::LoadJournal, its refusal worded.
std::optional<Journal> LoadJournal(const rtl::Path& path, JournalRefusal& refusal);

/// journal::ReopenJournal; nothing on failure, with the text of why.
std::unique_ptr<JournalWriter> ReopenJournal(const rtl::Path& path, const Journal& journal, std::string& why);

/// The text of a journal's failure to be written, naming the file (or the entry refused) and the cause.
std::string JournalWriteText(const JournalWriteError& failure);

/// The line of what a resume or an undo found, its names escaped wherever it goes.
std::string RecoveryLine(const journal::RecoveryNote& note);

} // namespace cli
