// The file services on Linux and other POSIX systems: the engine's Win32-shaped contract over POSIX calls.
#include "rtl/FileServices.h"

#include "rtl/Exception.h"
#include "rtl/NameRules.h"
#include "rtl/PosixCalls.h"
#include "rtl/Process.h"
#include "rtl/ResStrings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rtl {

const char PathDelim = '/';
const int UnexplainedFailure = EIO;
const int ErrorNameTaken = EEXIST;
const int ErrorIsDirectory = EISDIR;
const int ErrorNotAFile = EINVAL;
const int ErrorNameTooLong = ENAMETOOLONG;
const int ErrorNameReserved = EINVAL;
const int ErrorNameTrailing = EINVAL;
const int ErrorNameCharacter = EINVAL;
// Far above every errno value.
const int ErrorSourceChanged = 0x20000005;

std::size_t NameUnits(const Path& name) {
    return name.size();
}

int NameRefusalCause(const Path& name) {
    // Every other byte is a name's own here; what a stick's filesystem refuses, its copy finds.
    return name.size() > MaxNameUnits ? ErrorNameTooLong : 0;
}

/// One open directory stream and the pattern its names are matched against.
struct SearchState {
    DIR* dir = nullptr;
    Path mask;
    bool matchAll = true;
    // The listed directory's device and inode, once known (0, 0 before).
    dev_t device = 0;
    ino_t inode = 0;
};

namespace {

// The attribute word of an entry that cannot be read, with the cause given to whoever asked for it.
AttributeWord Unreadable(int* cause, int code) {
    if (cause != nullptr) *cause = code;
    return faInvalid;
}

// The hidden bit of the Win32 world: on POSIX a name beginning with "." is hidden.
bool IsHiddenName(const Path& name) {
    return !name.empty() && name[0] == '.';
}

AttributeWord AttributesOf(const struct stat& st, const Path& name) {
    AttributeWord word = 0;
    if (S_ISDIR(st.st_mode)) {
        word |= faDirectory;
    } else if (S_ISLNK(st.st_mode)) {
        // A link is a reparse point and never a plain directory, so the walk never follows it.
        word |= faReparsePoint;
    } else if (!S_ISREG(st.st_mode)) {
        word |= faSysFile;
    }
    // The owner's write bit, not access(2): the word is then the same for root as for anyone.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) word |= faReadOnly;
    if (IsHiddenName(name)) word |= faHidden;
    return word == 0 ? faNormal : word;
}

// The DOS date (high 16 bits) and time (low 16 bits) of a local time; 0 outside 1980..2107.
std::int32_t DosDateTime(std::time_t t) {
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return 0;
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return 0;
    const std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                                          local.tm_mday);
    const std::uint32_t time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                                          (local.tm_sec / 2));
    return static_cast<std::int32_t>((date << 16) | time);
}

// The attribute word that d_type and the name alone tell, without the read-only bit; false when
// d_type is unknown and only a stat can tell.
bool AttributesFromType(unsigned char type, const Path& name, AttributeWord& word) {
    switch (type) {
    case DT_DIR: word = faDirectory; break;
    case DT_LNK: word = faReparsePoint; break;
    case DT_REG: word = 0; break;
    case DT_UNKNOWN: return false;
    default: word = faSysFile; break;
    }
    if (IsHiddenName(name)) word |= faHidden;
    if (word == 0) word = faNormal;
    return true;
}

bool MatchesMask(const SearchState& state, const char* name) {
    return state.matchAll || fnmatch(state.mask.c_str(), name, 0) == 0;
}

// The code of a search at the end of its directory: no error number of opendir or readdir, so the
// end never reads as a directory that has gone (ENOENT).
constexpr int SearchEndCode = ENODATA;

