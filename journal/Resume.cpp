// Settling what an interrupted journaled run left unfinished, by what the journal proves and the bytes of each file.
#include "journal/Resume.h"

#include "journal/JournalCopies.h"
#include "journal/Naming.h"
#include "rtl/AppendFile.h"
#include "rtl/DirectoryEntries.h"
#include "rtl/FileContent.h"
#include "rtl/FileIdentity.h"
#include "rtl/FileServices.h"
#include "rtl/Process.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace journal {

using rtl::CompareEntries;
using rtl::Comparison;
using rtl::IdentityOf;
using rtl::MakeDurable;
using rtl::NumbersFilesAfresh;
using rtl::ProcessMayRun;
using rtl::RenameWithoutReplacing;

namespace {

// The engine's private names: a source set aside before its removal, and copies before they are named.
const std::string AsidePrefix = ".zorvant-gone-";
const std::string TemporaryPrefixes[] = {".zorvant-move-", ".zorvant-copy-"};

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

// Removes the file at the path only while it is the very file identified (never one that took its
// place): looked at again as it is removed.
std::optional<RecoveryNote> RemoveIfStill(const rtl::Path& path, const FileIdentity& identity) {
    int error = 0;
    if (rtl::RemoveFileIfStill(path, identity, error)) return std::nullopt;
    if (error != 0) return RecoveryNote{RecoveryNote::Kind::CannotBeRemoved, path, {}, error};
    return RecoveryNote{RecoveryNote::Kind::ChangedWhileResumed, path, {}, 0};
}

// The journal's run, taken up: which files at the destination its entries hold, and what settles each.
class Settler {
public:
    Settler(const Journal& journal, JournalWriter& writer)
        : journal_(journal), writer_(writer), afresh_(NumbersFilesAfresh(journal.header.destination)),
          oneFilesystem_(OnOneFilesystem(journal.header.source, journal.header.destination)), numbers_(journal),
          copies_(journal) {
        for (const JournalEntry& entry : journal.entries) {
            if (entry.undone) continue;
            holders_.emplace(Key(entry.identity), entry.number);
            if (entry.done) {
                names_.emplace(entry.givenName, entry.number);
                holders_.emplace(Key(entry.doneIdentity), entry.number);
            }
        }
    }

    SettleOutcome Run() {
        outcome_.temporariesLeft = RemoveStaleTemporaries(journal_, journal_.header.destination);
        for (const JournalEntry& entry : journal_.entries) {
            if (entry.undone) continue;
            std::optional<FileIdentity> atSource = IdentityOf(entry.source);
            if (!atSource) {
                if (std::optional<RecoveryNote> failure = SettleSetAside(journal_, entry, false, numbers_)) {
                    outcome_.stop = std::move(failure);
                    return std::move(outcome_);
                }
                atSource = IdentityOf(entry.source);
            }
            // The very file the intent recorded, where its numbers still tell it.
            const bool sourceStands = atSource && *atSource == entry.identity && numbers_.AtSource(entry.intentMounts);
            std::optional<RecoveryNote> failure = entry.done ? SettleDone(entry, sourceStands)
                                                             : SettleUnrecorded(entry, sourceStands);
            if (failure) {
                outcome_.stop = std::move(failure);
                break;
            }
        }
        return std::move(outcome_);
    }

private:
    using IdentityKey = std::pair<std::uint64_t, std::uint64_t>;
    static IdentityKey Key(const FileIdentity& identity) { return {identity.device, identity.inode}; }

    rtl::Path At(const rtl::Path& name) const { return journal_.header.destination + rtl::PathDelim + name; }

    // The file at the name is another entry's: its done record names it, or it is the file another
    // entry recorded (its source, renamed, or the copy its done record gives).
    bool HeldByAnother(const rtl::Path& name, const FileIdentity& found, std::uint64_t number) const {
        if (const auto named = names_.find(name); named != names_.end() && named->second != number) return true;
        const auto [first, last] = holders_.equal_range(Key(found));
        for (auto holder = first; holder != last; ++holder)
            if (holder->second != number) return true;
        return false;
    }

    static RecoveryNote Unreadable(const rtl::Path& at, const rtl::Path& source, int error) {
        return RecoveryNote{RecoveryNote::Kind::CannotBeCompared, at, source, error};
    }

    // Records the file at the name as the entry's, durable before its source goes.
    void RecordDone(JournalEntry entry, const rtl::Path& name, const FileIdentity& found) {
        entry.givenName = name;
        entry.doneIdentity = found;
        writer_.AppendDurably(FormatDone(entry));
        names_.emplace(name, entry.number);
        holders_.emplace(Key(found), entry.number);
    }

