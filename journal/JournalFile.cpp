// Reading a journal file line by line under a bound, checking the directories its header names, reopening it.
#include "journal/JournalFile.h"

#include "rtl/AppendFile.h"
#include "rtl/FileContent.h"
#include "rtl/FileIdentity.h"

#include <vector>

namespace journal {

namespace {

// Why the recorded directory is not the one the run walked, in refusal; false when it is.
bool NotTheRunsDirectory(JournalRefusal::Role role, const rtl::Path& recorded, JournalRefusal& refusal) {
    refusal.role = role;
    refusal.directory = recorded;
    int cause = 0;
    switch (rtl::InspectPath(recorded, cause)) {
    case rtl::PathKind::Missing: refusal.reason = JournalRefusal::Reason::DirectoryMissing; return true;
    case rtl::PathKind::NotDirectory: refusal.reason = JournalRefusal::Reason::NotADirectory; return true;
    case rtl::PathKind::Unreadable:
        refusal.reason = JournalRefusal::Reason::DirectoryUnreadable;
        refusal.cause = cause;
        return true;
    case rtl::PathKind::Directory: break;
    }
    // The run recorded each with its links resolved: a link put in its place since leads elsewhere.
    const rtl::Path resolved = rtl::ResolveLinks(recorded);
    if (resolved != recorded) {
        refusal.reason = JournalRefusal::Reason::LeadsElsewhere;
        refusal.resolved = resolved;
        return true;
    }
    return false;
}

// The refusal of a file that cannot be opened or read.
JournalRefusal Unreadable(int error) {
    JournalRefusal refusal;
    refusal.reason = error == rtl::ReadingFile::NotRegular ? JournalRefusal::Reason::NotRegular
                                                           : JournalRefusal::Reason::Unreadable;
    refusal.cause = error == rtl::ReadingFile::NotRegular ? 0 : error;
    return refusal;
}

} // namespace

namespace {

// Hands each whole line of the file to the parser, without its end, until more says no more is
// wanted; never more than one line's bound held (a longer line is damage, whatever follows). 0, or
// the system's error of a read; torn tells whether text went on after the last whole line. Raises
// JournalError for a line the parser refuses.
template <typename More>
int ReadLines(rtl::ReadingFile& file, JournalParser& parser, More more, bool& torn) {
    std::string held; // the start of a line whose end has not been read yet
    std::vector<char> buffer(65536);
    int error = 0;
    while (more()) {
        const long long n = file.Read(buffer.data(), buffer.size(), error);
        if (n < 0) return error;
        if (n == 0) break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t end; more() && (end = chunk.find('\n')) != std::string_view::npos;) {
            if (held.empty()) {
                parser.Line(chunk.substr(0, end));
            } else {
                held.append(chunk.substr(0, end));
                parser.Line(held);
                held.clear();
            }
            chunk.remove_prefix(end + 1);
        }
        held.append(chunk);
        if (held.size() >= MaxJournalLine && more()) parser.Line(held);
    }
    torn = !held.empty();
    return 0;
}

} // namespace

std::optional<Journal> LoadJournal(const rtl::Path& path, JournalRefusal& refusal) {
    int error = 0;
    const std::unique_ptr<rtl::ReadingFile> file = rtl::ReadingFile::Open(path, error);
    if (!file) {
        refusal = Unreadable(error);
        return std::nullopt;
    }
    JournalParser parser;
    try {
        bool torn = false;
        if ((error = ReadLines(
                 *file, parser, [] { return true; }, torn)) != 0) {
            refusal = Unreadable(error);
            return std::nullopt;
        }
        Journal journal = parser.Finish(torn);
        if (!journal.headerComplete) return journal;
        if (NotTheRunsDirectory(JournalRefusal::Role::Source, journal.header.source, refusal) ||
            NotTheRunsDirectory(JournalRefusal::Role::Destination, journal.header.destination, refusal))
            return std::nullopt;
        return journal;
    } catch (const JournalError& damaged) {
        refusal = JournalRefusal{};
        refusal.reason = JournalRefusal::Reason::Damaged;
        refusal.damage = damaged.what();
        return std::nullopt;
    }
}

std::optional<JournalHeader> ReadJournalHeader(const rtl::Path& path) {
    int error = 0;
    const std::unique_ptr<rtl::ReadingFile> file = rtl::ReadingFile::Open(path, error);
    if (!file) return std::nullopt;
    JournalParser parser;
    try {
        bool torn = false;
        if (ReadLines(
                *file, parser, [&parser] { return !parser.HeaderComplete(); }, torn) != 0)
            return std::nullopt;
        Journal journal = parser.Finish(torn);
        if (!journal.headerComplete) return std::nullopt;
        return journal.header;
    } catch (const JournalError&) {
        return std::nullopt;
    }
}

std::unique_ptr<JournalWriter> ReopenJournal(const rtl::Path& path, const Journal& journal,
                                             JournalReopenFailure& failure) {
    int error = 0;
    std::unique_ptr<rtl::AppendFile> file = rtl::AppendFile::Open(path, error);
    if (!file) {
        failure = {false, error};
        return nullptr;
    }
    // A line cut short stays unread only while it is the last: the records that follow go after the
    // whole lines, never after half of one.
    if (journal.torn)
        if ((error = file->Truncate(journal.wholeLength)) != 0) {
            failure = {true, error};
            return nullptr;
        }
    return std::make_unique<JournalWriter>(std::move(file), path, journal.wholeLength);
}

} // namespace journal
