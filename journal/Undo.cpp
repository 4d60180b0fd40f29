// The undo of a journaled run: identity checked, nothing replaced, its own progress recorded in the journal.
#include "journal/Undo.h"

#include "FmxUtils/FmxUtils.h"
#include "journal/JournalCopies.h"
#include "journal/Naming.h"
#include "rtl/AppendFile.h"
#include "rtl/DirectoryEntries.h"
#include "rtl/Exception.h"
#include "rtl/FileContent.h"
#include "rtl/FileIdentity.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <set>
#include <vector>

namespace journal {

using rtl::CompareEntries;
using rtl::Comparison;
using rtl::IdentityOf;
using rtl::MakeDirectory;
using rtl::MakeDurable;
using rtl::NumbersFilesAfresh;
using rtl::RestoreModeAndTime;

namespace {

// What the undo does with an entry, as the journal and the disk tell it now.
enum class Standing {
    Nothing,  // its move never happened, or it is back already
    PutBack,  // the moved file stands at the destination and nothing at its source: moved back
    TakeBack, // the moved file stands at the destination, and the entry's file at its source as well
              // (a copy whose source was never removed, or one an undo copied back before a kill):
              // the destination's copy goes
    Unproven, // a file at the destination may be the entry's copy beside the entry's file at its source,
              // where the destination's filesystem numbers its files afresh and nothing proves it: both stay
    Changed,  // the file at the destination is not the one moved, or nothing is: left as it is
    Blocked,  // something else stands at the source path: never replaced
};

// Creates the directories of the path that have gone since the run, from the top down.
void RecreateDirectories(const rtl::Path& directory) {
    if (IdentityOf(directory)) return;
    const rtl::Path parent = ParentDirectory(directory);
    if (parent.size() < directory.size()) RecreateDirectories(parent);
    MakeDirectory(directory);
}

// The same bytes in both files (or the same link); false when either cannot be read.
bool SameContent(const rtl::Path& a, const rtl::Path& b) {
    int error = 0;
    return CompareEntries(a, b, error) == Comparison::Equal;
}

// The undo's moves back record each copy they make before it is named at its source, so that an
// undo killed before its undone record knows that file for its own copy by that record alone.
class CopyRecorder final : public rtl::MoveControl {
public:
    explicit CopyRecorder(JournalWriter* writer) : writer_(writer) {}
    void Progress(std::uint64_t) override {}
    bool StopRequested() override { return false; }
    bool RecordsCopies() const override { return writer_ != nullptr; }
    std::uint64_t RecordCopies(const std::vector<rtl::MadeCopy>& copies) override {
        records_.clear();
        for (const rtl::MadeCopy& copy : copies) AppendCopy(records_, copy);
        writer_->AppendDurably(records_);
        return 0;
    }

private:
    JournalWriter* writer_;
    std::string records_;
};

class Undoer {
public:
    Undoer(const Journal& journal, JournalWriter* writer, UndoObserver& observer)
        : journal_(journal), writer_(writer), observer_(observer), copies_(journal),
          destinationAfresh_(NumbersFilesAfresh(journal.header.destination)),
          sourceAfresh_(NumbersFilesAfresh(journal.header.source)),
          oneFilesystem_(OnOneFilesystem(journal.header.source, journal.header.destination)), numbers_(journal),
          recorder_(writer), group_(&recorder_) {
        for (const JournalEntry& entry : journal.entries) {
            files_.insert({entry.identity.device, entry.identity.inode});
            if (entry.done && !entry.undone) {
                names_.insert(entry.givenName);
                files_.insert({entry.doneIdentity.device, entry.doneIdentity.inode});
            }
        }
    }

    void Run();

private:
    Standing Assess(const JournalEntry& entry, rtl::Path& at, FileIdentity& moved) const;
    using NameMatch = std::function<bool(const rtl::Path& path, const FileIdentity& found)>;
    bool FindUnderItsNames(const JournalEntry& entry, rtl::Path& at, FileIdentity& moved, const NameMatch& match) const;
    bool FindRenamed(const JournalEntry& entry, rtl::Path& at, FileIdentity& moved) const;
    bool FindUnrecordedCopy(const JournalEntry& entry, rtl::Path& at, FileIdentity& moved) const;
    bool FindCopyLookalike(const JournalEntry& entry, rtl::Path& at, FileIdentity& moved) const;
    bool CopiedBackByAnUndo(const rtl::Path& source, const rtl::Path& at) const;
    void Record(const JournalEntry& entry, const rtl::Path& at, const FileIdentity& moved);
    void PutBack(const JournalEntry& entry, const rtl::Path& at, const FileIdentity& moved);
    void TakeBack(const JournalEntry& entry, const rtl::Path& at, const FileIdentity& moved);
    void RestoreSource(const JournalEntry& entry);
    void EndGroup();