// Reads on to the next entry the mask and the exclusion rule keep and fills the record from it;
// 0 when one was found, SearchEndCode at the end of the directory, or the error of readdir.
//
// Time and Size on POSIX: the modification time (local DOS form) and the low 32 bits of st_size.
// They and the read-only bit are read (fstatat, never following a link) only for a search that
// excludes something, as the file and directory lists ask; the walk's search excludes nothing, and
// its record then holds the name and the kind of entry alone (Time and Size 0), since the walk
// reads every entry's attributes anew itself and a stat per entry here would double its cost.
int NextMatching(TSearchRec& rec) {
    SearchState& state = *rec.FindHandle;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(state.dir);
        if (entry == nullptr) return errno != 0 ? errno : SearchEndCode;
        if (!MatchesMask(state, entry->d_name)) continue;
        Path name(entry->d_name);
        AttributeWord word = 0;
        const bool typed = AttributesFromType(entry->d_type, name, word);
        if (rec.ExcludeAttr == 0 && typed) {
            rec.Time = 0;
            rec.Size = 0;
            rec.Attr = word;
            rec.Name = std::move(name);
            return 0;
        }
        if (typed && ExcludedBySearch(rec, word)) continue;
        struct stat st {};
        if (fstatat(dirfd(state.dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed: it is reported with the word of an unreadable entry.
            if (rec.ExcludeAttr != 0) continue;
            rec.Time = 0;
            rec.Size = 0;
            rec.Attr = faInvalid;
        } else {
            word = AttributesOf(st, name);
            if (ExcludedBySearch(rec, word)) continue;
            rec.Time = DosDateTime(st.st_mtime);
            rec.Size = static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_size & 0xFFFFFFFF));
            rec.Attr = word;
        }
        rec.Name = std::move(name);
        return 0;
    }
}

} // namespace

Path ExcludeTrailingPathDelimiter(const Path& text) {
    if (!text.empty() && text.back() == '/') return text.substr(0, text.size() - 1);
    return text;
}

namespace {

// Starts the search of an open directory and fills rec from its first entry that the mask keeps.
int StartSearch(FileDescriptor fd, Path mask, TSearchRec& rec, const struct stat* identity = nullptr) {
    // A directory that may be read but not searched (0600, 0400) lists its names, yet none of its
    // entries can be examined, opened or moved: it is one that cannot be searched. Looking up "." in
    // it asks exactly that, with the rights every later call has.
    if (faccessat(fd.Get(), ".", X_OK, AT_EACCESS) != 0) return errno;
    DIR* dir = fdopendir(fd.Get());
    if (dir == nullptr) return errno;
    fd.Release();
    auto* state = new SearchState;
    state->dir = dir;
    if (identity != nullptr) {
        state->device = identity->st_dev;
        state->inode = identity->st_ino;
    }
    state->matchAll = mask == "*.*" || mask == "*";
    state->mask = std::move(mask);
    rec.FindHandle = state;
    const int code = NextMatching(rec);
    if (code != 0) CloseEntrySearch(rec);
    return code;
}

// A regular file opened for reading from its start, relative to the directory; negative (the cause) on failure.
FileHandle OpenRegularFile(int directory, const char* name) {
    // O_NONBLOCK so that opening a FIFO cannot wait for a writer; anything but a regular file is refused.
    FileDescriptor fd = OpenAt(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd) return FailedWith(errno);
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) return FailedWith(errno);
    if (!S_ISREG(st.st_mode)) return FailedWith(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    const int flags = fcntl(fd.Get(), F_GETFL);
    if (flags >= 0) fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.Release();
}

} // namespace

int SearchDescriptor(const TSearchRec& rec) {
    return rec.FindHandle == nullptr ? -1 : dirfd(rec.FindHandle->dir);
}

bool SearchIdentity(const TSearchRec& rec, dev_t& device, ino_t& inode) {
    SearchState* state = rec.FindHandle;
    if (state == nullptr) return false;
    if (state->inode == 0) {
        // Asked once per level: a level opened by its path was not examined on the way in.
        struct stat st {};
        if (fstat(dirfd(state->dir), &st) != 0) return false;
        state->device = st.st_dev;
        state->inode = st.st_ino;
    }
    device = state->device;
    inode = state->inode;
    return true;
}

int FindFirstEntry(const Path& pattern, AttributeWord attr, TSearchRec& rec) {
    rec.ExcludeAttr = SearchExclusion(attr);
    rec.FindHandle = nullptr;
    if (!IsCString(pattern)) return EINVAL;
    const std::size_t slash = pattern.rfind('/');
    Path directory = slash == Path::npos ? Path(".") : pattern.substr(0, slash);
    if (directory.empty()) directory = "/";
    Path mask = slash == Path::npos ? pattern : pattern.substr(slash + 1);
    if (mask.empty()) return SearchEndCode;
    // O_NOFOLLOW on the directory itself: one swapped for a link after the walk's lstat is never entered.
    FileDescriptor fd = Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) return errno;
    return StartSearch(std::move(fd), std::move(mask), rec);
}

