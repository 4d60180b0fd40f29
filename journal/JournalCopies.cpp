// The identity checks of recovery: a recorded file told by its numbers, or by name, size and time.
#include "journal/JournalCopies.h"

#include "rtl/FileIdentity.h"

namespace journal {

bool SameRecordedFile(const FileIdentity& recorded, const FileIdentity& found, bool afresh) {
    if (!afresh) return recorded == found;
    // Less than two seconds apart: FAT stores times to two seconds, sftp to one, and a time read
    // through the mount that made the file may still be the finer one it was given.
    const rtl::FileTime& a = recorded.mtime;
    const rtl::FileTime& b = found.mtime;
    std::int64_t seconds = 0;
    if (__builtin_sub_overflow(a.seconds, b.seconds, &seconds) || seconds > 2 || seconds < -2) return false;
    const std::int64_t apart = seconds * 1000000000 + static_cast<std::int64_t>(a.nanoseconds) -
                               static_cast<std::int64_t>(b.nanoseconds);
    return recorded.size == found.size && apart > -2000000000 && apart < 2000000000;
}

bool OnOneFilesystem(const rtl::Path& a, const rtl::Path& b) {
    const std::optional<FileIdentity> first = rtl::IdentityOf(a);
    const std::optional<FileIdentity> second = first ? rtl::IdentityOf(b) : std::nullopt;
    return second && first->device == second->device;
}

RecordedCopies::RecordedCopies(const Journal& journal) {
    for (const CopyRecord& copy : journal.copies) {
        byFile_.emplace(Key{copy.identity.device, copy.identity.inode}, &copy);
        byName_.emplace(copy.name, &copy);
    }
}

NumbersHold::NumbersHold(const Journal& journal)
    : journal_(journal), sourceAfresh_(rtl::NumbersFilesAfresh(journal.header.source)),
      destinationAfresh_(rtl::NumbersFilesAfresh(journal.header.destination)) {
    if (sourceAfresh_) source_ = rtl::MountSession(journal.header.source);
    if (destinationAfresh_) destination_ = rtl::MountSession(journal.header.destination);
}

bool NumbersHold::AtSource(std::size_t mounts) const {
    return !sourceAfresh_ ||
           (!source_.empty() && mounts < journal_.mounts.size() && journal_.mounts[mounts].source == source_);
}

bool NumbersHold::AtDestination(std::size_t mounts) const {
    return !destinationAfresh_ || (!destination_.empty() && mounts < journal_.mounts.size() &&
                                   journal_.mounts[mounts].destination == destination_);
}

bool RecordedCopies::Made(const FileIdentity& found, const NumbersHold& numbers, bool atSource) const {
    const auto [first, last] = byFile_.equal_range(Key{found.device, found.inode});
    for (auto at = first; at != last; ++at) {
        if (!(atSource ? numbers.AtSource(at->second->mounts) : numbers.AtDestination(at->second->mounts))) continue;
        const FileIdentity& made = at->second->identity;
        // An inode number is given again once its file is gone: its birth, where the filesystem keeps
        // one, tells the recorded file from a later one (an undo gives its copy back its time after
        // it is named); elsewhere the size and time it was recorded with.
        const rtl::FileTime unknown;
        if (!(made.birth == unknown) && !(found.birth == unknown)
                ? made.birth == found.birth
                : made.size == found.size && made.mtime == found.mtime)
            return true;
    }
    return false;
}

bool RecordedCopies::Resembles(const rtl::Path& name, const FileIdentity& found) const {
    const auto [first, last] = byName_.equal_range(name);
    for (auto at = first; at != last; ++at)
        if (SameRecordedFile(at->second->identity, found, true)) return true;
    return false;
}

} // namespace journal
