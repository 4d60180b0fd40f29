// The volume rules of the drive selector on a system of mount points, kept as data so that each list can be checked on its own.
#include "components/Volumes.h"

#include <algorithm>
#include <array>
#include <map>

namespace components {

namespace {

// tmpfs is deliberately absent: /tmp and /dev/shm are tmpfs on many systems and users keep files there.
constexpr std::array<std::string_view, 28> kPseudoTypes = {
    "proc",     "sysfs",    "devpts",    "swap",       "rpc_pipefs",      "usbfs",       "binfmt_misc",
    "devtmpfs", "cgroup",   "cgroup2",   "securityfs", "pstore",          "bpf",         "tracefs",
    "debugfs",  "configfs", "fusectl",   "mqueue",     "hugetlbfs",       "autofs",      "rootfs",
    "nsfs",     "efivarfs", "selinuxfs", "nfsd",       "fuse.gvfsd-fuse", "fuse.portal", "overlay",
};

constexpr std::array<std::string_view, 14> kNetworkTypes = {
    "nfs", "nfs4",  "cifs",       "smb3",        "smbfs", "ncpfs",          "afs",
    "9p",  "sshfs", "fuse.sshfs", "fuse.rclone", "ceph",  "fuse.glusterfs", "davfs",
};

bool HasPrefixDirectory(const rtl::Path& path, std::string_view directory) {
    return path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

} // namespace

std::span<const std::string_view> PseudoFileSystemTypes() {
    return kPseudoTypes;
}

bool IsPseudoFileSystem(std::string_view type, const rtl::Path& mountPoint) {
    // A container's root is an overlay and holds the user's files; any other overlay is a layer of one.
    if (type == "overlay") return mountPoint != "/";
    const auto types = PseudoFileSystemTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

bool IsSystemMountPoint(const rtl::Path& mountPoint) {
    // /run/media is where removable media go; the rest of /run, like /proc, /sys and /dev, is the
    // system's own state. /dev/shm is the exception that users write to.
    if (IsRemovableMountPoint(mountPoint)) return false;
    if (mountPoint == "/dev/shm") return false;
    for (std::string_view top : {"/proc", "/sys", "/dev", "/run", "/var/run", "/var/lock"}) {
        if (mountPoint == top || HasPrefixDirectory(mountPoint, top)) return true;
    }
    return false;
}

bool IsRemovableMountPoint(const rtl::Path& mountPoint) {
    return HasPrefixDirectory(mountPoint, "/media") || HasPrefixDirectory(mountPoint, "/run/media");
}

bool IsNetworkFileSystem(std::string_view type) {
    return std::find(kNetworkTypes.begin(), kNetworkTypes.end(), type) != kNetworkTypes.end();
}

std::vector<DriveEntry> DriveEntries(const std::vector<VolumeInfo>& volumes) {
    // Keyed by the raw mount point: ordered by its bytes, and a volume mounted over another at the same
    // place (later in the mount table) replaces it, as it hides it on disk.
    std::map<rtl::Path, DriveEntry> byMountPoint;
    for (const VolumeInfo& volume : volumes) {
        if (!volume.usable || volume.mountPoint.empty()) continue;
        if (IsPseudoFileSystem(volume.fileSystemType, volume.mountPoint)) continue;
        if (IsSystemMountPoint(volume.mountPoint)) continue;
        DriveEntry entry;
        entry.root = volume.mountPoint;
        if (IsNetworkFileSystem(volume.fileSystemType)) {
            entry.kind = DriveKind::Network;
        } else if (volume.removable || IsRemovableMountPoint(volume.mountPoint)) {
            entry.kind = DriveKind::Removable;
        }
        // A network volume's connection name is its mount source.
        entry.text = DriveEntryText(entry.kind, volume.mountPoint, volume.label,
                                    entry.kind == DriveKind::Network ? volume.device : std::string());
        byMountPoint.insert_or_assign(volume.mountPoint, std::move(entry));
    }
    std::vector<DriveEntry> entries;
    entries.reserve(byMountPoint.size());
    for (auto& [mountPoint, entry] : byMountPoint) entries.push_back(std::move(entry));
    return entries;
}

rtl::Path VolumeHolding(const rtl::Path& path, const std::vector<rtl::Path>& mountPoints) {
    rtl::Path best;
    bool found = false;
    for (const rtl::Path& mountPoint : mountPoints) {
        const bool holds = mountPoint == "/" ? path.starts_with('/')
                                             : path == mountPoint || HasPrefixDirectory(path, mountPoint);
        if (holds && (!found || mountPoint.size() > best.size())) {
            best = mountPoint;
            found = true;
        }
    }
    return best;
}

DriveOf MountPointDriveOf(const std::vector<VolumeInfo>& volumes) {
    std::vector<rtl::Path> mountPoints;
    for (const VolumeInfo& volume : volumes) mountPoints.push_back(volume.mountPoint);
    return [mountPoints](const rtl::Path& directory) { return VolumeHolding(directory, mountPoints); };
}

} // namespace components
