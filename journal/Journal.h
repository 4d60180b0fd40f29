// The journal of a run: a line-based record of every move, written ahead, from which a run is undone or resumed.
#pragma once

#include "rtl/FileIdentity.h"
#include "rtl/FileServices.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

/// What a run does with an entry whose name is taken in the destination; its journal's header keeps it.
enum class ConflictPolicy {
    Stop,   ///< the window's behaviour: the move fails and the run stops
    Skip,   ///< the entry stays where it is; the run goes on
    Number, ///< the entry takes the first free "name (n).ext"
    Path,   ///< the entry takes its path below SOURCE as its name, numbered if that is taken too
};

/// A field as a journal line holds it: "\" as "\\", every byte below 0x20 and 0x7F as "\xNN"; any
/// other byte as it is, so that a name of any bytes survives and a tab or newline never ends a field.
std::string EscapeField(std::string_view bytes);

/// EscapeField's text of the bytes, appended to out.
void AppendEscaped(std::string& out, std::string_view bytes);

/// The bytes of an escaped field; nothing when the text holds an escape that EscapeField never writes.
std::optional<std::string> UnescapeField(std::string_view text);

/// What identifies a file at the moment it was seen: a moved or copied file is recognised by it.
using FileIdentity = rtl::FileIdentity;

/// A time as a journal writes it: nanoseconds since 1970, in decimal, exact for every FileTime.
void AppendTime(std::string& out, const rtl::FileTime& time);

/// The time of a journal's field; nothing when it is no such decimal number or lies beyond the
/// seconds a FileTime holds.
std::optional<rtl::FileTime> TimeOf(std::string_view text);

/// The first lines of a journal: what the run was.
struct JournalHeader {
    std::string program;                          ///< "zorvant-flatten" and its version
    std::string started;                          ///< the start time, ISO 8601 in UTC
    std::int64_t began = 0;                       ///< the start time again, nanoseconds since 1970 (UTC)
    rtl::Path source;                             ///< the source root as the walk was given it
    rtl::Path destination;                        ///< the destination directory
    ConflictPolicy policy = ConflictPolicy::Stop; ///< the run's --on-conflict
    std::string separator = "_";                  ///< the run's --path-separator
    std::string temporaries; ///< the writing process's rtl::TemporaryTag; empty for none (an older journal's)
};

/// One entry of the run: its intent, and what became of it.
struct JournalEntry {
    std::uint64_t number = 0;     ///< 1 for the first entry of the run, then counting up
    rtl::Path source;             ///< the entry's source path
    FileIdentity identity;        ///< the source as it was before the move
    rtl::Path intendedName;       ///< the name the entry was to take in the destination
    bool done = false;            ///< the move happened
    rtl::Path givenName;          ///< with done: the name it took
    FileIdentity doneIdentity;    ///< with done: the file at that name as the destination reported it
    bool doneMode = false;        ///< with done: its record gives that file's permission bits too
    bool undone = false;          ///< an undo put it back
    bool claimed = false;         ///< its copy was made under its final name itself, claimed first
    rtl::Path claimedName;        ///< with claimed: that name
    FileIdentity claimIdentity;   ///< with claimed: device and inode of the file claimed (nothing else)
    std::size_t intentMounts = 0; ///< the process whose mounts (Journal::mounts) the intent was written under
    std::size_t doneMounts = 0;   ///< with done: the same for the done record
    std::size_t claimMounts = 0;  ///< with claimed: the same for the claim
};

/// A copy that a run or an undo made out of sight, recorded durable before it was given a name.
struct CopyRecord {
    rtl::Path name;         ///< the name it was to take
    FileIdentity identity;  ///< device, inode, size, modification time and birth (0 where not kept)
    std::size_t mounts = 0; ///< the process whose mounts (Journal::mounts) it was recorded under
};

/// The mounts of the run's two directories as one process that wrote to the journal saw them (the
/// run, a resume, an undo), where their filesystem numbers files afresh on each mount: a device and
/// inode that process recorded tell the file only while that mount lasts. Empty where the filesystem
/// keeps its numbers, or the process could not tell its mount.
struct MountSessions {
    std::string source;
    std::string destination;
};