    const Journal& journal_;
    JournalWriter* writer_; // none for a dry run
    UndoObserver& observer_;
    std::set<rtl::Path> names_;                               // the names done records give
    std::set<std::pair<std::uint64_t, std::uint64_t>> files_; // every file the journal names, by device and inode
    RecordedCopies copies_;                                   // the copies the run and earlier undos made out of sight
    // The filesystems that number their files afresh on each mount: there a file is told by its
    // name, size and time.
    bool destinationAfresh_;
    bool sourceAfresh_;
    bool oneFilesystem_;             // the source and destination lie on one filesystem: a move may be a rename
    std::set<rtl::Path> leftAsLike_; // names at the destination left as unproven copies of an entry
    NumbersHold numbers_;            // whether the numbers of each record still tell its file
    CopyRecorder recorder_;
    rtl::MoveGroup group_;
};

// The first of the names the run's policy gives entry, up to the first free one, whose file match
// takes as the entry's: its path and identity in at and moved.
bool Undoer::FindUnderItsNames(const JournalEntry& entry, rtl::Path& at, FileIdentity& moved,
                               const NameMatch& match) const {
    // The run's own names, for an entry whose done record a crash took.
    NameCandidates candidates(journal_.header.policy, journal_.header.separator, journal_.header.source, entry.source,
                              entry.intendedName);
    rtl::Path name;
    while (candidates.Next(name)) {
        const rtl::Path path = journal_.header.destination + rtl::PathDelim + name;
        const std::optional<FileIdentity> found = IdentityOf(path);
        if (!found) return false; // the run claims the first free name: nothing of it lies beyond
        if (names_.count(name) == 0 && leftAsLike_.count(name) == 0 && match(path, *found)) {
            at = path;
            moved = *found;
            return true;
        }
    }
    return false;
}

// An entry without a done record moved when a file of its source's identity (which only a rename
// keeps) stands under a name the run's policy gives it that no done record gives another entry. Where
// the filesystem numbers its files afresh, one of its size and time, when a rename could have made it.
bool Undoer::FindRenamed(const JournalEntry& entry, rtl::Path& at, FileIdentity& moved) const {
    return FindUnderItsNames(entry, at, moved, [&](const rtl::Path&, const FileIdentity& found) {
        return (SameRecordedFile(entry.identity, found, false) && numbers_.AtSource(entry.intentMounts)) ||
               (destinationAfresh_ && oneFilesystem_ && SameRecordedFile(entry.identity, found, true));
    });
}

// An entry without a done record whose source never went may have left a copy (a kill before its
// done record): a file under a name the run's policy gives it that no other record names, that the
// journal records as the run's copy made before it was named (its device and inode), with the
// source's bytes.
bool Undoer::FindUnrecordedCopy(const JournalEntry& entry, rtl::Path& at, FileIdentity& moved) const {
    return FindUnderItsNames(entry, at, moved, [&](const rtl::Path& path, const FileIdentity& found) {
        return files_.count({found.device, found.inode}) == 0 && copies_.Made(found, numbers_, false) &&
               SameContent(path, entry.source);
    });
}

// Where the destination numbers its files afresh: a file under such a name of a recorded copy's size
// and time, with the source's bytes, that may be that copy but is not proven it.
bool Undoer::FindCopyLookalike(const JournalEntry& entry, rtl::Path& at, FileIdentity& moved) const {
    return destinationAfresh_ &&
           FindUnderItsNames(entry, at, moved, [&](const rtl::Path& path, const FileIdentity& found) {
               return files_.count({found.device, found.inode}) == 0 &&
                      copies_.Resembles(rtl::ExtractEntryName(path), found) && SameContent(path, entry.source);
           });
}

// The file at the source is one an undo copied back before it was killed: the journal records it as
// that undo's copy, made before it was named (its device and inode), and it has the bytes of the moved file.
bool Undoer::CopiedBackByAnUndo(const rtl::Path& source, const rtl::Path& at) const {
    const std::optional<FileIdentity> found = IdentityOf(source);
    return found && copies_.Made(*found, numbers_, true) && SameContent(source, at);
}

Standing Undoer::Assess(const JournalEntry& entry, rtl::Path& at, FileIdentity& moved) const {
    const std::optional<FileIdentity> atSource = IdentityOf(entry.source);
    // The very file the intent recorded, by numbers that still tell it; or, where the source numbers
    // its files afresh, one only like it.
    const bool originalProven = atSource && SameRecordedFile(entry.identity, *atSource, false) &&
                                numbers_.AtSource(entry.intentMounts);
    const bool original = originalProven ||
                          (atSource && sourceAfresh_ && SameRecordedFile(entry.identity, *atSource, true));
    if (entry.done) {
        at = journal_.header.destination + rtl::PathDelim + entry.givenName;
        const bool numbersHold = numbers_.AtDestination(entry.doneMounts);
        // The file as the destination reported it when it arrived: its own device, inode and time;
        // or set aside by the engine under its private name, to be removed after its copy back.
        std::optional<FileIdentity> found = IdentityOf(at);
        if (!found)
            if (const std::optional<rtl::Path> aside = SetAsideCopy(at, entry.doneIdentity, !numbersHold)) {
                at = *aside;
                found = IdentityOf(at);
            }
        // Its device and inode prove it the file that arrived, while they still tell it; where the
        // filesystem numbers files afresh, its size and time only make it like that file: enough to
        // move it back, never to remove it.
        const bool proven = found && SameRecordedFile(entry.doneIdentity, *found, false) && numbersHold;
        const bool stands = proven ||
                            (found && destinationAfresh_ && SameRecordedFile(entry.doneIdentity, *found, true));
        if (stands) moved = *found;
        // The file at the source is the moved one (the very file, or the undo's recorded copy back of
        // it, by their numbers); its bytes alone never make it so.
        const auto sourceProven = [&] { return originalProven || CopiedBackByAnUndo(entry.source, at); };
        if (entry.undone) {
            // Its copy back was whole before the record: only the removal at the destination may be left.
            if (!stands || !atSource || !SameContent(entry.source, at)) return Standing::Nothing;
            if (proven && sourceProven()) return Standing::TakeBack;
            return destinationAfresh_ || sourceAfresh_ ? Standing::Unproven : Standing::Blocked;
        }
        if (!atSource) return stands ? Standing::PutBack : Standing::Changed;
        if (!stands) {
            // Back already, by a rename (the very file) or a copy with its size and time; else unknown.
            const bool back = original ||
                              (atSource->size == entry.identity.size && atSource->mtime == entry.identity.mtime);
            return back ? Standing::Nothing : Standing::Changed;
        }
        if (proven && sourceProven()) return Standing::TakeBack;
        // Where either filesystem numbers files afresh, size, time and bytes alike leave both files.
        return (destinationAfresh_ || sourceAfresh_) && (original || SameContent(entry.source, at)) ? Standing::Unproven
                                                                                                    : Standing::Blocked;
    }
    if (original) {
        // A copy the run left beside its source goes only where both are proven.
        if (FindUnrecordedCopy(entry, at, moved)) return originalProven ? Standing::TakeBack : Standing::Unproven;
        return FindCopyLookalike(entry, at, moved) ? Standing::Unproven : Standing::Nothing;
    }
    if (!FindRenamed(entry, at, moved)) return Standing::Nothing;
    return atSource ? Standing::Blocked : Standing::PutBack;
}

// The entry's undone record, after the done record a crash took where there is none.
void Undoer::Record(const JournalEntry& entry, const rtl::Path& at, const FileIdentity& moved) {
    if (!entry.done) {
        JournalEntry done = entry;
        done.givenName = rtl::ExtractEntryName(at);
        done.doneIdentity = moved;
        writer_->Append(FormatDone(done));
    }
    writer_->Append(FormatUndone(entry.number));
}

void Undoer::PutBack(const JournalEntry& entry, const rtl::Path& at, const FileIdentity& moved) {
    RecreateDirectories(ParentDirectory(entry.source));
    // A file changed while it was copied back stays where the run put it (EFCantMove); a directory
    // made at the source's name since it was looked at is a taken name, never one to copy into.
    FmxUtils::RelocateToName(at, entry.source, group_);
    RestoreSource(entry);
    // Done once the group removes what stood at the destination: recorded, and durable, before that.
    Record(entry, at, moved);
    if (group_.Full()) EndGroup();
}

void Undoer::TakeBack(const JournalEntry& entry, const rtl::Path& at, const FileIdentity& moved) {
    // The file at the source is the entry's, whole: recorded and durable before the other copy goes.
    if (!entry.undone) Record(entry, at, moved);
    writer_->Sync();
    RestoreSource(entry);
    if (const int error = MakeDurable(entry.source); error != 0) throw rtl::CreateError(entry.source, error);
    // Only while it is still the file proven the entry's copy: one that took its place stays.
    int error = 0;
    rtl::RemoveFileIfStill(at, moved, error);
}

// A file put back has what the destination kept of it. Where its done record shows that the
// destination could not hold the source's mode or time (a stick keeps no permission bits, and times
// to the second), the intent's are given back; where it held them, the file keeps what it has now,
// a change the user made since the run included.
void Undoer::RestoreSource(const JournalEntry& entry) {
    // An intent whose source could not be examined recorded nothing to give back, and an entry
    // without a done record was renamed, which keeps both.
    if (entry.identity.inode == 0 || !entry.done) return;
    std::optional<std::uint32_t> mode;
    std::optional<rtl::FileTime> mtime;
    if (entry.doneMode && entry.doneIdentity.mode != entry.identity.mode) mode = entry.identity.mode;
    if (!(entry.doneIdentity.mtime == entry.identity.mtime)) mtime = entry.identity.mtime;
    if (!mode && !mtime) return;
    if (const int error = RestoreModeAndTime(entry.source, mode, mtime); error != 0)
        throw rtl::CreateError(entry.source, error);
}

void Undoer::EndGroup() {
    writer_->Sync();
    FmxUtils::CompleteMoves(group_);
}

void Undoer::Run() {
    if (writer_ != nullptr) {
        // Copies of an earlier undo or run that were never named, and sources set aside to be removed.
        std::vector<RecoveryNote> left = RemoveStaleTemporaries(journal_, journal_.header.destination);
        std::set<rtl::Path> directories;
        for (const JournalEntry& entry : journal_.entries) directories.insert(ParentDirectory(entry.source));
        for (const rtl::Path& directory : directories)
            if (IdentityOf(directory))
                for (RecoveryNote& note : RemoveStaleTemporaries(journal_, directory)) left.push_back(std::move(note));
        for (const RecoveryNote& note : left) observer_.Noted(note);
    }
    try {
        for (auto entry = journal_.entries.rbegin(); entry != journal_.entries.rend(); ++entry) {
            if (writer_ != nullptr && !entry->undone && !IdentityOf(entry->source))
                if (std::optional<RecoveryNote> failure = SettleSetAside(journal_, *entry, true, numbers_))
                    observer_.Noted(*failure);
            rtl::Path at;
            FileIdentity moved;
            const Standing standing = Assess(*entry, at, moved);
            switch (standing) {
            case Standing::Nothing: continue;
            case Standing::Unproven:
                leftAsLike_.insert(rtl::ExtractEntryName(at));
                observer_.Left({RecoveryNote::Kind::MayBeCopyLeft, at, entry->source, 0});
                continue;
            case Standing::Changed:
                observer_.Left({RecoveryNote::Kind::LeftNotTheMovedFile, at, entry->source, 0});
                continue;
            case Standing::Blocked:
                // Never onto anything that took the source path meanwhile.
                throw rtl::CreateError(entry->source, rtl::ErrorNameTaken);
            case Standing::PutBack:
            case Standing::TakeBack: break;
            }
            // A dry run only says what it would do.
            if (writer_ != nullptr) {
                if (standing == Standing::PutBack) PutBack(*entry, at, moved);
                else TakeBack(*entry, at, moved);
            }
            observer_.PutBack(at, entry->source);
        }
        if (writer_ != nullptr) EndGroup();
    } catch (...) {
        // Every way out completes the group: the moves back it holds are recorded (durable before
        // their destinations go), else its copies stay beside the moved files, to be proven and
        // taken back by the next undo.
        if (writer_ != nullptr) {
            try {
                EndGroup();
            } catch (...) {
                group_.Discard();
            }
        }
        throw;
    }
}

} // namespace

void PutBackRun(const Journal& journal, JournalWriter* writer, UndoObserver& observer) {
    Undoer(journal, writer, observer).Run();
}

} // namespace journal
