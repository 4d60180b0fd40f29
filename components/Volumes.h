// The mounted volumes a drive selector offers where drives are mount points: which ones hold user files, and how each reads.
#pragma once

#include "components/DriveSelectorModel.h"
#include "rtl/FileServices.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace components {

/// What the system reports of one mounted volume.
struct VolumeInfo {
    rtl::Path mountPoint;       ///< raw bytes of the mount point
    std::string fileSystemType; ///< as the mount table has it ("ext4", "nfs4", "fuse.sshfs")
    std::string label;          ///< the volume label, UTF-8; empty when it has none
    std::string device;         ///< the mount source ("/dev/sda1", "server:/export")
    bool removable = false;     ///< the device is flagged removable by the system
    bool usable = true;         ///< the mount point is a directory reachable by its exact bytes
};

/// The file-system types that hold no user files (kernel interfaces, control and container layers).
std::span<const std::string_view> PseudoFileSystemTypes();

/// True when a volume of the type mounted there holds no user files; an overlay counts only as the root.
bool IsPseudoFileSystem(std::string_view type, const rtl::Path& mountPoint);

/// True for mount points that the system keeps for its own state rather than for user files.
bool IsSystemMountPoint(const rtl::Path& mountPoint);

/// True for the places where desktops mount removable media (/media/..., /run/media/...).
bool IsRemovableMountPoint(const rtl::Path& mountPoint);

/// True for a network file-system type.
bool IsNetworkFileSystem(std::string_view type);

/// The selector's entries for the volumes: user volumes only, one per mount point, ordered by mount point.
std::vector<DriveEntry> DriveEntries(const std::vector<VolumeInfo>& volumes);

/// The mount point of the volume that holds the path, by the longest mount point that is a prefix of it
/// at a separator; empty when none does.
rtl::Path VolumeHolding(const rtl::Path& path, const std::vector<rtl::Path>& mountPoints);

/// The drive of a directory among the volumes: the mount point of the one that holds it, offered or not
/// (a directory on a volume left out belongs to that volume, not to the one mounted above it).
DriveOf MountPointDriveOf(const std::vector<VolumeInfo>& volumes);

} // namespace components
