// The run lock on Linux: flock(2) on the directory itself, its holder found in /proc/locks.
#include "rtl/RunLock.h"

#include "rtl/PosixCalls.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace rtl {

const int RunLock::InUseCause = EBUSY;

struct RunLock::State {
    FileDescriptor fd;
    unsigned users = 0;
};

namespace {

// The locks this process holds, by device and inode: a second flock of one directory through another
// descriptor would be refused by the first.
using Key = std::pair<dev_t, ino_t>;
std::mutex registryMutex;
std::map<Key, RunLock::State>& Registry() {
    static std::map<Key, RunLock::State> held;
    return held;
}

// The process holding a flock of the exclusive kind on the file, from /proc/locks ("1: FLOCK
// ADVISORY WRITE PID MAJ:MIN:INODE 0 EOF", the device numbers in hexadecimal); false when none does
// that the system shows, or the one that does is this process.
bool FindHolder(const struct stat& st, LockHolder& holder) {
    std::istringstream table(ReadKernelText("/proc/locks"));
    std::string line;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, where;
        long pid = 0;
        // A waiting lock's line has "->" before its kind: it holds nothing.
        if (!(fields >> number >> kind) || kind != "FLOCK") continue;
        if (!(fields >> advisory >> access >> pid >> where) || access != "WRITE" || where != device) continue;
        if (pid == getpid()) continue;
        holder.process = pid;
        std::string program = ReadKernelText("/proc/" + std::to_string(pid) + "/comm");
        while (!program.empty() && program.back() == '\n') program.pop_back();
        holder.program = program;
        return true;
    }
    return false;
}

} // namespace

RunLock::RunLock(const Path& directory) {
    if (!IsCString(directory)) return;
    FileDescriptor fd = Open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    struct stat st {};
    if (!fd || fstat(fd.Get(), &st) != 0) return;
    const std::lock_guard<std::mutex> guard(registryMutex);
    auto& held = Registry();
    const Key key{st.st_dev, st.st_ino};
    if (auto found = held.find(key); found != held.end()) {
        ++found->second.users;
        state_ = &found->second;
        return;
    }
    int result;
    do result = flock(fd.Get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Another run's; any other refusal is a filesystem that keeps no such lock.
        if (errno == EWOULDBLOCK) {
            held_ = false;
            FindHolder(st, holder_);
        }
        return;
    }
    State& state = held[key];
    state.fd = std::move(fd);
    state.users = 1;
    state_ = &state;
}

RunLock::~RunLock() {
    if (state_ == nullptr) return;
    const std::lock_guard<std::mutex> guard(registryMutex);
    if (--state_->users != 0) return;
    auto& held = Registry();
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (&it->second == state_) {
            // Closing the last descriptor of the lock lets it go.
            held.erase(it);
            break;
        }
    }
}

bool RunLock::HeldElsewhere(const Path& directory, LockHolder& holder) {
    struct stat st {};
    if (!IsCString(directory) || stat(directory.c_str(), &st) != 0) return false;
    return FindHolder(st, holder);
}

} // namespace rtl
