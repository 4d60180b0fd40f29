// RenameEntry on POSIX: an atomic rename that never replaces, and the group that completes moves to another filesystem.
#include "rtl/Exception.h"
#include "rtl/FileServices.h"
#include "rtl/RenameEntry.h"
#include "rtl/MoveAcrossPosix.h"
#include "rtl/CopyAheadPosix.h"
#include "rtl/PosixCalls.h"
#include "rtl/Worker.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <atomic>
#include <exception>
#include <fcntl.h>
#include <sys/resource.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rtl {

using across::PendingDirectory;
using across::PendingSource;

namespace {

// A group of cross-filesystem moves is made durable together once it holds this many files or
// bytes (or when its owner completes it): one filesystem sync per group in place of one per file.
constexpr std::size_t GroupFileLimit = 4096;
// The first group completed behind holds this many files, each next one twice as many up to the
// limit: the disk begins to write early, while the next group is copied.
constexpr std::size_t FirstGroupFiles = 256;
constexpr std::uint64_t GroupByteLimit = 512ull << 20;
// Distinct destination directories held open by one group, each for its fsync.
constexpr std::size_t GroupDirectoryLimit = 64;
// Threads that remove a group's sources, each those of other directories.
constexpr std::size_t RemovalThreads = 4;


using Inodes = std::vector<std::pair<dev_t, ino_t>>;

// Removes, in order, the sources of the given indexes; names of one inode must all be among them, or
// among those of earlier (an inode of which an earlier completion removed a name: sorted).
void RemoveInOrder(const std::vector<PendingSource>& sources, const std::vector<std::size_t>& indexes,
                   const Inodes& earlier, std::vector<across::RemovedSource>& removed) {
    Inodes unlinked;
    for (const std::size_t i : indexes) {
        const PendingSource& entry = sources[i];
        bool ownUnlink = std::binary_search(earlier.begin(), earlier.end(), std::pair{entry.device, entry.inode});
        for (const auto& [device, inode] : unlinked)
            ownUnlink = ownUnlink || (device == entry.device && inode == entry.inode);
        removed[i] = across::RemoveCopiedSource(entry, ownUnlink);
        if (removed[i].links > 1) unlinked.emplace_back(entry.device, entry.inode);
    }
}

// Removes the sources of durable copies, each only while it is still as copied; what became of
// each, in their order. The sources of different directories go on threads of their own: a
// directory's removals wait for one another in the kernel, those of others do not. The names of an
// inode the group holds more than once are removed last, in order, on this thread: removing one
// moves the ctime the next one is checked by.
std::vector<across::RemovedSource> RemoveSources(const std::vector<PendingSource>& sources, const Inodes& earlier) {
    std::vector<across::RemovedSource> removed(sources.size());
    std::vector<std::pair<dev_t, ino_t>> inodes;
    inodes.reserve(sources.size());
    for (const PendingSource& entry : sources) inodes.emplace_back(entry.device, entry.inode);
    std::sort(inodes.begin(), inodes.end());
    const auto heldTwice = [&](const PendingSource& entry) {
        const auto [first, last] = std::equal_range(inodes.begin(), inodes.end(), std::pair{entry.device, entry.inode});
        return last - first > 1;
    };
    std::vector<std::vector<std::size_t>> lanes; // by source directory, in order
    std::vector<int> laneDirectory;
    std::vector<std::size_t> last;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (heldTwice(sources[i])) {
            last.push_back(i);
            continue;
        }
        std::size_t lane = 0;
        while (lane < lanes.size() && laneDirectory[lane] != sources[i].sourceDirectory) ++lane;
        if (lane == lanes.size()) {
            lanes.emplace_back();
            laneDirectory.push_back(sources[i].sourceDirectory);
        }
        lanes[lane].push_back(i);
    }
    const std::size_t count = std::min(RemovalThreads, lanes.size());
    std::vector<std::vector<std::size_t>> shares(count == 0 ? 1 : count);
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
        std::vector<std::size_t>& share = shares[lane % shares.size()];
        share.insert(share.end(), lanes[lane].begin(), lanes[lane].end());
    }
    // Declared after what they touch: a failure here or on a thread waits for every thread before
    // the shares and the results go.
    std::vector<Worker> workers;
    workers.reserve(shares.size() - 1);
    for (std::size_t i = 1; i < shares.size(); ++i)
        workers.emplace_back("remove-sources", [&, i] { RemoveInOrder(sources, shares[i], earlier, removed); });
    RemoveInOrder(sources, shares[0], earlier, removed);
    // The first failure of a thread is raised once all are done; the sources it did not come to stay.
    for (Worker& worker : workers) worker.Join();
    RemoveInOrder(sources, last, earlier, removed);
    return removed;
}

