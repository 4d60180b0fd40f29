// What proves a file found after a crash or a remount to be the one a journal records.
#pragma once

#include "journal/Journal.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace journal {

/// True when found is the file a record gives under the name it was found at. Where the filesystem
/// keeps its numbers: the same device, inode, size and modification time. Where it numbers files
/// afresh on each mount (afresh): the same size, and a modification time within the precision of the
/// coarsest such filesystem (FAT's two seconds). Only the first proves a file the recorded one: the
/// second is a likeness, on which a file may be moved back but never removed.
bool SameRecordedFile(const FileIdentity& recorded, const FileIdentity& found, bool afresh);

/// True when both paths lie on one filesystem as it is mounted now (the same device), where a move
/// from one to the other may have been a rename; false when either cannot be examined.
bool OnOneFilesystem(const rtl::Path& a, const rtl::Path& b);

/// Whether the device and inode numbers a record gives still tell its file, for each of the run's
/// two directories: always where the filesystem keeps its numbers; where it numbers files afresh on
/// each mount, only within the mount the record was made under (once it is mounted again, a file met
/// first may be given the number of another that was met first before).
class NumbersHold {
public:
    explicit NumbersHold(const Journal& journal);

    /// True when the numbers of a record the mounts-th process wrote (Journal::mounts) tell a file
    /// at the source, or at the destination.
    bool AtSource(std::size_t mounts) const;
    bool AtDestination(std::size_t mounts) const;

private:
    const Journal& journal_;
    bool sourceAfresh_;
    bool destinationAfresh_;
    std::string source_;      // the source's mount now, where it numbers files afresh
    std::string destination_; // the destination's
};

/// The copies a journal records as made out of sight before they were named: the only proof that a
/// file found at a name (beside a source that still stands) is the run's copy and not another
/// program's. Equal bytes or a time alone never prove it.
class RecordedCopies {
public:
    explicit RecordedCopies(const Journal& journal);

    /// True when found is a copy the journal records: the very file (device and inode, where they
    /// still tell it, and its birth where both tell it, else its size and modification time); at the
    /// source (a copy back an undo made) or at the destination.
    bool Made(const FileIdentity& found, const NumbersHold& numbers, bool atSource) const;

    /// True when found, the file at name, only looks like a copy the journal records under that name
    /// (its size and time, as SameRecordedFile tells on a filesystem that numbers files afresh): a
    /// likeness that proves nothing, so that such a file is named and left, never removed.
    bool Resembles(const rtl::Path& name, const FileIdentity& found) const;

private:
    struct Key {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const Key& other) const { return device == other.device && inode == other.inode; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<std::uint64_t>()(key.inode ^ (key.device << 1));
        }
    };
    std::unordered_multimap<Key, const CopyRecord*, KeyHash> byFile_;
    std::unordered_multimap<rtl::Path, const CopyRecord*> byName_;
};

} // namespace journal