    // A copy the journal records done whose group never removed its source: both stand.
    std::optional<RecoveryNote> SettleDone(const JournalEntry& entry, bool sourceStands) {
        if (!sourceStands) return std::nullopt;
        const rtl::Path at = At(entry.givenName);
        const std::optional<FileIdentity> found = IdentityOf(at);
        if (!found) return std::nullopt; // the walk takes the source up again
        // Only its device and inode prove it the file the run made. Where the filesystem numbers
        // files afresh, its recorded size and time make it only like that file: neither it nor its
        // source goes.
        if (!SameFile(*found, entry.doneIdentity) || !numbers_.AtDestination(entry.doneMounts))
            return afresh_ && SameRecordedFile(entry.doneIdentity, *found, true) ? Unproven(at, entry.source)
                                                                                 : std::nullopt;
        int error = 0;
        switch (CompareEntries(at, entry.source, error)) {
        case Comparison::Unreadable: return Unreadable(at, entry.source, error);
        case Comparison::Equal:
            if (const int failed = MakeDurable(at); failed != 0)
                return RecoveryNote{RecoveryNote::Kind::CannotBeMadeDurable, at, {}, failed};
            if (std::optional<RecoveryNote> failure = RemoveIfStill(entry.source, entry.identity)) return failure;
            break;
        case Comparison::Prefix:
        case Comparison::Different:
            // Ours by device and inode, yet not the source's bytes (a crash took what was written):
            // the source is the only good one, and the walk moves it again.
            if (std::optional<RecoveryNote> failure = RemoveIfStill(at, *found)) return failure;
            writer_.AppendDurably(FormatUndone(entry.number));
            break;
        }
        ++outcome_.settled;
        return std::nullopt;
    }

    // An entry without a done record: looked for under each name the policy would have given it.
    std::optional<RecoveryNote> SettleUnrecorded(const JournalEntry& entry, bool sourceStands) {
        NameCandidates candidates(journal_.header.policy, journal_.header.separator, journal_.header.source,
                                  entry.source, entry.intendedName);
        rtl::Path name;
        while (candidates.Next(name)) {
            const rtl::Path at = At(name);
            const std::optional<FileIdentity> found = IdentityOf(at);
            if (!found) return std::nullopt; // the run claims the first free name: nothing of it lies beyond
            // The file the run claimed under this name for its copy, partial or whole: its own, told
            // by its device and inode alone. Once the filesystem numbered its files afresh, a file at
            // the claimed name holding the start of the source's bytes may be that copy, or another
            // program's: it stays, and so does the source.
            const bool claimedName = entry.claimed && name == entry.claimedName;
            if (claimedName && sourceStands) {
                const bool claimed = SameFile(*found, entry.claimIdentity) && numbers_.AtDestination(entry.claimMounts);
                int error = 0;
                const Comparison same = CompareEntries(at, entry.source, error);
                if (same == Comparison::Unreadable) return Unreadable(at, entry.source, error);
                if (claimed) return SettleCopy(entry, name, *found, same == Comparison::Equal);
                if (afresh_ && same != Comparison::Different && !HeldByAnother(name, *found, entry.number)) {
                    if (std::optional<RecoveryNote> stop = Unproven(at, entry.source)) return stop;
                    continue;
                }
            }
            if (HeldByAnother(name, *found, entry.number)) continue;
            // Renamed: a rename keeps device, inode, size and modification time. Where the filesystem
            // numbers files afresh, a file of the source's size and time is taken for it only where a
            // rename could have made it and once the source is gone: recorded done, nothing removed.
            if ((*found == entry.identity && numbers_.AtSource(entry.intentMounts)) ||
                (afresh_ && oneFilesystem_ && !sourceStands && SameRecordedFile(entry.identity, *found, true))) {
                // A source that still stands is the same file's other link (a kill between link and unlink).
                RecordDone(entry, name, *found);
                ++outcome_.settled;
                if (sourceStands) return RemoveIfStill(entry.source, entry.identity);
                return std::nullopt;
            }
            if (!sourceStands) continue;
            // A copy the run recorded before it named it, that no other entry holds: the run's own,
            // whole or cut short by a crash that took what was not yet durable.
            if (copies_.Made(*found, numbers_, false)) {
                int error = 0;
                const Comparison same = CompareEntries(at, entry.source, error);
                if (same == Comparison::Unreadable) return Unreadable(at, entry.source, error);
                return SettleCopy(entry, name, *found, same == Comparison::Equal);
            }
            // Of a recorded copy's size and time, on a filesystem that numbers its files afresh: it
            // may be that copy, but nothing proves it.
            if (afresh_ && copies_.Resembles(name, *found)) {
                if (std::optional<RecoveryNote> stop = Unproven(at, entry.source)) return stop;
                continue;
            }
            // Nothing proves it the run's, whatever its bytes or its times: both stay. Under stop it
            // would stop the walk; under the others the walk gives the entry its next free name.
            if (journal_.header.policy == ConflictPolicy::Stop) {
                int error = 0;
                const Comparison same = CompareEntries(at, entry.source, error);
                if (same == Comparison::Unreadable) return Unreadable(at, entry.source, error);
                return RecoveryNote{same == Comparison::Equal ? RecoveryNote::Kind::NotProvenCopy
                                                              : RecoveryNote::Kind::NotACopy,
                                    at, entry.source, 0};
            }
            outcome_.unproven.push_back({RecoveryNote::Kind::NotProvenLeft, at, entry.source, 0});
        }
        return std::nullopt;
    }

