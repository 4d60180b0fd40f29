// The run lock on Linux: flock(2) on the directory itself, its holder found in /proc/locks.
#include "rtl/RunLock.h"

#include "rtl/PosixCalls.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace rtl {

const int RunLock::InUseCause = EBUSY;

struct RunLock::State {
    FileDescriptor fd;
    struct stat st {};
};

namespace {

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

RunLock::State* RunLock::Open(const Path& directory, std::string& key) {
    if (!IsCString(directory)) return nullptr;
    auto state = std::make_unique<State>();
    state->fd = rtl::Open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (!state->fd || fstat(state->fd.Get(), &state->st) != 0) return nullptr;
    key = std::to_string(state->st.st_dev) + ":" + std::to_string(state->st.st_ino);
    return state.release();
}

RunLock::Taking RunLock::Lock(State& state, LockHolder& holder) {
    int result;
    do result = flock(state.fd.Get(), LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) return Taking::Taken;
    // Another run's; any other refusal is a filesystem that keeps no such lock.
    if (errno != EWOULDBLOCK) return Taking::Unkept;
    FindHolder(state.st, holder);
    return Taking::Refused;
}

void RunLock::Close(State* state) {
    // Closing the last descriptor of the lock lets it go.
    delete state;
}

bool RunLock::HeldElsewhere(const Path& directory, LockHolder& holder) {
    struct stat st {};
    if (!IsCString(directory) || stat(directory.c_str(), &st) != 0) return false;
    return FindHolder(st, holder);
}

} // namespace rtl