// Makes every copy of the taken-out moves durable, then removes the sources that are still as
// copied. On a failed sync no source is removed: a duplicate, never a loss. linked: the inodes of
// which the run has removed a name while others stay (sorted), those of this group added.
void Flush(const std::vector<PendingSource>& sources, const std::vector<PendingDirectory>& directories,
           Inodes& linked) {
    // Directories opened for moves that then failed: nothing of ours waits to be made durable.
    if (sources.empty()) return;

    std::size_t failed = directories.size();
    int cause = 0;
    std::vector<dev_t> synced;
    for (std::size_t i = 0; i < directories.size() && failed == directories.size(); ++i) {
        bool done = false;
        for (dev_t device : synced) done = done || device == directories[i].device;
        if (done) continue;
        // One syncfs writes every file of the group on that filesystem and reports a writeback
        // error of any of them; fsync of the directories below then covers their new names.
        if (syncfs(directories[i].fd.Get()) != 0) {
            cause = errno;
            failed = i;
        }
        synced.push_back(directories[i].device);
    }
    for (std::size_t i = 0; i < directories.size() && failed == directories.size(); ++i) {
        if (fsync(directories[i].fd.Get()) != 0 && errno != EINVAL) {
            cause = errno;
            failed = i;
        }
    }
    if (failed != directories.size()) {
        // Named by a file whose copy lies in exactly that directory, where there is one.
        Path named = directories[failed].path;
        for (const PendingSource& entry : sources) {
            if (entry.directory == failed) {
                named = entry.destination;
                break;
            }
        }
        throw CreateError(named, cause);
    }

    const std::vector<across::RemovedSource> removed = RemoveSources(sources, linked);
    const std::size_t before = linked.size();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (removed[i].links > 1) linked.emplace_back(sources[i].device, sources[i].inode);
    }
    if (linked.size() != before) {
        std::sort(linked.begin(), linked.end());
        linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (removed[i].links == 0) {
            // Left where it is (or, when a newer file took its name, under the name it was left
            // at): the copy stands too, so nothing is lost; the run reports the first such.
            throw ESourceChanged(removed[i].keptAs.empty() ? sources[i].source : removed[i].keptAs, removed[i].cause);
        }
    }
}

// Copies made ahead of their moves, each holding its descriptors until it is named: at most so many,
// and fewer where the process may open few descriptors; none where fewer than the least would do.
constexpr std::size_t AheadLimit = 128;
// Where each copy's record is made durable before it is named, one sync for the copies ready
// together: more of them wait, so that a sync (a flush of the disk's cache) covers hundreds.
constexpr std::size_t RecordedAheadLimit = 1024;
constexpr std::size_t AheadLeast = 8;
// Descriptors kept free beside everything held: the walk's next levels and the move under way (its
// source, its copy, a directory of its own).
constexpr std::size_t DescriptorReserve = 16;
// The process's other descriptors (the front end's, the journal) where they cannot be counted.
constexpr std::size_t OthersUncounted = 64;

// The descriptors the process holds open now; 0 when they cannot be counted (no /proc).
std::size_t OpenDescriptors() {
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return 0;
    std::size_t count = 0;
    while (const dirent* entry = readdir(listing)) count += entry->d_name[0] == '.' ? 0 : 1;
    closedir(listing);
    // The listing's own descriptor was among them.
    return count > 0 ? count - 1 : 0;
}

} // namespace

namespace across {

// A group's completion on a thread of its own: what it holds until its sources are removed, and
// whether it has ended. The worker is declared last: it is waited for before the rest goes.
struct Trailing {
    std::vector<PendingSource> sources;
    std::vector<PendingDirectory> directories;
    std::vector<SourceDirectory> held;
    std::atomic<bool> done{false};
    Worker worker;
};

} // namespace across

