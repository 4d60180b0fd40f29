// Where the journals of a front end's runs are kept: the user's state directory, one new file a run.
#pragma once

#include "journal/Journal.h"
#include "journal/JournalWriter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace journal {

/// The journals' directory by the POSIX rule, from the values of XDG_STATE_HOME and HOME (null for
/// one that is not set): "zorvant" in XDG_STATE_HOME where that is an absolute path, else
/// ".local/state/zorvant" in HOME where that is one; nothing when neither is.
std::optional<rtl::Path> StateJournalDirectory(const char* stateHome, const char* home);

/// The directory this user's journals of window runs are kept in: on POSIX StateJournalDirectory of
/// the environment (HOME, when unset, the user's home directory of the user database); on Windows
/// "zorvant" in %LOCALAPPDATA%. Nothing when the environment names none.
std::optional<rtl::Path> JournalDirectory();

/// True when the directory is root or lies beneath it (a root ends in its separator): a walk of root
/// would move a journal kept there.
bool WithinDirectory(const rtl::Path& directory, const rtl::Path& root);

/// The name a run's journal takes before its attempt number: the local time to the second and the
/// process's id ("20261219-032511-4321"), so that the names of one user's runs sort by their times.
std::string RunJournalStem();

/// Creates a new journal in the directory under the stem ("STEM.journal", else "STEM-2.journal" and on
/// where a file of the name stands: an existing file is never opened) and writes the header durably.
/// Nothing on failure, with the system error; path is the journal's.
std::unique_ptr<JournalWriter> CreateRunJournal(const rtl::Path& directory, const std::string& stem,
                                                const JournalHeader& header, rtl::Path& path, int& error);

/// A journal found in the journals' directory, and its header where it can be read.
struct ListedJournal {
    rtl::Path path;
    std::optional<JournalHeader> header;
};

/// The journals (regular files named "*.journal") in the directory, oldest first: by the start their
/// headers record, those without a readable header by name, before the others. A directory that does
/// not stand holds none; error is the system's error of one that cannot be listed (else 0).
std::vector<ListedJournal> ListJournals(const rtl::Path& directory, int& error);

} // namespace journal
