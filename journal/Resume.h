// Taking up an interrupted journaled run: the entries it left unfinished are settled by what the journal proves.
#pragma once

#include "journal/Journal.h"
#include "journal/JournalCopies.h"
#include "journal/JournalWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace journal {

/// What a resume or an undo found that a front end words: why it stops, or a file it left.
struct RecoveryNote {
    enum class Kind {
        ChangedWhileResumed, ///< path changed while it was settled: left as it is
        CannotBeRemoved,     ///< path could not be removed (cause)
        CannotBeCompared,    ///< path and other could not be compared byte for byte (cause)
        CannotBeMadeDurable, ///< path could not be made durable (cause)
        NotProvenCopy,       ///< path, at other's name, has its bytes but nothing proves it the run's copy (a stop)
        NotACopy,            ///< path, at other's name, is no copy of it (a stop)
        NotProvenLeft,       ///< path, at other's name, is not proven the run's: both stay, the walk goes on
        MayBeCopyStop,       ///< path may be other's copy on a filesystem numbering files afresh (a stop)
        MayBeCopyLeft,       ///< path may be other's copy on such a filesystem: both stay
        SetAsideNotPutBack,  ///< the source set aside at path could not go back to other (cause)
        LeftNotTheMovedFile, ///< path is not the file the run moved from other: left as it is
        TemporaryLeft,       ///< path bears a temporary's name, not proven the journal's own: left as it is
    };
    Kind kind;
    rtl::Path path;
    rtl::Path other;
    int cause = 0;
};

/// What settling an interrupted run came to.
struct SettleOutcome {
    std::optional<RecoveryNote> stop;          ///< why the run cannot go on; nothing when it can
    std::vector<RecoveryNote> unproven;        ///< the files left beside their entries' sources, nothing proving them
    std::uint64_t settled = 0;                 ///< the entries settled
    std::vector<RecoveryNote> temporariesLeft; ///< TemporaryLeft: no entry's, so no stop and no unproven
};

/// Settles every entry the journal's run left unfinished, by the run's own policy (its header's), each
/// file at the destination settling at most one entry: one found moved (its source's identity) under
/// a name the policy gives is recorded done; a file beside a still standing source is that entry's
/// copy only when the journal proves it (its done record, its claim, or the copy record made before
/// it was named) and no other entry holds it: then, equal byte for byte, it is made durable and the
/// source (only the very file recorded) removed; one that differs is removed. Only device and inode
/// prove a file the run's: neither its bytes nor its times, nor, where the filesystem numbers its
/// files afresh on each mount, a name, size and time like the record's: both stay. Under the stop
/// policy such a file at the entry's name stops the run, naming both; under the others it is noted
/// in unproven. Raises JournalWriteError when a record cannot be written.
SettleOutcome SettleUnfinished(const Journal& journal, JournalWriter& writer);

/// The path of the file of that identity that the engine set aside under its private name beside
/// path to remove it (with likeness, one only of its size and time, as SameRecordedFile tells where
/// files are numbered afresh); nothing when there is none.
std::optional<rtl::Path> SetAsideCopy(const rtl::Path& path, const FileIdentity& identity, bool likeness);

/// An entry's source that the engine set aside under its private name beside it, to remove it, when
/// a kill came before the removal: removed where the journal proves it and its copy at the destination
/// by numbers that still hold and putBack is false, else put back under its own name. Nothing, or why
/// it cannot be.
std::optional<RecoveryNote> SettleSetAside(const Journal& journal, const JournalEntry& entry, bool putBack,
                                           const NumbersHold& numbers);

/// Removes the engine's named temporaries in the directory (copies never given their name, and the
/// directories it built them in, once empty of them) that bear one of the journal's tags, of a process
/// that no longer runs; a name of a temporary's form, old or new, that is not proven so stays, and is
/// returned as a TemporaryLeft note.
std::vector<RecoveryNote> RemoveStaleTemporaries(const Journal& journal, const rtl::Path& directory);

} // namespace journal
