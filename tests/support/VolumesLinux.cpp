// Test support on Linux: loop images mounted through FUSE or the kernel, a small tmpfs, and program runs.
#include "tests/support/Volumes.h"

#include "tests/support/TempTree.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // Root's tools (mkfs.*, losetup, mount.*) are in the sbin directories, which a test's PATH may lack.
    path += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream directories(path);
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (directory.empty()) continue;
        const std::string candidate = directory + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool KernelHas(const std::string& filesystem) {
    std::ifstream list("/proc/filesystems");
    std::string line;
    while (std::getline(list, line)) {
        const std::size_t tab = line.rfind('\t');
        if (line.substr(tab == std::string::npos ? 0 : tab + 1) == filesystem) return true;
    }
    return false;
}

// The kernel's driver, loaded when it is a module that this system has.
bool KernelDriver(const std::string& filesystem) {
    if (KernelHas(filesystem)) return true;
    if (HaveProgram("modprobe")) RunProgram({"modprobe", "-q", filesystem});
    return KernelHas(filesystem);
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

} // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    if (argv.empty()) return 127;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return 127;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return 127;
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string collected;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            collected.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    if (child < 0) return 127;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (output != nullptr) *output = collected;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool HaveProgram(const std::string& name) {
    return !FindProgram(name).empty();
}

std::vector<std::string> AsUnprivileged(const std::vector<std::string>& argv) {
    const std::string id = std::to_string(UnprivilegedId);
    std::vector<std::string> full{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

const char* VolumeName(VolumeKind kind) {
    switch (kind) {
    case VolumeKind::ExfatFuse: return "exfat-fuse";
    case VolumeKind::Ntfs3g: return "ntfs-3g";
    case VolumeKind::KernelVfat: return "vfat";
    case VolumeKind::KernelExfat: return "exfat";
    case VolumeKind::SmallTmpfs: return "tmpfs";
    }
    return "?";
}

bool ScratchVolume::Fail(const std::string& why) {
    why_ = std::string(VolumeName(kind_)) + ": " + why;
    TearDown();
    return false;
}

ScratchVolume::ScratchVolume(VolumeKind kind, std::uint64_t bytes) : kind_(kind) {
    if (geteuid() != 0) {
        Fail("needs root to mount a filesystem");
        return;
    }
    const bool fuse = kind == VolumeKind::ExfatFuse || kind == VolumeKind::Ntfs3g;
    if (fuse && access("/dev/fuse", R_OK | W_OK) != 0) {
        Fail("needs /dev/fuse");
        return;
    }
    if (kind == VolumeKind::KernelVfat && !KernelDriver("vfat")) {
        Fail("this kernel has no vfat driver (/proc/filesystems, modprobe)");
        return;
    }
    if (kind == VolumeKind::KernelExfat && !KernelDriver("exfat")) {
        Fail("this kernel has no exfat driver (/proc/filesystems, modprobe)");
        return;
    }
    base_ = MakeUniqueDirectory();
    if (base_.empty()) {
        Fail("cannot make a directory for the image");
        return;
    }
    mountPoint_ = base_ + "/mnt";
    if (mkdir(mountPoint_.c_str(), 0755) != 0) {
        Fail("cannot make the mount point");
        return;
    }
    std::string output;
    if (kind == VolumeKind::SmallTmpfs) {
        if (RunProgram({"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(bytes), "zorvant-test", mountPoint_},
                       &output) != 0) {
            Fail("mount: " + Trimmed(output));
            return;
        }
        mounted_ = true;
        return;
    }

    std::vector<std::string> make;
    std::vector<std::string> mount;
    switch (kind) {
    case VolumeKind::ExfatFuse: make = {"mkfs.exfat"}; mount = {"mount.exfat-fuse"}; break;
    case VolumeKind::Ntfs3g: make = {"mkntfs", "-Q", "-F", "-q"}; mount = {"ntfs-3g"}; break;
    case VolumeKind::KernelVfat: make = {"mkfs.vfat", "-F", "32"}; mount = {"mount", "-t", "vfat"}; break;
    case VolumeKind::KernelExfat: make = {"mkfs.exfat"}; mount = {"mount", "-t", "exfat"}; break;
    case VolumeKind::SmallTmpfs: break;
    }
    for (const std::string& tool : {make[0], mount[0], std::string("losetup")}) {
        if (!HaveProgram(tool)) {
            Fail("needs " + tool + " (tools/setup installs it)");
            return;
        }
    }
    image_ = base_ + "/image";
    // Sparse: the image takes only what the filesystem writes into it.
    const int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (fd >= 0) close(fd);
    if (!sized) {
        Fail("cannot make the image file");
        return;
    }
    make.push_back(image_);
    if (RunProgram(make, &output) != 0) {
        Fail(make[0] + ": " + Trimmed(output));
        return;
    }
    if (RunProgram({"losetup", "--find", "--show", image_}, &output) != 0) {
        Fail("losetup: " + Trimmed(output));
        return;
    }
    loopDevice_ = Trimmed(output);
    mount.push_back(loopDevice_);
    mount.push_back(mountPoint_);
    if (RunProgram(mount, &output) != 0) {
        Fail(mount[0] + ": " + Trimmed(output));
        return;
    }
    mounted_ = true;
}

ScratchVolume::~ScratchVolume() {
    TearDown();
}

void ScratchVolume::TearDown() {
    if (mounted_) {
        // What a failed test left behind is removed first, so that nothing keeps the mount busy.
        for (const rtl::Path& name : ListNames(mountPoint_)) RemoveTree(mountPoint_ + "/" + name);
        bool unmounted = false;
        for (int attempt = 0; attempt < 50 && !unmounted; ++attempt) {
            unmounted = RunProgram({"umount", mountPoint_}) == 0;
            if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Still busy: detached from the tree now, released by the kernel once the last user goes.
        if (!unmounted) RunProgram({"umount", "-l", mountPoint_});
        mounted_ = false;
    }
    if (!loopDevice_.empty()) {
        // A FUSE daemon may still hold the device for a moment after the unmount.
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (RunProgram({"losetup", "-d", loopDevice_}) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        loopDevice_.clear();
    }
    if (!base_.empty()) {
        rmdir(mountPoint_.c_str());
        if (!image_.empty()) unlink(image_.c_str());
        rmdir(base_.c_str());
        base_.clear();
    }
}

} // namespace testsupport