MoveGroup::State::State() : fileLimit(FirstGroupFiles) {}

MoveGroup::State::~State() = default;

std::size_t MoveGroup::State::HeldDescriptors() const {
    return walkLevels + directories.size() + sourceDirectories.size() + (renameDirectory ? 1 : 0) + (aheadInto ? 1 : 0);
}

std::size_t MoveGroup::State::AheadRoom() const {
    // Each copy made ahead holds the file it makes, and may hold its source's level; each thread
    // holds the source it reads, too.
    const std::size_t held = otherDescriptors + HeldDescriptors() + DescriptorReserve + aheadWorkers;
    const std::size_t limit = RecordsCopies() ? RecordedAheadLimit : AheadLimit;
    const std::size_t room = descriptorLimit > held ? std::min(limit, (descriptorLimit - held) / 2) : 0;
    return room < AheadLeast ? 0 : room;
}

void MoveGroup::State::SizeAhead() {
    if (ahead) ahead->Resize(AheadRoom());
}

void MoveGroup::State::CopyAheadInto(const Path& path, int directory, dev_t device, bool syncEachFile) {
    if (aheadWorkers == 0 || ahead) return;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    descriptorLimit = limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
    // What the rest of the process holds, counted once: what the walk and the group hold is told as it changes.
    const std::size_t open = OpenDescriptors();
    otherDescriptors = open == 0 ? OthersUncounted : open - std::min(open, HeldDescriptors());
    const std::size_t window = AheadRoom();
    if (window == 0) return;
    auto into = std::make_shared<across::AheadDirectory>();
    into->fd = FileDescriptor(fcntl(directory, F_DUPFD_CLOEXEC, 0));
    struct stat st {};
    if (!into->fd || fstat(into->fd.Get(), &st) != 0) return;
    into->device = st.st_dev;
    into->inode = st.st_ino;
    into->path = path;
    into->syncEachFile = syncEachFile;
    auto made = std::make_unique<across::CopyAhead>(aheadWorkers, window);
    if (!made->Running()) return;
    ahead = std::move(made);
    aheadFrom = device;
    aheadInto = std::move(into);
}

bool MoveGroup::State::DropAheadFor(int cause) {
    // Only what the copies made ahead can hold: room on a destination, descriptors.
    if (!ahead || (cause != ENOSPC && cause != EDQUOT && cause != EMFILE && cause != ENFILE)) return false;
    return ahead->DropAll();
}

int MoveGroup::State::Directory(const Path& path) {
    for (const PendingDirectory& directory : directories) {
        if (directory.path == path) return directory.fd.Get();
    }
    // Past the limit only when the owner has not completed a full group: then each move adds one.
    FileDescriptor fd = Open(path.c_str(), O_RDONLY | O_DIRECTORY);
    struct stat st {};
    if (!fd || fstat(fd.Get(), &st) != 0) return -1;
    directories.push_back({path, std::move(fd), st.st_dev});
    SizeAhead();
    return directories.back().fd.Get();
}

dev_t MoveGroup::State::DeviceOfDirectory(int fd) const {
    for (const PendingDirectory& directory : directories) {
        if (directory.fd.Get() == fd) return directory.device;
    }
    return 0;
}

