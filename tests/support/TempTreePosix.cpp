// Test support on POSIX: unique directories (one on a second filesystem), tree removal, listing, modes.
#include "tests/support/TempTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace testsupport {

rtl::Path MakeUniqueDirectory(const rtl::Path& base) {
    rtl::Path parent = base;
    if (parent.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        parent = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    }
    std::string pattern = parent + "/zorvant-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

rtl::Path MakeDirectoryOnOtherFilesystem(const rtl::Path& near, std::string& why) {
    // /dev/shm is a memory filesystem on most systems, where the temporary area often is not.
    const rtl::Path other = MakeUniqueDirectory("/dev/shm");
    struct stat a {};
    struct stat b {};
    if (other.empty() || stat(near.c_str(), &a) != 0 || stat(other.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        if (!other.empty()) RemoveTree(other);
        why = "needs /dev/shm on another filesystem than the temporary directory";
        return {};
    }
    return other;
}

namespace {

// Removes the entry name of the open directory and everything beneath it, relative to the
// directory's handle: a tree deeper than the path limit goes as well.
void RemoveAt(int directory, const char* name) {
    struct stat st {};
    if (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        unlinkat(directory, name, 0);
        return;
    }
    // Read-only directories are made writable again first, or their entries could not go.
    // A failure shows in the removal below.
    std::ignore = fchmodat(directory, name, 0700, 0);
    const int fd = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = fdopendir(fd)) {
            std::vector<rtl::Path> names;
            while (const dirent* entry = readdir(dir)) {
                const rtl::Path entryName(entry->d_name);
                if (entryName != "." && entryName != "..") names.push_back(entryName);
            }
            for (const rtl::Path& entryName : names) RemoveAt(dirfd(dir), entryName.c_str());
            closedir(dir);
        } else {
            close(fd);
        }
    }
    unlinkat(directory, name, AT_REMOVEDIR);
}

} // namespace

void RemoveTree(const rtl::Path& path) {
    RemoveAt(AT_FDCWD, path.c_str());
}

void MakeDir(const rtl::Path& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << "cannot make " << path << ": " << std::strerror(errno);
}

bool Exists(const rtl::Path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::vector<rtl::Path> ListNames(const rtl::Path& directory) {
    std::vector<rtl::Path> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const rtl::Path name(entry->d_name);
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void SetReadOnly(const rtl::Path& path, bool readOnly) {
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    const mode_t mode = readOnly ? (st.st_mode & 07555) : (st.st_mode | S_IWUSR);
    ASSERT_EQ(chmod(path.c_str(), mode & 07777), 0);
}

int RunGuarded(const std::function<int()>& body, unsigned seconds) {
    const pid_t child = fork();
    if (child == 0) {
        // The default action of SIGALRM ends the child if body never returns.
        alarm(seconds);
        int status = 125;
        try {
            status = body();
        } catch (...) {
            status = 126;
        }
        _exit(status);
    }
    if (child < 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

} // namespace testsupport
