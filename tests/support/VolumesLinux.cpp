// Test support on Linux: loop images mounted through FUSE or the kernel, a small tmpfs, and program runs.
#include "tests/support/Volumes.h"

#include "tests/support/TempTree.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

std::string FindProgram(const std::string& name) {
    // A name with a slash is taken as a path and returned unchecked; a wrong one shows when it is
    // run.
    if (name.find('/') != std::string::npos) return name;
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // Root's tools (mkfs.*, losetup, mount.*) are in the sbin directories, which a test's PATH may lack.
    path += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream directories(path);
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // An empty entry in PATH would mean the current directory and is passed over.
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
        // Lines look like "nodev<tab>tmpfs" or "<tab>vfat": the name is what follows the last tab,
        // compared whole so that "fat" does not match "vfat".
        const std::size_t tab = line.rfind('\t');
        if (line.substr(tab == std::string::npos ? 0 : tab + 1) == filesystem) return true;
    }
    return false;
}

// The kernel's driver, loaded when it is a module that this system has.
bool KernelDriver(const std::string& filesystem) {
    if (KernelHas(filesystem)) return true;
    // The exit status of modprobe is not used; the second look at the kernel's list decides.
    if (HaveProgram("modprobe")) RunProgram({"modprobe", "-q", filesystem});
    return KernelHas(filesystem);
}

