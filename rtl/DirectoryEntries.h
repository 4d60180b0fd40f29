// Single changes to directory entries beyond the engine's moves: a directory made, a file renamed within its
// filesystem without replacing anything, a file's mode and time given back, and what a directory lets this
// process do.
#pragma once

#include "rtl/FileServices.h"

#include <cstdint>
#include <optional>

namespace rtl {

/// Creates the directory (its parent must exist); 0, or the system error.
int MakeDirectory(const Path& path);

/// Makes the directory, and each parent of it that is missing, every one made readable by its owner
/// alone where the system keeps permission bits; one that stands is left as it is. 0, or the system
/// error (a path that is not absolute is refused).
int MakePrivateDirectories(const Path& directory);

/// Renames within one filesystem without ever replacing what stands at the new path; 0, or the system
/// error (the system's "exists" error for a taken name). Where the filesystem has no rename that
/// refuses a taken name, a hard link (which never replaces either) and then the old name's removal;
/// a directory, which cannot be linked, is then refused.
int RenameWithoutReplacing(const Path& from, const Path& to);

/// Gives the file at the path the permission bits and the modification time given (either may be
/// left as it is), where the system keeps them (a link keeps its own mode); 0, or the system error.
int RestoreModeAndTime(const Path& path, std::optional<std::uint32_t> mode, std::optional<FileTime> mtime);

/// Bytes that an unprivileged writer may still store in the directory's filesystem; nothing when unknown.
std::optional<std::uint64_t> FreeBytes(const Path& directory);

/// True when this process may create entries in the directory (its filesystem is not read-only).
bool DirectoryWritable(const Path& directory);

/// True when only an entry's owner may take it out of the directory (the sticky bit) and this process
/// neither owns the directory nor has the right to take out anyone's entry.
bool OwnersOnlyTakeOut(const Path& directory);

/// True when this process may give a file any owner (a copy keeps its source's owner wherever the
/// destination can hold it); false when only its own.
bool MayGiveAnyOwner();

} // namespace rtl
