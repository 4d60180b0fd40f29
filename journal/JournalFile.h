// A journal file taken up again by an undo or a resume: read without trusting it, then appended to.
#pragma once

#include "journal/Journal.h"
#include "journal/JournalWriter.h"

#include <memory>
#include <optional>
#include <string>

namespace journal {

/// Why a journal cannot be taken up, for a front end to word.
struct JournalRefusal {
    enum class Reason {
        Unreadable,          ///< the file cannot be opened or read: cause is the system's error
        NotRegular,          ///< it is no regular file (a FIFO, a device, a directory, a link)
        Damaged,             ///< a line breaks the format: damage names the line and what is wrong
        DirectoryMissing,    ///< a directory its header names (role, directory) is gone
        NotADirectory,       ///< that directory is something else now
        DirectoryUnreadable, ///< that directory cannot be looked at: cause is the system's error
        LeadsElsewhere,      ///< that directory is reached through a link now, to resolved
    };
    /// Which directory of the header a refusal of it is about.
    enum class Role { Source, Destination };

    Reason reason = Reason::Unreadable;
    int cause = 0;
    std::string damage;
    Role role = Role::Source;
    rtl::Path directory;
    rtl::Path resolved;
};

/// Reads the journal at the path, opened without waiting and only as a regular file, every line
/// checked as it comes (none longer than MaxJournalLine is held); a complete header's SOURCE and
/// DESTINATION must still be the very directories the run was made for. Nothing on refusal.
std::optional<Journal> LoadJournal(const rtl::Path& path, JournalRefusal& refusal);

/// The header of the journal at the path, read as LoadJournal reads it but no further than the header
/// and its directories not looked at; nothing when it cannot be read or is not complete.
std::optional<JournalHeader> ReadJournalHeader(const rtl::Path& path);

/// Why a journal read back could not be opened to append to it.
struct JournalReopenFailure {
    bool opened = false; ///< it opened, but a torn last line could not be cut off
    int cause = 0;       ///< the system's error
};

/// Opens the journal read back to append to it, first cutting off a last line a crash left without
/// its end; nothing on failure, with why.
std::unique_ptr<JournalWriter> ReopenJournal(const rtl::Path& path, const Journal& journal,
                                             JournalReopenFailure& failure);

} // namespace journal