// Tools end their output with a newline. It has to go before the text serves as an argument, as
// the loop device's path does, or is put into a message.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The mode applies when the file is created, less the umask. A short write counts as a failure,
// and the descriptor is closed in either case because close stands first in the result.
bool WriteText(const std::string& path, const std::string& text, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

// Starts argv (argv[0] an absolute path or found in PATH) in a process group of its own, its output
// appended to the log file; the child's process id, or -1.
pid_t Start(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t child = fork();
    if (child == 0) {
        // The group takes the child's process id as its own, so kill with the negated id reaches
        // the child and the processes it starts in that group.
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int null = open("/dev/null", O_RDONLY);
        // Exit status 127 stands for a program that could not be started, here and after a failed
        // exec, as in RunProgram.
        if (out < 0 || null < 0) _exit(127);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return child;
}

// Like RunProgram, but with the output in a file: a program that leaves a child of its own running
// (sshfs keeps its ssh) would otherwise hold the pipe open for ever.
int RunLogged(const std::vector<std::string>& argv, const std::string& log, std::string& output) {
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return 127;
    std::vector<std::string> full = argv;
    full[0] = program;
    // Start appends to the log, so the text of an earlier run, such as the mount before a Remount,
    // would otherwise be reported again.
    unlink(log.c_str());
    const pid_t child = Start(full, log);
    if (child < 0) return 127;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Read once the program itself has ended; children it left running may still have the file
    // open.
    output = Trimmed(ReadText(log));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A loopback port that is free at this moment: the kernel's choice for a socket bound to port 0.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    // After bind the address still holds port 0; getsockname fills in the port the kernel chose,
    // in network byte order.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    // Closing gives the port up so that the server can bind it. From here on another program may
    // take it too, which the constructor's retries allow for.
    close(fd);
    return port;
}

bool Accepting(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // A completed connection shows that something listens on the port. It is closed at once
    // without any data sent.
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

} // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    if (argv.empty()) return 127;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return 127;
    int pipeFds[2];
    // The pipe's own descriptors close at exec, while the copies made by dup2 on 1 and 2 stay
    // open, since dup2 does not carry the flag over.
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
    // The parent's write end must go before reading, or the loop below would wait for an end of
    // file that cannot come.
    close(pipeFds[1]);
    std::string collected;
    char buffer[4096];
    for (;;) {
        // The pipe is drained before the wait: a child with more output than the pipe holds would
        // block on its write and not end. End of file comes when the last process holding the
        // write end has closed it.
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            collected.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    // A failed fork is dealt with here, after the pipe is closed; with no writer left the loop
    // above ended at once.
    if (child < 0) return 127;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Stored whatever the exit status, so that callers can quote the tool's message. The earlier
    // returns of 127 leave output as it was.
    if (output != nullptr) *output = collected;
    // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool HaveProgram(const std::string& name) {
    return !FindProgram(name).empty();
}

std::vector<std::string> AsUnprivileged(const std::vector<std::string>& argv) {
    const std::string id = std::to_string(UnprivilegedId);
    // The closing "--" keeps setpriv from taking options of argv as its own. Clearing the groups
    // matters because root's supplementary groups could still grant access after the user has
    // changed.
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

// Can be called at any stage, since TearDown undoes just what the members show as made. It returns
// false so that callers can return its result directly.
bool ScratchVolume::Fail(const std::string& why) {
    why_ = std::string(VolumeName(kind_)) + ": " + why;
    TearDown();
    return false;
}

ScratchVolume::ScratchVolume(VolumeKind kind, std::uint64_t bytes) : kind_(kind) {
    // The needs that can be tested without making anything come first; a failure there leaves
    // nothing behind.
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
    // From here each thing made is recorded in a member at once, so that a later Fail can remove
    // it.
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
        // A tmpfs needs neither image nor loop device. No mountCommand_ is kept for it, so Remount
        // ends in Fail; mounting again would give an empty filesystem anyway.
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
    case VolumeKind::ExfatFuse:
        make = {"mkfs.exfat"};
        mount = {"mount.exfat-fuse"};
        break;
    case VolumeKind::Ntfs3g:
        // Quick format, which skips zeroing the volume; -F is needed because the target is a plain
        // file and not a block device.
        make = {"mkntfs", "-Q", "-F", "-q"};
        mount = {"ntfs-3g"};
        break;
    case VolumeKind::KernelVfat:
        // The FAT size is given outright; otherwise mkfs.vfat would choose it by the size of the
        // image.
        make = {"mkfs.vfat", "-F", "32"};
        mount = {"mount", "-t", "vfat"};
        break;
    case VolumeKind::KernelExfat:
        make = {"mkfs.exfat"};
        mount = {"mount", "-t", "exfat"};
        break;
    // Has returned above, so make and mount each have a first element for the tool check below.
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
    // A failed open skips ftruncate and leaves sized false, so both failures meet in one message
    // after the descriptor is closed.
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
    // With --show losetup prints the device it picked, such as "/dev/loop0" and a newline;
    // trimmed, that is the name used for mounting and detaching.
    if (RunProgram({"losetup", "--find", "--show", image_}, &output) != 0) {
        Fail("losetup: " + Trimmed(output));
        return;
    }
    // Kept before the mount is tried, so that a failed mount still has its device detached.
    loopDevice_ = Trimmed(output);
    mount.push_back(loopDevice_);
    mount.push_back(mountPoint_);
    // Complete with device and mount point: Remount runs the same command again on the device,
    // which stays attached in between.
    mountCommand_ = mount;
    if (RunProgram(mount, &output) != 0) {
        Fail(mount[0] + ": " + Trimmed(output));
        return;
    }
    mounted_ = true;
}

ScratchVolume::~ScratchVolume() {
    TearDown();
}

bool ScratchVolume::Unmount() {
    bool unmounted = false;
    // Up to 50 tries 100 ms apart, about 5 s, for a last user to let go. mounted_ is cleared even
    // when all of them fail, so the caller has to detach the mount itself.
    for (int attempt = 0; attempt < 50 && !unmounted; ++attempt) {
        unmounted = RunProgram({"umount", mountPoint_}) == 0;
        if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    mounted_ = false;
    return unmounted;
}

bool ScratchVolume::Remount() {
    if (!mounted_ || mountCommand_.empty()) return Fail("not mounted");
    if (!Unmount()) {
        // Unmount has cleared mounted_, so the TearDown within Fail skips its unmount part; the
        // lazy unmount has to happen here.
        RunProgram({"umount", "-l", mountPoint_});
        return Fail("umount: the volume stayed busy");
    }
    // A FUSE daemon lets go of the device a moment after the unmount: mounted again once it has.
    std::string output;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (RunProgram(mountCommand_, &output) == 0) {
            mounted_ = true;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The message is that of the last try, as each run overwrites output.
    return Fail(mountCommand_[0] + ": " + Trimmed(output));
}

// Works from the outside in: mount, loop device, then files. Each part clears its mark, so the
// destructor's call after an earlier Fail finds nothing left to do.
void ScratchVolume::TearDown() {
    if (mounted_) {
        // What a failed test left behind is removed first, so that nothing keeps the mount busy.
        for (const rtl::Path& name : ListNames(mountPoint_)) RemoveTree(mountPoint_ + "/" + name);
        // Still busy: detached from the tree now, released by the kernel once the last user goes.
        if (!Unmount()) RunProgram({"umount", "-l", mountPoint_});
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
        // Plain rmdir in place of RemoveTree: it takes empty directories alone, so nothing inside
        // a mount that is still attached can be deleted.
        rmdir(mountPoint_.c_str());
        if (!image_.empty()) unlink(image_.c_str());
        rmdir(base_.c_str());
        base_.clear();
    }
}

// As with ScratchVolume, TearDown copes with a fixture made only in part. The reason is built
// before the call, so text read from a log survives the log's removal.
bool SshfsMount::Fail(const std::string& why) {
    why_ = "sshfs: " + why;
    TearDown();
    return false;
}

SshfsMount::SshfsMount(const std::vector<std::string>& serverPrefix) {
    for (const char* tool : {"sshd", "ssh", "ssh-keygen", "sshfs"}) {
        if (!HaveProgram(tool)) {
            Fail(std::string("needs ") + tool + " (tools/setup installs it)");
            return;
        }
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        Fail("needs /dev/fuse");
        return;
    }
    // Without root, FUSE mounts go through the fusermount3 helper, which Unmount uses as well.
    if (geteuid() != 0 && !HaveProgram("fusermount3")) {
        Fail("needs root or fusermount3 to mount through FUSE");
        return;
    }
    base_ = MakeUniqueDirectory();
    if (base_.empty()) {
        Fail("cannot make a directory for the server");
        return;
    }
    // The two directories lie side by side, so the mount does not cover the served one and
    // Served() stays readable directly.
    served_ = base_ + "/served";
    mountPoint_ = base_ + "/mnt";
    if (mkdir(served_.c_str(), 0755) != 0 || mkdir(mountPoint_.c_str(), 0755) != 0) {
        Fail("cannot make the served directory or the mount point");
        return;
    }
    std::string output;
    for (const char* key : {"host_key", "client_key"}) {
        // Writes the private key to the named file and the public half beside it with ".pub"
        // added; the client's public half becomes authorized_keys below.
        if (RunProgram({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "zorvant-test", "-f", base_ + "/" + key},
                       &output) != 0) {
            Fail("ssh-keygen: " + Trimmed(output));
            return;
        }
    }
    if (!WriteText(base_ + "/authorized_keys", ReadText(base_ + "/client_key.pub"), 0600)) {
        Fail("cannot write authorized_keys");
        return;
    }
    // The server's unprivileged half runs chrooted there; a system that never started its own server
    // may not have it yet.
    if (geteuid() == 0) mkdir("/run/sshd", 0755);
    int port = -1;
    // StartServer has three outcomes: server_ set on success; server_ at -1 with why_ empty when
    // the port was taken, which leads to another round; why_ filled by Fail for anything else,
    // which ends the constructor.
    for (int attempt = 0; attempt < 5 && server_ < 0; ++attempt) {
        port = FreeLoopbackPort();
        if (port < 0) {
            Fail("no free loopback port");
            return;
        }
        // Another program may take the port between the choice and the server's bind: choose again.
        if (!StartServer(serverPrefix, port) && !why_.empty()) return;
    }
    if (server_ < 0) {
        Fail("sshd found no free port: " + Trimmed(ReadText(base_ + "/sshd.log")));
        return;
    }
    // The entry lives in static storage that a later lookup may overwrite, so the name is copied
    // into mountCommand_ straight away.
    const passwd* user = getpwuid(geteuid());
    if (user == nullptr) {
        Fail("this user has no name");
        return;
    }
    // Nothing of the user's own ssh configuration or known hosts takes part.
    const std::string options = "IdentityFile=" + base_ + "/client_key" +
                                ",IdentitiesOnly=yes,BatchMode=yes,StrictHostKeyChecking=no,"
                                "UserKnownHostsFile=/dev/null,LogLevel=ERROR,port=" +
                                std::to_string(port);
    // Each element is one argument and no shell takes part, so paths need no quoting. The port is
    // part of the command, which ties a Remount to this same server.
    mountCommand_ = {"sshfs",    "-F", "/dev/null", "-o", options, std::string(user->pw_name) + "@127.0.0.1:" + served_,
                     mountPoint_};
    if (RunLogged(mountCommand_, base_ + "/sshfs.log", output) != 0) {
        // Both sides' messages are joined here, before Fail removes the directory that holds the
        // logs.
        Fail("sshfs: " + output + "; sshd: " + Trimmed(ReadText(base_ + "/sshd.log")));
        return;
    }
    mounted_ = true;
}

// Returns true once the port accepts connections. A false return with why_ empty means that the
// port was taken.
bool SshfsMount::StartServer(const std::vector<std::string>& serverPrefix, int port) {
    const passwd* user = getpwuid(geteuid());
    const std::string config = base_ + "/sshd_config";
    const std::string text = "Port " + std::to_string(port) +
                             "\n"
                             "ListenAddress 127.0.0.1\n"
                             "HostKey " +
                             base_ +
                             "/host_key\n"
                             "PidFile " +
                             base_ +
                             "/sshd.pid\n"
                             "AuthorizedKeysFile " +
                             base_ +
                             "/authorized_keys\n"
                             "AuthenticationMethods publickey\n"
                             "PasswordAuthentication no\n"
                             "KbdInteractiveAuthentication no\n"
                             "UsePAM no\n"
                             "UseDNS no\n"
                             "PermitRootLogin prohibit-password\n"
                             // The scratch directory lies in the shared temporary area.
                             "StrictModes no\n" +
                             (user != nullptr ? "AllowUsers " + std::string(user->pw_name) + "\n" : "") +
                             "Subsystem sftp internal-sftp\n"
                             "LogLevel ERROR\n";
    if (!WriteText(config, text, 0600)) return Fail("cannot write the server's configuration");
    const std::string log = base_ + "/sshd.log";
    // Each attempt is judged by its own output: an old "in use" line would make another failure
    // look like a taken port.
    unlink(log.c_str());
    // The server re-executes itself for each connection, which needs its absolute path.
    std::vector<std::string> argv = serverPrefix;
    // -D keeps sshd in the foreground, so server_ stays the id of a running child that can be
    // waited for, and -e sends its messages to the log. With a prefix of strace and -f, server_ is
    // strace's id and sshd runs beneath it.
    for (const std::string& a : {FindProgram("sshd"), std::string("-D"), std::string("-e"), std::string("-f"), config})
        argv.push_back(a);
    server_ = Start(argv, log);
    if (server_ < 0) return Fail("cannot start sshd");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(server_, &status, WNOHANG) == server_) {
            // The process has been reaped and its id may be used again, so StopServer must not
            // signal it. It also lets the constructor's loop go on.
            server_ = -1;
            const std::string said = Trimmed(ReadText(log));
            if (said.find("in use") != std::string::npos || said.find("Cannot bind") != std::string::npos) return false;
            return Fail("sshd ended at once: " + said);
        }
        if (Accepting(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // server_ is still set here, so the TearDown within Fail stops the silent server.
    return Fail("sshd did not listen within 20 s: " + Trimmed(ReadText(log)));
}

void SshfsMount::StopServer() {
    if (server_ < 0) return;
    // The negated id signals the whole group, which takes in a serverPrefix program and the sshd
    // under it.
    kill(-server_, SIGTERM);
    int status = 0;
    // 100 looks 20 ms apart give the group about 2 s to end in good order before SIGKILL.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-server_, SIGKILL);
    while (waitpid(server_, &status, 0) < 0 && errno == EINTR) {
    }
    server_ = -1;
}

SshfsMount::~SshfsMount() {
    TearDown();
}

bool SshfsMount::Unmount() {
    const std::vector<std::string> unmount = geteuid() == 0
                                                 ? std::vector<std::string>{"umount", mountPoint_}
                                                 : std::vector<std::string>{"fusermount3", "-u", mountPoint_};
    bool unmounted = false;
    for (int attempt = 0; attempt < 50 && !unmounted; ++attempt) {
        unmounted = RunProgram(unmount) == 0;
        if (!unmounted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Unlike ScratchVolume's, this Unmount does the lazy unmount itself. It still returns false,
    // because whoever kept the mount busy may go on using it.
    if (!unmounted)
        RunProgram(geteuid() == 0 ? std::vector<std::string>{"umount", "-l", mountPoint_}
                                  : std::vector<std::string>{"fusermount3", "-u", "-z", mountPoint_});
    mounted_ = false;
    return unmounted;
}

bool SshfsMount::Remount() {
    if (!mounted_ || mountCommand_.empty()) return Fail("not mounted");
    if (!Unmount()) return Fail("the mount stayed busy");
    std::string output;
    // The server has kept running, so one try is made, with the port and keys of the first mount.
    if (RunLogged(mountCommand_, base_ + "/sshfs.log", output) != 0) return Fail("sshfs: " + output);
    mounted_ = true;
    return true;
}

void SshfsMount::TearDown() {
    if (mounted_) {
        // What a failed test left behind goes on the server's side, where no cache stands between.
        for (const rtl::Path& name : ListNames(served_)) RemoveTree(served_ + "/" + name);
        // The mount goes while the server still answers, as file operations on it would otherwise
        // wait for a peer that is gone. It must also be away before base_ is removed, or the
        // removal would go through it.
        Unmount();
    }
    // Returns at once when no server was started. Stopping it before RemoveTree keeps it from
    // writing to files that are being deleted.
    StopServer();
    if (!base_.empty()) {
        RemoveTree(base_);
        base_.clear();
    }
}

} // namespace testsupport
