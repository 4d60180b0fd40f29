// The metadata of a copy to another filesystem on POSIX: owner, mode, extended attributes and times, where the target holds them.
#include "rtl/CopyAcrossPosix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace rtl::across {

namespace {

// Codes with which a target refuses a kind of metadata it cannot hold: that kind is dropped.
bool CannotHold(int code) {
    return code == EPERM || code == EACCES || code == ENOTSUP || code == EOPNOTSUPP || code == EINVAL ||
           code == ENOSYS || code == ERANGE || code == E2BIG;
}

// The extended attributes worth carrying over: the user's, the security labels and capabilities,
// the administrator's (listed to root only), and the POSIX ACLs; not other system.* (the kernel's own).
bool IsCarried(const char* name, unsigned& kind) {
    if (std::strcmp(name, "system.posix_acl_access") == 0 || std::strcmp(name, "system.posix_acl_default") == 0) {
        kind = mdAccessControl;
        return true;
    }
    kind = mdExtendedAttributes;
    return std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "security.", 9) == 0 ||
           std::strncmp(name, "trusted.", 8) == 0;
}

// The extended attributes of in, set on out. A kind the target cannot hold is noted in dropped and
// is no failure; false (errno set) when reading them fails or the target fails otherwise.
bool CopyExtendedAttributes(int in, int out, unsigned& dropped) {
    ssize_t length = flistxattr(in, nullptr, 0);
    if (length < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
    if (length == 0) return true;
    std::vector<char> names(static_cast<std::size_t>(length));
    length = flistxattr(in, names.data(), names.size());
    if (length < 0) return false;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(length); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        unsigned kind = 0;
        if (!IsCarried(name, kind)) continue;
        ssize_t size = fgetxattr(in, name, nullptr, 0);
        if (size < 0 && errno == ENODATA) continue;
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        size = fgetxattr(in, name, value.data(), value.size());
        if (size < 0) return false;
        if (fsetxattr(out, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
            if (!CannotHold(errno)) return false;
            dropped |= kind;
        }
    }
    return true;
}

} // namespace

bool CopyMetadata(int in, int out, const struct stat& st, const struct stat& made, unsigned& dropped, bool readBack) {
    // In that order: a change of owner clears the set-id bits that fchmod then restores, and every
    // write moves the modification time. What the copy already has is not set again.
    if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && fchown(out, st.st_uid, st.st_gid) != 0) {
        if (!CannotHold(errno)) return false;
        dropped |= mdOwner;
    }
    if ((made.st_mode & 07777) != (st.st_mode & 07777) && fchmod(out, st.st_mode & 07777) != 0) {
        if (!CannotHold(errno)) return false;
        dropped |= mdMode;
    }
    if (!CopyExtendedAttributes(in, out, dropped)) return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(out, times) != 0) {
        if (!CannotHold(errno)) return false;
        dropped |= mdTimes;
    }
    if (!readBack) return true;
    // Success says nothing on such a target (exfat-fuse takes fchmod and futimens and keeps a file
    // 0777 with whole seconds): what the file holds now is what it kept.
    struct stat kept {};
    if (fstat(out, &kept) != 0) return false;
    if (kept.st_uid != st.st_uid || kept.st_gid != st.st_gid) dropped |= mdOwner;
    if ((kept.st_mode & 07777) != (st.st_mode & 07777)) dropped |= mdMode;
    if (!SameTime(kept.st_mtim, st.st_mtim)) dropped |= mdTimes;
    return true;
}

bool CopyLinkMetadata(int directory, const Path& name, const struct stat& st, unsigned& dropped) {
    // The link means the same without them: what the target cannot hold is dropped, as for a file.
    if (fchownat(directory, name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!CannotHold(errno)) return false;
        dropped |= mdOwner;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (utimensat(directory, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        if (!CannotHold(errno)) return false;
        dropped |= mdTimes;
    }
    return true;
}

} // namespace rtl::across