int MoveGroup::State::SourceDirectory(const across::SourceAt& source) {
    const int directory = source.directory;
    if (directory == AT_FDCWD) return AT_FDCWD;
    struct stat st {};
    st.st_dev = source.device;
    st.st_ino = source.inode;
    // Known from the walk's search where it gave them; asked here otherwise.
    if (st.st_ino == 0 && fstat(directory, &st) != 0) return -1;
    for (const across::SourceDirectory& held : sourceDirectories) {
        if (held.device == st.st_dev && held.inode == st.st_ino) return held.fd.Get();
    }
    FileDescriptor fd(fcntl(directory, F_DUPFD_CLOEXEC, 0));
    if (!fd) return -1;
    across::SourceDirectory held{std::move(fd), st.st_dev, st.st_ino};
    // Whether its entries may leave it, asked once: the effective user's rights (ACLs included) and a
    // read-only mount, then the sticky bit's rule, which depends on each entry's owner.
    if (faccessat(held.fd.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) held.keepsCause = errno;
    struct stat own {};
    if (fstat(held.fd.Get(), &own) == 0) {
        held.sticky = (own.st_mode & S_ISVTX) != 0;
        held.owner = own.st_uid;
    }
    sourceDirectories.push_back(std::move(held));
    SizeAhead();
    return sourceDirectories.back().fd.Get();
}

int MoveGroup::State::KeepsEntry(int directory, uid_t entryOwner) const {
    for (const across::SourceDirectory& held : sourceDirectories) {
        if (held.fd.Get() != directory) continue;
        if (held.keepsCause != 0) return held.keepsCause;
        // Root's right to take out anyone's entry is assumed; any other user needs to own it or the directory.
        const uid_t self = geteuid();
        return held.sticky && self != 0 && self != entryOwner && self != held.owner ? EPERM : 0;
    }
    return 0;
}

void MoveGroup::State::Queue(const across::SourceAt& source, const Path& destination, int directory,
                             const struct stat& st, const struct stat& arrived) {
    std::size_t index = 0;
    while (index < directories.size() && directories[index].fd.Get() != directory) ++index;
    sources.push_back({.source = source.path,
                       .sourceDirectory = source.directory,
                       .sourceName = source.name,
                       .destination = destination,
                       .directory = index,
                       .device = st.st_dev,
                       .inode = st.st_ino,
                       .size = st.st_size,
                       .modified = st.st_mtim,
                       .changed = st.st_ctim,
                       .arrivedDevice = arrived.st_dev,
                       .arrivedInode = arrived.st_ino});
    if (writebackStarted || index == directories.size() ||
        (sources.size() < (behind ? fileLimit : GroupFileLimit) / 2 && pendingBytes < GroupByteLimit / 2)) {
        return;
    }
    writebackStarted = true;
    // Half full: the first half goes to the disk on another thread while the second is copied. A
    // descriptor of its own, opened after the group's: a writeback error it consumes is still
    // reported to the group's sync through the group's older descriptors, so its result is not needed.
    const int fd = openat(directories[index].fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    try {
        writeback = Worker("writeback", [fd] {
            syncfs(fd);
            close(fd);
        });
    } catch (...) {
        // No memory even to keep the task: the group's sync does it all.
        close(fd);
    }
}

void MoveGroup::State::JoinWriteback() {
    writeback.Join();
    writebackStarted = false;
}

void MoveGroup::State::AwaitTrailing(bool wait) {
    if (!trailing || (!wait && !trailing->done.load(std::memory_order_acquire))) return;
    const std::unique_ptr<across::Trailing> ended = std::move(trailing);
    try {
        ended->worker.Join();
    } catch (...) {
        // Had the group before completed where it was made full, nothing of this one would have
        // been moved: its moves are taken back before the failure is told, so that the outcome is that one.
        TakeBack();
        throw;
    }
}

void MoveGroup::State::TakeBack() {
    if (ahead) ahead->DropAll();
    JoinWriteback();
    std::uint64_t taken = 0;
    // In the reverse order of the moves: a later copy may have taken a name an earlier one gave up.
    for (auto entry = sources.rbegin(); entry != sources.rend(); ++entry) {
        Path directoryPath;
        Path name;
        across::SplitDestination(entry->destination, directoryPath, name);
        const int directory = directories[entry->directory].fd.Get();
        // Ours while the name leads to the very file the move made; anything else there stays.
        struct stat now {};
        if (fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == entry->arrivedDevice &&
            now.st_ino == entry->arrivedInode && unlinkat(directory, name.c_str(), 0) == 0) {
            ++taken;
        }
    }
    // The names gone for good, as a completion that failed leaves the directories it holds.
    for (const PendingDirectory& directory : directories) fsync(directory.fd.Get());
    sources.clear();
    directories.clear();
    sourceDirectories.clear();
    pendingBytes = 0;
    if (control != nullptr && taken != 0) control->TakenBack(taken);
}

void MoveGroup::State::Copied(std::uint64_t bytes) {
    copied += bytes;
    pendingBytes += bytes;
    if (control != nullptr && bytes != 0) control->Progress(copied);
}

bool MoveGroup::State::StopRequested() {
    if (!stopped && control != nullptr) stopped = control->StopRequested();
    return stopped;
}

void MoveGroup::State::Dropped(unsigned kinds) {
    if (control != nullptr) control->MetadataDropped(kinds);
}

void MoveGroup::State::Claimed(const Path& destination, const struct stat& st) {
    if (control != nullptr) control->Claimed(destination, st.st_dev, st.st_ino);
}

bool MoveGroup::State::RecordsCopies() const {
    return control != nullptr && control->RecordsCopies();
}

namespace {

// The copy open on fd as its filesystem reports it, with the name it is to take; false (errno set)
// when it cannot be examined.
bool MadeCopyOf(int fd, const Path& name, MadeCopy& copy) {
    struct statx st {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
    copy.name = name;
    copy.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    copy.inode = st.stx_ino;
    copy.size = static_cast<std::int64_t>(st.stx_size);
    copy.mtime = FileTime{st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec};
    if ((st.stx_mask & STATX_BTIME) != 0) copy.birth = FileTime{st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
    return true;
}

} // namespace

void MoveGroup::State::RecordBeforeNaming(int fd, const Path& destination, const Path& name) {
    if (!RecordsCopies()) return;
    std::vector<MadeCopy> copies(1);
    if (!MadeCopyOf(fd, name, copies[0])) throw CreateError(destination, errno);
    control->AwaitCopies(control->RecordCopies(copies));
}

void MoveGroup::State::RecordBeforeNaming(across::ReadyCopy& copy, const Path& destination, const Path& name) {
    if (!RecordsCopies()) return;
    // The copies ready ahead are recorded together, with one sync: when this one is not recorded
    // yet, and while the records before are durable once a quarter of the window waits unrecorded
    // (the sync then runs while those are named). Each sync costs the disk a flush of its cache:
    // a sync for every few copies would cost more than the copies.
    bool record = copy.recorded == 0;
    if (!record && control->RecordingIdle()) {
        std::size_t unrecorded = 0;
        ahead->ForEachReady([&](across::ReadyCopy& ready, const Path&) { unrecorded += ready.recorded == 0 ? 1 : 0; });
        record = unrecorded != 0 && unrecorded >= ahead->Window() / 4;
    }
    if (record) {
        std::vector<MadeCopy> copies;
        std::vector<across::ReadyCopy*> recording;
        int failure = 0;
        ahead->ForEachReady([&](across::ReadyCopy& ready, const Path& readyName) {
            if (ready.recorded != 0) return;
            MadeCopy made;
            // The one about to be named under its own name, which a policy may have changed.
            if (!MadeCopyOf(ready.file.Get(), &ready == &copy ? name : readyName, made)) {
                if (&ready == &copy) failure = errno;
                return;
            }
            copies.push_back(std::move(made));
            recording.push_back(&ready);
        });
        if (failure != 0) throw CreateError(destination, failure);
        if (!copies.empty()) {
            const std::uint64_t ticket = control->RecordCopies(copies);
            for (across::ReadyCopy* ready : recording) ready->recorded = ticket;
        }
    }
    control->AwaitCopies(copy.recorded);
}

MoveGroup::MoveGroup(MoveControl* control) : state_(std::make_unique<State>()) {
    state_->control = control;
}

MoveGroup::~MoveGroup() {
    Discard();
}

void MoveGroup::Complete() {
    state_->AwaitTrailing(true);
    state_->JoinWriteback();
    // Taken out first: whatever happens below, the moves are never tried twice (a second sync
    // after a failed one may report success for data that was lost).
    std::vector<PendingSource> sources = std::move(state_->sources);
    std::vector<PendingDirectory> directories = std::move(state_->directories);
    // The sources' directories are closed when the removals are done, whatever happens.
    const std::vector<across::SourceDirectory> held = std::move(state_->sourceDirectories);
    state_->sources.clear();
    state_->directories.clear();
    state_->sourceDirectories.clear();
    state_->pendingBytes = 0;
    Flush(sources, directories, state_->removedLinked);
}

void MoveGroup::CompleteBehind() {
    State& state = *state_;
    state.AwaitTrailing(true);
    state.JoinWriteback();
    if (state.sources.empty()) {
        // Directories opened for moves that then failed: nothing waits to be made durable.
        Complete();
        return;
    }
    auto trailing = std::make_unique<across::Trailing>();
    // Taken out first, as Complete does: whatever happens, the moves are never tried twice.
    trailing->sources = std::move(state.sources);
    trailing->directories = std::move(state.directories);
    trailing->held = std::move(state.sourceDirectories);
    state.sources.clear();
    state.directories.clear();
    state.sourceDirectories.clear();
    state.pendingBytes = 0;
    state.fileLimit = std::min(GroupFileLimit, state.fileLimit * 2);
    state.behind = true;
    across::Trailing& behind = *trailing;
    Inodes& linked = state.removedLinked;
    behind.worker = Worker("complete-group", [&behind, &linked] {
        // Told however it ends; its sources' directories go once their removals are done.
        struct Ended {
            across::Trailing& behind;
            ~Ended() {
                behind.held.clear();
                behind.done.store(true, std::memory_order_release);
            }
        } ended{behind};
        Flush(behind.sources, behind.directories, linked);
    });
    state.trailing = std::move(trailing);
    // No thread to be had: completed here and now, as Complete does.
    if (!state.trailing->worker.Threaded()) state.AwaitTrailing(true);
}

void MoveGroup::Settle() {
    state_->AwaitTrailing(true);
}

void MoveGroup::Discard() {
    if (state_->ahead) state_->ahead->DropAll();
    state_->JoinWriteback();
    // A completion under way is waited for; its failure is its owner's to raise (Settle,
    // Complete), and a group discarded ends it unheard.
    state_->trailing.reset();
    state_->sources.clear();
    state_->directories.clear();
    state_->sourceDirectories.clear();
    state_->pendingBytes = 0;
}

bool MoveGroup::Full(bool behind) const {
    return state_->sources.size() >= (behind ? state_->fileLimit : GroupFileLimit) ||
           state_->pendingBytes >= GroupByteLimit || state_->directories.size() >= GroupDirectoryLimit ||
           state_->sourceDirectories.size() >= GroupDirectoryLimit;
}

namespace {

// Neither a directory, a link nor a special file by the word its directory's listing gave it.
bool ListedRegular(const EntryAt& entry) {
    return entry.listed != faInvalid && (entry.listed & (faDirectory | faReparsePoint | faSysFile)) == 0;
}

} // namespace

void MoveGroup::CopyAhead(unsigned workers) {
    state_->aheadWorkers = workers;
    if (workers == 0) state_->ahead.reset();
}

void MoveGroup::WalkHolds(std::size_t levels) {
    state_->walkLevels = levels;
    state_->SizeAhead();
}

std::size_t MoveGroup::AheadWindow() const {
    return state_->ahead ? state_->ahead->Window() : 0;
}

void MoveGroup::Ahead(const EntryAt& entry, const Path& destination) {
    State& state = *state_;
    if (!state.ahead) return;
    // Regular files by their listing's word, from the source filesystem and into the directory whose
    // copies are known to be unnamed files; anything else is left to its move.
    if (!ListedRegular(entry)) return;
    dev_t device = 0;
    ino_t inode = 0;
    if (!SearchIdentity(entry.level, device, inode) || device != state.aheadFrom) return;
    Path directory;
    Path name;
    across::SplitDestination(destination, directory, name);
    if (directory != state.aheadInto->path) return;
    if (!state.aheadLevel || state.aheadLevel->device != device || state.aheadLevel->inode != inode) {
        // The walk's handle of the level may be closed before its copies are made: one of their own.
        auto level = std::make_shared<across::AheadDirectory>();
        level->fd = FileDescriptor(fcntl(SearchDescriptor(entry.level), F_DUPFD_CLOEXEC, 0));
        if (!level->fd) return;
        level->device = device;
        level->inode = inode;
        state.aheadLevel = std::move(level);
    }
    state.ahead->Queue(state.aheadLevel, entry.name, state.aheadInto);
}

namespace {

// The new path as a name relative to the group's open descriptor of its directory, opened (by
// path, as the caller gave it) when it differs from the last one; the path itself, relative to the
// current directory, where that directory cannot be opened, so the rename reports the cause.
std::pair<int, const char*> RenameTarget(const Path& newPath, MoveGroup::State& state) {
    const std::size_t slash = newPath.rfind('/');
    if (slash == Path::npos || slash + 1 == newPath.size()) return {AT_FDCWD, newPath.c_str()};
    const std::size_t length = slash == 0 ? 1 : slash;
    if (!state.renameDirectory || state.renameDirectoryPath.compare(0, Path::npos, newPath, 0, length) != 0) {
        state.renameDirectoryPath.assign(newPath, 0, length);
        state.renameDirectory = Open(state.renameDirectoryPath.c_str(), O_RDONLY | O_DIRECTORY);
        if (!state.renameDirectory) return {AT_FDCWD, newPath.c_str()};
    }
    return {state.renameDirectory.Get(), newPath.c_str() + slash + 1};
}

int RenameNoReplace(const across::SourceAt& source, const Path& newPath, MoveGroup::State& state, bool& linked) {
    const auto [directory, name] = RenameTarget(newPath, state);
    return RenameWithoutReplacingAt(source.directory, source.name.c_str(), directory, name, &linked);
}

FileResult Rename(const across::SourceAt& source, const Path& newPath, MoveGroup& group) {
    if (!IsCString(source.name) || !IsCString(newPath) || source.name.empty() || newPath.empty()) {
        return FileResult::Failure(EINVAL);
    }
    // Never rename(2): it replaces an existing file or empty directory, and "succeeds" onto a hard
    // link of the same file while leaving both names.
    MoveGroup::State& state = group.Platform();
    const std::size_t slash = newPath.rfind('/');
    const bool knownAcross = source.device != 0 && state.acrossFrom == source.device && slash != Path::npos &&
                             state.acrossTo.compare(0, Path::npos, newPath, 0, slash) == 0;
    // A move of the next group, while the completion of the one before is under way: a rename, which
    // is done at once, waits for that completion, whose failure must come first; a copy goes on
    // beside it, and is taken back should that completion fail.
    state.AwaitTrailing(!knownAcross);
    // Asked once per pair of source filesystem and destination directory: the answer stays EXDEV.
    bool linked = false;
    int code = knownAcross ? EXDEV : RenameNoReplace(source, newPath, state, linked);
    if (code == EXDEV && !linked && !knownAcross && source.device != 0 && slash != Path::npos) {
        state.acrossFrom = source.device;
        state.acrossTo.assign(newPath, 0, slash);
    }
    // Neither the no-replace rename nor hard links (a stick's exFAT through FUSE): only a rename
    // that replaces is left, and that is never called. The file is copied as to another
    // filesystem, into a name claimed without replacing.
    if (linked && (code == EPERM || code == EOPNOTSUPP || code == ENOSYS)) code = EXDEV;
    if (code == 0) return {};
    if (code == EEXIST) {
        // The entry's own path: the move of an entry onto itself is done as it stands.
        const Path expanded = ExpandPath(source.path);
        if (!expanded.empty() && expanded == ExpandPath(newPath)) return {};
    }
    if (code != EXDEV) return FileResult::Failure(code);
    if (across::MoveAcross(source, newPath, state)) return {};
    // The move across leaves errno at the cause of its own failing call: that, not EXDEV, says why.
    const int cause = errno;
    if (state.stopped) throw MoveStopped();
    return FileResult::Failure(cause);
}

} // namespace

FileResult RenameEntry(const Path& oldPath, const Path& newPath, MoveGroup& group) {
    return Rename({AT_FDCWD, oldPath, oldPath}, newPath, group);
}

FileResult RenameEntry(const EntryAt& old, const Path& newPath, MoveGroup& group) {
    across::SourceAt source{SearchDescriptor(old.level), old.name, old.path};
    if (!SearchIdentity(old.level, source.device, source.inode)) source.device = source.inode = 0;
    source.listedRegular = ListedRegular(old);
    return Rename(source, newPath, group);
}

FileResult RenameEntry(const Path& oldPath, const Path& newPath) {
    MoveGroup group;
    const FileResult moved = RenameEntry(oldPath, newPath, group);
    group.Complete();
    return moved;
}

} // namespace rtl
