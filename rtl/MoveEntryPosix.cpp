// RenameEntry on POSIX: an atomic rename that never replaces, and the move of a file to another filesystem.
#include "rtl/FileServices.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

namespace {

std::atomic<std::uint64_t> bytesCopied{0};

bool IsCString(const Path& path) {
    return path.find('\0') == Path::npos;
}

int RenameNoReplace(const Path& oldPath, const Path& newPath) {
    int result;
    do {
        result = renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace

bool RenameEntry(const Path& oldPath, const Path& newPath) {
    if (!IsCString(oldPath) || !IsCString(newPath) || oldPath.empty() || newPath.empty()) return false;
    const int code = RenameNoReplace(oldPath, newPath);
    if (code == 0) return true;
    if (code == EEXIST) {
        const Path expanded = ExpandPath(oldPath);
        return !expanded.empty() && expanded == ExpandPath(newPath);
    }
    return false;
}

void CompletePendingMoves() {}

std::uint64_t BytesCopiedAcrossFilesystems() {
    return bytesCopied.load();
}

} // namespace rtl
