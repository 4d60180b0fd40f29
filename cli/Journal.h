// The journal of a run: a line-based record of every move, written ahead, from which a run is undone or resumed.
#pragma once

#include "rtl/FileServices.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// A field as a journal line holds it: "\" as "\\", every byte below 0x20 and 0x7F as "\xNN"; any
/// other byte as it is, so that a name of any bytes survives and a tab or newline never ends a field.
std::string EscapeField(std::string_view bytes);

/// The bytes of an escaped field; nothing when the text holds an escape that EscapeField never writes.
std::optional<std::string> UnescapeField(std::string_view text);

/// What identifies a file at the moment it was seen: a moved or copied file is recognised by it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtime = 0; ///< last modification, nanoseconds since 1970 (UTC)
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The first lines of a journal: what the run was.
struct JournalHeader {
    std::string program;      ///< "zorvant-flatten" and its version
    std::string started;      ///< the start time, ISO 8601 in UTC
    rtl::Path source;         ///< the source root as the walk was given it
    rtl::Path destination;    ///< the destination directory
};

/// One entry of the run: its intent, and what became of it.
struct JournalEntry {
    std::uint64_t number = 0;    ///< 1 for the first entry of the run, then counting up
    rtl::Path source;            ///< the entry's source path
    FileIdentity identity;       ///< the source as it was before the move
    rtl::Path intendedName;      ///< the name the entry was to take in the destination
    bool done = false;           ///< the move happened
    rtl::Path givenName;         ///< with done: the name it took
    std::uint64_t doneDevice = 0; ///< with done: the destination file's device and inode
    std::uint64_t doneInode = 0;
    bool undone = false;         ///< an undo put it back
};

/// A journal as read back: its header and its entries in the order of their intent records.
struct Journal {
    JournalHeader header;
    std::vector<JournalEntry> entries;
    bool torn = false;           ///< the last line had no end: an append that a crash cut short (ignored)
    bool headerComplete = true;  ///< false when the text ends inside the header: its run moved nothing
};

/// A journal that cannot be read back: the message names the line (1 for the first) and what is wrong.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The header's lines, ending in a newline.
std::string FormatHeader(const JournalHeader& header);

/// One line, ending in a newline, for each kind of record.
std::string FormatIntent(const JournalEntry& entry);
std::string FormatDone(const JournalEntry& entry);
std::string FormatUndone(std::uint64_t number);
/// A note that a later run took the journal up again ("resumed" or "undo"), with its start time.
std::string FormatNote(std::string_view what, std::string_view time);

/// Reads a journal's text; raises JournalError naming the first line that is not as FormatHeader and the
/// record formats write it (a last line without its end is taken as never written, and a text that
/// ends inside the header, an empty one included, gives a journal whose header is not complete).
Journal ParseJournal(std::string_view text);

} // namespace cli