    // A file at the destination that may be the entry's copy, on a filesystem that numbers its files
    // afresh, where nothing proves it: both it and the source stay. Under stop, why the resume stops
    // there; under the others a line names it (the walk gives the entry its next free name), and nothing.
    std::optional<RecoveryNote> Unproven(const rtl::Path& at, const rtl::Path& source) {
        if (journal_.header.policy == ConflictPolicy::Stop)
            return RecoveryNote{RecoveryNote::Kind::MayBeCopyStop, at, source, 0};
        outcome_.unproven.push_back({RecoveryNote::Kind::MayBeCopyLeft, at, source, 0});
        return std::nullopt;
    }

    // The run's own copy beside its source, proven by its device and inode: kept when whole, else
    // removed for the walk to copy again.
    std::optional<RecoveryNote> SettleCopy(const JournalEntry& entry, const rtl::Path& name, const FileIdentity& found,
                                           bool whole) {
        const rtl::Path at = At(name);
        ++outcome_.settled;
        if (!whole) return RemoveIfStill(at, found);
        if (const int error = MakeDurable(at); error != 0)
            return RecoveryNote{RecoveryNote::Kind::CannotBeMadeDurable, at, {}, error};
        // Recorded before the source goes, as the run records a copy.
        RecordDone(entry, name, found);
        return RemoveIfStill(entry.source, entry.identity);
    }

    const Journal& journal_;
    JournalWriter& writer_;
    std::unordered_map<rtl::Path, std::uint64_t> names_; // names that done records give, by entry
    std::multimap<IdentityKey, std::uint64_t> holders_;  // files the journal names, by entry
    bool afresh_;        // the destination's filesystem numbers its files afresh on each mount
    bool oneFilesystem_; // the source and destination lie on one filesystem: a move may be a rename
    NumbersHold numbers_;
    RecordedCopies copies_;
    SettleOutcome outcome_; // what settling came to, the entries settled counted in it
};

} // namespace

SettleOutcome SettleUnfinished(const Journal& journal, JournalWriter& writer) {
    return Settler(journal, writer).Run();
}

std::optional<rtl::Path> SetAsideCopy(const rtl::Path& path, const FileIdentity& identity, bool likeness) {
    const rtl::Path directory = ParentDirectory(path);
    // The engine takes the first free of its numbered aside names: they stand in a row from 0.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const rtl::Path aside = directory + rtl::PathDelim + AsidePrefix + std::to_string(identity.inode) + "-" +
                                std::to_string(attempt);
        const std::optional<FileIdentity> found = IdentityOf(aside);
        if (!found) return std::nullopt;
        if (likeness ? SameRecordedFile(identity, *found, true) : *found == identity) return aside;
    }
    return std::nullopt;
}

std::optional<RecoveryNote> SettleSetAside(const Journal& journal, const JournalEntry& entry, bool putBack,
                                           const NumbersHold& numbers) {
    // Where the source's numbers no longer tell its file, one of its size and time under the private
    // name is put back, never removed.
    const bool sourceNumbers = numbers.AtSource(entry.intentMounts);
    const std::optional<rtl::Path> aside = SetAsideCopy(entry.source, entry.identity, !sourceNumbers);
    if (!aside) return std::nullopt;
    const rtl::Path copy = journal.header.destination + rtl::PathDelim + entry.givenName;
    const std::optional<FileIdentity> atDestination = entry.done ? IdentityOf(copy) : std::nullopt;
    if (!putBack && sourceNumbers && atDestination && SameFile(*atDestination, entry.doneIdentity) &&
        numbers.AtDestination(entry.doneMounts)) {
        // Its copy is the journal's: durable, then the source goes as the run would have removed it.
        if (const int error = MakeDurable(copy); error != 0)
            return RecoveryNote{RecoveryNote::Kind::CannotBeMadeDurable, copy, {}, error};
        return RemoveIfStill(*aside, entry.identity);
    }
    if (const int error = RenameWithoutReplacing(*aside, entry.source); error != 0)
        return RecoveryNote{RecoveryNote::Kind::SetAsideNotPutBack, *aside, entry.source, error};
    return std::nullopt;
}