int FindFirstEntry(const EntryAt& directory, const EntryIdentity& examined, AttributeWord attr, TSearchRec& rec) {
    rec.ExcludeAttr = SearchExclusion(attr);
    rec.FindHandle = nullptr;
    if (!IsCString(directory.name)) return EINVAL;
    // Relative to the parent's open directory and never through a link: a name swapped for a link
    // (or for another directory) after it was examined leads nowhere outside the tree.
    FileDescriptor fd = OpenAt(SearchDescriptor(directory.level), directory.name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) return errno;
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) return errno;
    // Not the directory that was examined: it has gone from that name.
    if (st.st_dev != examined.device || st.st_ino != examined.inode) return ENOENT;
    return StartSearch(std::move(fd), "*", rec, &st);
}

int FindNextEntry(TSearchRec& rec) {
    if (rec.FindHandle == nullptr) return EBADF;
    return NextMatching(rec);
}

void CloseEntrySearch(TSearchRec& rec) {
    if (rec.FindHandle == nullptr) return;
    closedir(rec.FindHandle->dir);
    delete rec.FindHandle;
    rec.FindHandle = nullptr;
}

SearchStop CheckSearchCode(int code) {
    switch (code) {
    case SearchEndCode: return SearchStop::End;
    case EMFILE:
    case ENFILE: throw EInOutError(code);
    case ENOMEM: throw std::bad_alloc();
    default: return SearchStop::Unsearchable;
    }
}

AttributeWord GetEntryAttributes(const Path& path, int* cause) {
    if (!IsCString(path) || path.empty()) return Unreadable(cause, EINVAL);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return Unreadable(cause, errno);
    return AttributesOf(st, ExtractEntryName(path));
}

AttributeWord GetEntryAttributes(const EntryAt& entry, EntryIdentity* identity, int* cause) {
    if (!IsCString(entry.name) || entry.name.empty()) return Unreadable(cause, EINVAL);
    struct stat st {};
    if (fstatat(SearchDescriptor(entry.level), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return Unreadable(cause, errno);
    }
    if (identity != nullptr) *identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return AttributesOf(st, entry.name);
}

namespace {

// True when the absolute path is already in its full form: no empty, "." or ".." step and no
// trailing separator (the root aside). The walk hands on such a path for every entry.
bool IsNormalAbsolute(const Path& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.size() == 1) return true;
    std::size_t start = 1;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::size_t length = (end == Path::npos ? path.size() : end) - start;
        if (length == 0) return false;
        if (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))) return false;
        if (end == Path::npos) return true;
        start = end + 1;
    }
}

} // namespace

