// Whether a directory lies on a USB stick's filesystem, on Linux: the kernel's FAT, exFAT and NTFS drivers, or FUSE over a block device.
#include "rtl/PosixCalls.h"

#include <cstdio>
#include <linux/magic.h>
#include <string>
#include <sys/vfs.h>

namespace rtl {

namespace {

// The identifier of the mount the descriptor lies on, as /proc/self/fdinfo gives it; empty when unknown.
std::string MountIdOf(int fd) {
    const std::string info = ReadKernelText("/proc/self/fdinfo/" + std::to_string(fd));
    const std::size_t at = info.find("mnt_id:");
    if (at == std::string::npos) return {};
    const std::size_t begin = info.find_first_not_of(" \t", at + 7);
    const std::size_t end = info.find_first_not_of("0123456789", begin);
    return begin == std::string::npos ? std::string() : info.substr(begin, end - begin);
}

// The filesystem type of the mount of that identifier in /proc/self/mountinfo ("fuseblk", "fuse.sshfs");
// empty when it is not found.
std::string MountTypeOf(const std::string& id) {
    const std::string table = ReadKernelText("/proc/self/mountinfo");
    for (std::size_t line = 0; line < table.size();) {
        std::size_t end = table.find('\n', line);
        if (end == std::string::npos) end = table.size();
        if (table.compare(line, id.size() + 1, id + " ") == 0) {
            // The fields after the optional ones: " - TYPE SOURCE OPTIONS".
            const std::size_t dash = table.find(" - ", line);
            if (dash == std::string::npos || dash > end) return {};
            const std::size_t type = dash + 3;
            const std::size_t typeEnd = table.find(' ', type);
            return table.substr(type, (typeEnd == std::string::npos || typeEnd > end ? end : typeEnd) - type);
        }
        line = end + 1;
    }
    return {};
}

} // namespace

std::string ReadKernelText(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "re")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

bool HoldsStickNames(int directory) {
    struct statfs fs {};
    if (fstatfs(directory, &fs) != 0) return false;
    constexpr decltype(statfs::f_type) ntfs3 = 0x7366746e;
    if (fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == EXFAT_SUPER_MAGIC || fs.f_type == ntfs3) return true;
    if (fs.f_type != FUSE_SUPER_MAGIC) return false;
    // FUSE over a block device is a stick's driver (exfat-fuse, ntfs-3g); a FUSE filesystem of
    // anything else (sshfs: "fuse.sshfs") keeps the names of the system that serves it.
    const std::string id = MountIdOf(directory);
    return !id.empty() && MountTypeOf(id) == "fuseblk";
}

} // namespace rtl
