// Between the no-replace rename and the move to another filesystem on POSIX: what each side asks of the other.
#pragma once

#include "rtl/FileServices.h"

#include <cstdint>
#include <sys/stat.h>

namespace rtl::across {

/// A source whose copy stands at its destination and that is removed once the copy is durable.
struct PendingSource {
    Path source;
    Path destination;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    struct timespec changed;
};

/// The group's open descriptor of a destination directory, held until the group is durable; -1
/// when it cannot be opened. Provided by the group.
int GroupDirectory(const Path& path);

/// The device of a directory descriptor that GroupDirectory gave; 0 for any other. Provided by the group.
dev_t DeviceOfGroupDirectory(int fd);

/// Hands a finished copy to the group, whose source goes once the copy is durable. Provided by the group.
void Queue(const Path& source, const Path& destination, const struct stat& st, std::uint64_t bytes);

/// Moves a regular file or a symbolic link to another filesystem, never replacing; true when
/// the copy stands at newPath and its source is queued for removal.
bool MoveAcross(const Path& oldPath, const Path& newPath);

/// Removes the source of a durable copy when it is still the entry that was copied: the link count
/// it had, or 0 when it was left in place. ownUnlink: the group has removed another name of that inode.
nlink_t RemoveCopiedSource(const PendingSource& entry, bool ownUnlink);

/// Bytes this process has copied so far to move files across filesystems.
std::uint64_t BytesCopied();

} // namespace rtl::across