Path ExpandPath(const Path& path) {
    if (!IsCString(path) || path.empty()) return {};
    // PATH_MAX counts the terminating NUL.
    if (IsNormalAbsolute(path)) return path.size() < PATH_MAX ? path : Path{};
    Path full;
    if (path[0] != '/') {
        full = GetCurrentDir();
        if (full.empty()) return {};
    }
    full += '/';
    full += path;
    // Lexical: "." and ".." steps and runs of separators are resolved on the text alone, never by
    // following links: ".." drops the step before it even when that step is a link.
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    std::size_t i = 0;
    while (i < full.size()) {
        while (i < full.size() && full[i] == '/') ++i;
        const std::size_t start = i;
        while (i < full.size() && full[i] != '/') ++i;
        const std::size_t length = i - start;
        if (length == 0 || (length == 1 && full[start] == '.')) continue;
        if (length == 2 && full[start] == '.' && full[start + 1] == '.') {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.emplace_back(start, length);
    }
    Path result;
    result.reserve(full.size());
    for (const auto& [start, length] : parts) {
        result += '/';
        result.append(full, start, length);
    }
    if (result.empty()) result = "/";
    // PATH_MAX counts the terminating NUL.
    if (result.size() >= PATH_MAX) return {};
    return result;
}

Path ExtractEntryName(const Path& path) {
    const std::size_t slash = path.rfind('/');
    return slash == Path::npos ? path : path.substr(slash + 1);
}

FileHandle OpenFileForRead(const Path& path) {
    if (!IsCString(path)) return FailedWith(EINVAL);
    return OpenRegularFile(AT_FDCWD, path.c_str());
}

FileHandle OpenFileForRead(const EntryAt& entry) {
    if (!IsCString(entry.name)) return FailedWith(EINVAL);
    return OpenRegularFile(SearchDescriptor(entry.level), entry.name.c_str());
}

FileHandle CreateFileForWrite(const Path& path) {
    if (!IsCString(path)) return FailedWith(EINVAL);
    // O_EXCL: anything already standing at the path, a dangling link included, stays untouched.
    FileDescriptor fd = Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (!fd) return FailedWith(errno);
    return fd.Release();
}

int ReadChunk(FileHandle handle, void* buffer, int count) {
    if (count < 0) return static_cast<int>(FailedWith(EINVAL));
    ssize_t n;
    do {
        n = read(static_cast<int>(handle), buffer, static_cast<std::size_t>(count));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? static_cast<int>(FailedWith(errno)) : static_cast<int>(n);
}

int WriteChunk(FileHandle handle, const void* buffer, int count) {
    if (count < 0) return static_cast<int>(FailedWith(EINVAL));
    ssize_t n;
    do {
        n = write(static_cast<int>(handle), buffer, static_cast<std::size_t>(count));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? static_cast<int>(FailedWith(errno)) : static_cast<int>(n);
}

std::int64_t FileHandleSize(FileHandle handle) {
    struct stat st {};
    if (fstat(static_cast<int>(handle), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

void CloseFileHandle(FileHandle handle) {
    close(static_cast<int>(handle));
}

FileResult RemoveFile(const Path& path) {
    if (!IsCString(path)) return FileResult::Failure(EINVAL);
    return unlink(path.c_str()) == 0 ? FileResult() : FileResult::Failure(errno);
}

FileResult RemoveEmptyDirectory(const Path& path) {
    if (!IsCString(path)) return FileResult::Failure(EINVAL);
    return rmdir(path.c_str()) == 0 ? FileResult() : FileResult::Failure(errno);
}

namespace {

// The name with the case of its ASCII letters swapped; the same name when it has none.
Path OtherCase(const Path& name) {
    Path other = name;
    for (char& c : other) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return other;
}

// True when the other case of the name finds an entry, though the directory lists no such name:
// the lookup folded the case. (Identities cannot tell: FUSE numbers each name it is asked for anew.)
bool FoundInOtherCase(int directory, const Path& name, const std::vector<Path>& listed) {
    const Path other = OtherCase(name);
    struct stat st {};
    if (fstatat(directory, other.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    for (const Path& each : listed) {
        if (each == other) return false;
    }
    return true;
}

} // namespace

DestinationTraits ProbeDestination(const Path& directory) {
    DestinationTraits traits;
    if (!IsCString(directory)) return traits;
    FileDescriptor fd = Open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (!fd) return traits;
    traits.stickNames = HoldsStickNames(fd.Get());
    // A name already there tells the case without touching anything.
    bool caseKnown = false;
    std::vector<Path> listed;
    if (DIR* dir = fdopendir(fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* entry = readdir(dir)) listed.emplace_back(entry->d_name);
        closedir(dir);
    }
    for (const Path& name : listed) {
        if (name == "." || name == ".." || OtherCase(name) == name) continue;
        traits.caseless = FoundInOtherCase(fd.Get(), name, listed);
        caseKnown = true;
        break;
    }
    // The engine's own private name, which a walk passes by should the probe be cut short.
    const Path probe = PosixTemporaryPrefix + TemporaryTag() + "-0";
    bool made = symlinkat("probe", fd.Get(), probe.c_str()) == 0;
    if (!made) {
        const int code = errno;
        // A directory that takes no new entry tells nothing of links.
        if (code != EACCES && code != EROFS && code != ENOSPC && code != EDQUOT && code != EEXIST) {
            traits.linkCause = code;
            if (!caseKnown) {
                const FileDescriptor file = OpenAt(fd.Get(), probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                                   0600);
                made = static_cast<bool>(file);
            }
        }
    }
    if (made) {
        if (!caseKnown) traits.caseless = FoundInOtherCase(fd.Get(), probe, listed);
        unlinkat(fd.Get(), probe.c_str(), 0);
    }
    return traits;
}

Path GetCurrentDir() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) return Path(buffer.data());
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

int SetCurrentDir(const Path& path) {
    if (!IsCString(path)) return EINVAL;
    return chdir(path.c_str()) == 0 ? 0 : errno;
}

std::string InOutErrorText(int errorCode) {
    switch (errorCode) {
    case ENOENT: return LoadStr(SFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL: return LoadStr(SInvalidFilename);
    case EMFILE:
    case ENFILE: return LoadStr(STooManyOpenFiles);
    case EACCES:
    case EPERM: return LoadStr(SAccessDenied);
    default: return InOutErrorTextFor(SInOutError, errorCode);
    }
}

} // namespace rtl
