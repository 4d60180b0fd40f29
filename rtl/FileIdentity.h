// What identifies a file as it stands, and what its filesystem keeps of it: asked without changing anything.
#pragma once

#include "rtl/FileServices.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace rtl {

/// What identifies a file at the moment it was seen: a moved or copied file is recognised by it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    FileTime mtime;         ///< last modification
    std::uint32_t mode = 0; ///< permission bits (07777) where the system keeps them; no part of the identity
    FileTime
        birth; ///< when it came into being, where the filesystem tells (zero otherwise); told apart by copy records only
    /// The same file as it was: device, inode, size and modification time.
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime == b.mtime;
    }
};

/// What stands at a path, following symbolic links.
enum class PathKind { Directory, Missing, NotDirectory, Unreadable };

/// Looks at the path without changing anything; on Unreadable, cause is the system's error.
PathKind InspectPath(const Path& path, int& cause);

/// The path with every symbolic link in it resolved, in directory-text form; empty on failure.
Path ResolveLinks(const Path& path);

/// What stands at the path, never following a symbolic link; nothing when nothing can be examined there.
std::optional<FileIdentity> IdentityOf(const Path& path);

/// IdentityOf for paths asked in turn, most of them in the same directory as the one before: that
/// directory is looked up once while the paths stay in it (and answers for the directory it was
/// then), not once for every path.
class IdentityReader {
public:
    IdentityReader();
    ~IdentityReader();
    IdentityReader(const IdentityReader&) = delete;
    IdentityReader& operator=(const IdentityReader&) = delete;

    /// What stands at the path, never following a symbolic link; nothing when nothing can be examined there.
    std::optional<FileIdentity> Of(const Path& path);

    /// The platform's state.
    struct State;

private:
    std::unique_ptr<State> state_;
};

/// True when the path names a symbolic link; target then receives what the link holds.
bool ReadLinkTarget(const Path& path, Path& target);

/// True when the path leads to an entry, following links.
bool Resolves(const Path& path);

/// True when the entry at the path (never a link followed) belongs to this process's effective user.
bool OwnedBySelf(const Path& path);

/// True when the filesystem that holds the path gives its files device and inode numbers afresh on
/// each mount (through FUSE, a network filesystem, FAT and exFAT): there a file is told by its name,
/// size and modification time, not by its numbers.
bool NumbersFilesAfresh(const Path& path);

/// Removes the file (or link) at the path only while it is the file identified (its device, inode,
/// size and modification time): looked at and removed through its directory held open, so that no
/// directory put in its directory's place meanwhile is reached (POSIX); through a handle on the file
/// itself, which no other file can take the place of (Windows). True when it was removed; else false,
/// with error 0 where another file stands there now or none does, or the system's error.
bool RemoveFileIfStill(const Path& path, const FileIdentity& identity, int& error);

/// What tells the mount that holds the path from every other mount there has been or will be (the
/// system's boot, and the number the system gave the mount then, which it never gives again): on a
/// filesystem that numbers files afresh, a file's numbers tell it only within one such mount. Empty
/// where the system cannot tell it.
std::string MountSession(const Path& path);

} // namespace rtl
