// The floors the engine is held against: readdir + a stat (or d_type) + renameat2(RENAME_NOREPLACE) per file,
// or readdir + a stat alone for a walk that moves nothing.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// With d_type, the kind of entry comes from the directory itself and a stat is made only where the
// filesystem does not tell it (DT_UNKNOWN); without, every entry is examined with fstatat.
bool useType = false;
// Walking only: every entry listed and examined, nothing renamed (what a dry run cannot do with less).
bool walkOnly = false;

enum class Kind { Directory, Other, Failed };

Kind KindOf(int dirFd, const dirent& entry) {
    if (useType && entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR ? Kind::Directory : Kind::Other;
    struct stat st {};
    if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        std::perror(entry.d_name);
        return Kind::Failed;
    }
    return S_ISDIR(st.st_mode) ? Kind::Directory : Kind::Other;
}

// Moves every file beneath the open directory into the destination; false at the first failure.
bool Flatten(int dirFd, int destinationFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) return false;
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const Kind kind = KindOf(dirFd, *entry);
        if (kind == Kind::Failed) {
            ok = false;
            break;
        }
        if (kind == Kind::Directory) {
            const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !Flatten(sub, destinationFd)) {
                ok = false;
                break;
            }
        } else if (!walkOnly && ::renameat2(dirFd, name, destinationFd, name, RENAME_NOREPLACE) != 0) {
            std::perror(name);
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::strcmp(argv[1], "--d-type") == 0 || std::strcmp(argv[1], "--walk") == 0)) {
        useType = std::strcmp(argv[1], "--d-type") == 0;
        walkOnly = !useType;
        ++argv;
        --argc;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s [--d-type | --walk] SOURCE DESTINATION\n", argv[0]);
        return 2;
    }
    const int source = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int destination = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0 || destination < 0) {
        std::perror("open");
        return 2;
    }
    return Flatten(source, destination) ? 0 : 1;
}