/// A journal as read back: its header and its entries in the order of their intent records.
struct Journal {
    JournalHeader header;
    std::vector<JournalEntry> entries;
    std::vector<CopyRecord> copies;      ///< in the order of their records
    std::vector<std::int64_t> undoBegan; ///< the start of each undo, nanoseconds since 1970 (UTC)
    /// For the run, then each resume and undo in the order they began: the mounts its records were made under.
    std::vector<MountSessions> mounts = std::vector<MountSessions>(1);
    /// The tags of the processes that wrote the journal (its run's, and each resume's and undo's that
    /// recorded one): the only temporaries proven its own.
    std::vector<std::string> temporaryTags;
    bool torn = false;             ///< the last line had no end: an append that a crash cut short (ignored)
    bool headerComplete = true;    ///< false when the text ends inside the header: its run moved nothing
    std::uint64_t wholeLength = 0; ///< the bytes of the whole lines, where an append goes on
};

/// A journal that cannot be read back: the message names the line (1 for the first) and what is wrong.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The longest line a journal may hold, its end included, for its writer and its reader alike: a
/// longer one is damaged. Far above any path a walk meets in practice (the walk goes below PATH_MAX:
/// 270 levels of 250-byte names are 67 KB, every byte escaped four times that), and small enough
/// that a reader holds one line without a second thought.
inline constexpr std::size_t MaxJournalLine = 16u << 20;

/// The bytes EscapeField makes of these.
std::size_t EscapedLength(std::string_view bytes);

/// True when the records of an entry of this source path and this name (its intent, the longest)
/// stay within MaxJournalLine; a run refuses, before it moves, an entry whose records would not.
bool FitsTheJournal(std::string_view source, std::string_view name);

/// The name of a policy as the header writes it.
const char* PolicyName(ConflictPolicy policy);

/// The header's lines, ending in a newline; with a tag, a "temporaries" line after them.
std::string FormatHeader(const JournalHeader& header);

/// The "temporaries" line of a process that goes on writing a journal another began (a resume, an
/// undo), naming the tag its temporaries carry.
std::string FormatTemporaries(std::string_view tag);

/// One line, ending in a newline, for each kind of record.
std::string FormatIntent(const JournalEntry& entry);
std::string FormatDone(const JournalEntry& entry);
std::string FormatUndone(std::uint64_t number);
std::string FormatClaim(const JournalEntry& entry);

/// FormatIntent's line for an entry of these fields, appended to out (a run formats each of its
/// records into one buffer it keeps).
void AppendIntent(std::string& out, std::uint64_t number, std::string_view source, const FileIdentity& identity,
                  std::string_view intendedName);
/// FormatDone's line for an entry of these fields, appended to out.
void AppendDone(std::string& out, std::uint64_t number, std::string_view givenName, const FileIdentity& doneIdentity);
/// The copy record of a copy made out of sight, appended to out.
void AppendCopy(std::string& out, const rtl::MadeCopy& copy);
/// A note that a later run took the journal up again ("resumed" or "undo"), with its start time in
/// ISO 8601 form and in nanoseconds since 1970.
std::string FormatNote(std::string_view what, std::string_view time, std::int64_t nanoseconds);
/// The mount records of the process that writes them (after the header or its note, before any other
/// record of its own): one for each of the directories whose filesystem numbers files afresh, where the
/// system tells its mount (rtl::MountSession); nothing for the others.
std::string FormatMounts(const rtl::Path& source, const rtl::Path& destination);

/// Reads a journal line by line, checking each line as it comes: every record as the formats write
/// it, every source path beneath the header's SOURCE, every name one name component.
class JournalParser {
public:
    /// Takes the next whole line, without its end; raises JournalError naming it when it breaks a rule.
    void Line(std::string_view line);
    /// The journal read so far; torn when the text went on after the last whole line.
    Journal Finish(bool torn);
    /// True once the header's lines have all been read.
    bool HeaderComplete() const;

private:
    [[noreturn]] void Fail(const std::string& what) const;
    void HeaderLine(std::string_view line);
    void Record(std::string_view line);
    JournalEntry& EntryFor(std::string_view field);
    std::string Field(std::string_view text, const char* what) const;
    std::string Name(std::string_view text, const char* what) const;
    FileIdentity Identity(const std::vector<std::string_view>& fields, std::size_t first) const;
    std::uint32_t Mode(std::string_view text) const;

    Journal journal_;
    std::size_t number_ = 0;      // the line being read, 1 for the first
    std::size_t headerLines_ = 0; // lines of the header read
};

/// Reads a journal's whole text with JournalParser; a line longer than MaxJournalLine is damaged (a
/// last line without its end is taken as never written, and a text that ends inside the header, an
/// empty one included, gives a journal whose header is not complete).
Journal ParseJournal(std::string_view text);

} // namespace journal
