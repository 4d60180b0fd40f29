// The advisory lock a run holds on its source and destination, so that no two runs work on one directory at once.
#pragma once

#include "rtl/FileServices.h"

#include <cstdint>
#include <string>

namespace rtl {

/// The process whose run holds a directory, as far as the system tells.
struct LockHolder {
    long process = 0;    ///< its process id; 0 when the system does not tell
    std::string program; ///< the name of its program; empty when not known
};

/// A run's lock on a directory, held while the object lives and let go with it (by the system too,
/// however the process ends). Another process's run is refused it; within one process the locks on
/// one directory are shared (a run whose source is its destination, the command line's own and its
/// walk's). Where the filesystem keeps no such locks, or the directory cannot be opened for one, it
/// counts as held: nothing would tell two runs apart there, and no run is stopped for it.
class RunLock {
public:
    /// Takes the lock on the directory without waiting.
    explicit RunLock(const Path& directory);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    /// False when another process's run holds the directory.
    bool Held() const { return held_; }
    /// Who holds it, when Held() is false.
    const LockHolder& Holder() const { return holder_; }

    /// Whether another process's run holds the directory now, without taking its lock (a dry run's
    /// look); holder then says who.
    static bool HeldElsewhere(const Path& directory, LockHolder& holder);

    /// The system's error number that a run refused a directory held by another run carries
    /// (EBUSY; ERROR_SHARING_VIOLATION on Windows).
    static const int InUseCause;

    /// The platform's part: what is held open for one directory's lock.
    struct State;
    /// How taking the system's lock went.
    enum class Taking { Taken, Refused, Unkept };
    /// Opens the directory for its lock, with the key that names it whatever path reaches it; null
    /// when it cannot be opened.
    static State* Open(const Path& directory, std::string& key);
    /// Takes the system's lock through what Open gave: Refused (holder filled as far as the system
    /// tells) when another process holds it, Unkept where the filesystem keeps no such lock.
    static Taking Lock(State& state, LockHolder& holder);
    /// Lets go of what Open gave, and of its lock.
    static void Close(State* state);
    /// True when this process holds the lock of that key.
    static bool HeldHere(const std::string& key);

    /// One lock of this process, counted by the objects that share it.
    struct Shared;

private:
    Shared* shared_ = nullptr; // the lock this object counts in; null when none was taken
    bool held_ = true;
    LockHolder holder_;
};

} // namespace rtl