namespace {

// What a temporary's name tells of its maker: its process id, and its tag where the name carries one.
struct TemporaryName {
    std::uint64_t owner = 0;
    std::string tag; ///< "PID-TOKEN"; empty in a name of the older form, which carries no token
};

// ".zorvant-move-PID-TOKEN-N" or the older ".zorvant-move-PID-N", each with an optional "-probe"
// (".zorvant-copy-" alike): what the name tells, or nothing for another name.
std::optional<TemporaryName> TemporaryNameOf(const rtl::Path& name) {
    const auto digits = [&name](std::size_t at) {
        while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
        return at;
    };
    for (const std::string& prefix : TemporaryPrefixes) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::size_t start = prefix.size();
        std::size_t at = digits(start);
        // Ten digits at most, in 64 bits: no id a system gives comes near, and none wraps into one.
        if (at == start || at - start > 10 || at >= name.size() || name[at] != '-') return std::nullopt;
        TemporaryName found;
        for (std::size_t k = start; k < at; ++k)
            found.owner = found.owner * 10 + static_cast<std::uint64_t>(name[k] - '0');
        std::size_t token = at + 1;
        std::size_t end = token;
        while (end < name.size() && end - token < 16 &&
               ((name[end] >= '0' && name[end] <= '9') || (name[end] >= 'a' && name[end] <= 'f')))
            ++end;
        if (end - token == 16 && end < name.size() && name[end] == '-') {
            found.tag = name.substr(start, end - start);
            at = end;
        }
        const std::size_t counter = ++at;
        at = digits(counter);
        if (at == counter) return std::nullopt;
        const std::string rest = name.substr(at);
        if (!rest.empty() && rest != "-probe") return std::nullopt;
        return found;
    }
    return std::nullopt;
}

} // namespace

std::vector<RecoveryNote> RemoveStaleTemporaries(const Journal& journal, const rtl::Path& directory) {
    const rtl::Path within = rtl::ExcludeTrailingPathDelimiter(directory) + rtl::PathDelim;
    const std::vector<std::string>& tags = journal.temporaryTags;
    // The journal's tag proves the run that wrote it made the file; the id alone proves nothing.
    const auto proven = [&tags](const TemporaryName& found) {
        return !found.tag.empty() && std::find(tags.begin(), tags.end(), found.tag) != tags.end() &&
               !ProcessMayRun(found.owner);
    };
    std::vector<rtl::Path> stale;
    std::vector<rtl::Path> staleDirectories;
    std::vector<RecoveryNote> left;
    rtl::TSearchRec rec;
    if (rtl::FindFirstEntry(within + "*.*", rtl::faAnyFile, rec) == 0) {
        do {
            const std::optional<TemporaryName> found = TemporaryNameOf(rec.Name);
            // This process's own are in the making, neither stale nor another's.
            if (!found || found->tag == rtl::TemporaryTag()) continue;
            if (proven(*found)) ((rec.Attr & rtl::faDirectory) != 0 ? staleDirectories : stale).push_back(rec.Name);
            else left.push_back(RecoveryNote{RecoveryNote::Kind::TemporaryLeft, within + rec.Name, {}, 0});
        } while (rtl::FindNextEntry(rec) == 0);
        rtl::CloseEntrySearch(rec);
    }
    // Only ever a copy that was never given its name: its source still stands.
    for (const rtl::Path& name : stale) rtl::RemoveFile(within + name);
    // A directory the engine built its copies in: the copies of its process's tag in it, then the
    // directory, which stays should anything else be in it.
    for (const rtl::Path& name : staleDirectories) {
        const std::string tag = TemporaryNameOf(name)->tag;
        std::vector<rtl::Path> copies;
        if (rtl::FindFirstEntry(within + name + rtl::PathDelim + "*.*", rtl::faAnyFile & ~rtl::faDirectory, rec) == 0) {
            do {
                const std::optional<TemporaryName> copy = TemporaryNameOf(rec.Name);
                if (copy && copy->tag == tag && (rec.Attr & rtl::faDirectory) == 0) copies.push_back(rec.Name);
            } while (rtl::FindNextEntry(rec) == 0);
            rtl::CloseEntrySearch(rec);
        }
        for (const rtl::Path& copy : copies) rtl::RemoveFile(within + name + rtl::PathDelim + copy);
        rtl::RemoveEmptyDirectory(within + name);
    }
    return left;
}

} // namespace journal
