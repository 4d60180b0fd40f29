// Test support on Linux: filesystems made for one test (loop images, a small tmpfs) and runs of other programs.
#pragma once

#include "rtl/FileServices.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

/// Runs the program (looked up in PATH and the sbin directories) and waits for it; its exit status,
/// 128 + the signal that ended it, or 127 when it cannot be started. Its output (standard output and
/// error together) goes to output when given, and is thrown away otherwise.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

/// True when the program can be found as RunProgram looks for it.
bool HaveProgram(const std::string& name);

/// The argument vector that runs argv as the unprivileged user and group 65534 (setpriv, no
/// supplementary groups); for a test that runs as root.
std::vector<std::string> AsUnprivileged(const std::vector<std::string>& argv);

/// The user and group that AsUnprivileged runs as.
inline constexpr unsigned UnprivilegedId = 65534;

/// The filesystems a test can have made for it.
enum class VolumeKind {
    ExfatFuse,   ///< exFAT through FUSE (mkfs.exfat image on a loop device)
    Ntfs3g,      ///< NTFS through FUSE (mkntfs image on a loop device)
    KernelVfat,  ///< FAT32 through the kernel's own driver, where this kernel has one
    KernelExfat, ///< exFAT through the kernel's own driver, where this kernel has one
    SmallTmpfs,  ///< a tmpfs of the given size, for running out of space
};

/// A short name of the kind, for test names and messages.
const char* VolumeName(VolumeKind kind);

/// One filesystem made and mounted for a test. It is unmounted, its loop device detached and its
/// image and mount point removed when the object ends, also when the test has failed.
class ScratchVolume {
public:
    /// Makes and mounts a filesystem of about bytes; when that cannot be done, Root() is empty and
    /// Why() gives the reason (no root, no FUSE, a missing tool or driver, or the mount's own message).
    ScratchVolume(VolumeKind kind, std::uint64_t bytes);
    ~ScratchVolume();
    ScratchVolume(const ScratchVolume&) = delete;
    ScratchVolume& operator=(const ScratchVolume&) = delete;

    /// The mount point (absolute, no trailing separator); empty when the volume could not be made.
    const rtl::Path& Root() const { return mounted_ ? mountPoint_ : empty_; }
    /// Root() + "/" + name.
    rtl::Path At(const rtl::Path& name) const { return Root() + "/" + name; }
    /// Why the volume could not be made; empty when it was.
    const std::string& Why() const { return why_; }
    /// Unmounts the volume and mounts it again, as a stick pulled out and put back; false, with
    /// Why() saying why, when either fails (Root() is then empty).
    bool Remount();

private:
    bool Fail(const std::string& why);
    bool Unmount();
    void TearDown();

    std::vector<std::string> mountCommand_;
    VolumeKind kind_;
    rtl::Path base_;
    rtl::Path mountPoint_;
    rtl::Path image_;
    std::string loopDevice_;
    bool mounted_ = false;
    std::string why_;
    rtl::Path empty_;
};

/// A directory served by an OpenSSH server of the test's own (a free loopback port, its own host key,
/// client key, authorized keys and configuration, the sftp subsystem in the server's process) and
/// mounted through sshfs. On teardown, also when the test has failed, the mount goes, the server is
/// stopped and every file of the fixture is removed.
class SshfsMount {
public:
    /// Starts the server and mounts its served directory; when that cannot be done, Root() is empty and
    /// Why() gives the reason (no sshd, sshfs or FUSE, or the tools' own message). serverPrefix, when
    /// given, is put before the server's command line: {"strace", "-f", "-o", log, ...} traces the
    /// server's side of every file operation made through the mount.
    explicit SshfsMount(const std::vector<std::string>& serverPrefix = {});
    ~SshfsMount();
    SshfsMount(const SshfsMount&) = delete;
    SshfsMount& operator=(const SshfsMount&) = delete;

    /// The mount point (absolute, no trailing separator); empty when the mount could not be made.
    const rtl::Path& Root() const { return mounted_ ? mountPoint_ : empty_; }
    /// Root() + "/" + name.
    rtl::Path At(const rtl::Path& name) const { return Root() + "/" + name; }
    /// The directory the server serves: what the mount shows, seen on the server's side.
    const rtl::Path& Served() const { return mounted_ ? served_ : empty_; }
    /// Why the mount could not be made; empty when it was.
    const std::string& Why() const { return why_; }
    /// Unmounts and mounts again with the same server, as a network mount that was lost; false,
    /// with Why() saying why, when either fails (Root() is then empty).
    bool Remount();

private:
    bool Fail(const std::string& why);
    bool Unmount();
    bool StartServer(const std::vector<std::string>& serverPrefix, int port);
    void StopServer();
    void TearDown();

    rtl::Path base_;
    rtl::Path mountPoint_;
    rtl::Path served_;
    pid_t server_ = -1;
    std::vector<std::string> mountCommand_;
    bool mounted_ = false;
    std::string why_;
    rtl::Path empty_;
};

} // namespace testsupport
