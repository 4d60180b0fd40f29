// Copies of files to another filesystem made out of sight on threads of their own, ahead of their moves.
#pragma once

#include "rtl/CopyAcrossPosix.h"
#include "rtl/Worker.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace rtl::across {

/// A copy made ahead of its move: an unnamed file that holds the whole source as it was when
/// opened, with its metadata, and nothing named yet.
struct ReadyCopy {
    CopyTarget file;
    struct stat source {};  ///< the source's status when it was opened
    struct stat arrived {}; ///< the copy's status once made
    std::uint64_t copied = 0;
    unsigned dropped = 0;       ///< kinds of metadata the target could not hold
    std::uint64_t recorded = 0; ///< the ticket its record was made with (0: not yet recorded)
};

/// A directory held open for the copies made ahead: a source's level, or the destination.
struct AheadDirectory {
    FileDescriptor fd;
    dev_t device = 0;
    ino_t inode = 0;
    Path path;                 ///< the destination's path as its moves give it (empty for a source's level)
    bool syncEachFile = false; ///< the destination's copies are each made durable before they are named
};

/// Copies, in the order they were queued, the files the walk will move next, each into an unnamed
/// file of its destination directory, on up to `workers` threads; at most `window` of them hold
/// descriptors at once. Nothing it does is visible at either end: a copy not taken vanishes with
/// its descriptor. The threads never tell the run's control anything: the move that takes a copy
/// counts its bytes. Take and its companions are called by one thread, the one that moves.
class CopyAhead {
public:
    /// Files up to this size are copied ahead as long as the window has room; larger ones only while
    /// the bytes of the larger ones copied ahead and not yet named stay within ByteBudget, and are
    /// otherwise copied when they are moved (so is any larger than the budget, whose progress is then
    /// told as it is copied).
    static constexpr off_t SizeLimit = 1 << 20;
    static constexpr std::uint64_t ByteBudget = 64ull << 20;

    /// Starts the threads; false (none started) when not one could be.
    CopyAhead(unsigned workers, std::size_t window);
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;
    /// Drops every copy, waiting for those under way, and ends the threads.
    ~CopyAhead();

    /// True when at least one thread runs.
    bool Running() const { return !workers_.empty(); }
    /// How many copies may be made ahead at once.
    std::size_t Window() const { return window_; }

    /// Queues the copy of name in the source level from into the destination into.
    void Queue(std::shared_ptr<const AheadDirectory> from, Path name, std::shared_ptr<const AheadDirectory> into);

    /// The copy queued for name in the level of this device and inode into the destination directory
    /// at path, once it is made; the copies queued before it are dropped. Null, with nothing else
    /// dropped, when none was queued; null when it had not been begun (it is dropped: the caller's move
    /// copies it itself) or it failed: then every copy is dropped, so that the move made in its place
    /// finds the destination as if none had been made ahead.
    ReadyCopy* Take(dev_t device, ino_t inode, const Path& name, const Path& destination);
    /// Calls tell with the copy that Take gave and every later copy that is ready, in order; tell
    /// must not call back here.
    void ForEachReady(const std::function<void(ReadyCopy& copy, const Path& name)>& tell);
    /// Lets go of the copy that Take gave, named or not; one not let go is given again by the next
    /// Take for the same entry (the same move under another name).
    void LetGo();
    /// Drops every copy, waiting for those under way; true when any was made or under way.
    bool DropAll();
    /// Lets at most window copies hold descriptors from now on (0: none more is begun); the newest
    /// are dropped where more hold them, so that their own moves copy them.
    void Resize(std::size_t window);

private:
    enum class JobState { Waiting, Running, Ready, Failed, NotForAhead, Dropped };
    struct Job {
        std::shared_ptr<const AheadDirectory> from;
        Path name;
        std::shared_ptr<const AheadDirectory> into;
        JobState state = JobState::Waiting;
        std::atomic<bool> abandoned{false}; // the copy under way is to stop
        std::uint64_t budgeted = 0;         // its bytes counted against the budget
        ReadyCopy copy;
    };
    class JobProgress;

    enum class Made { Ready, Failed, NotForAhead };
    void Work();
    Made Make(Job& job, CopyMemo& memo);
    bool DropLocked(std::unique_lock<std::mutex>& lock);
    void Drop(Job& job);
    void Freed();
    bool Reserve(Job& job, std::uint64_t bytes);
    void Unreserve(Job& job);

    std::size_t window_;
    std::mutex mutex_;
    std::condition_variable work_;             // a job to begin, or the end
    std::condition_variable done_;             // a job ended
    std::deque<std::shared_ptr<Job>> jobs_;    // every job not yet taken or dropped, in order
    std::deque<std::shared_ptr<Job>> waiting_; // the jobs not yet begun, in order (dropped ones skipped)
    std::vector<std::shared_ptr<Job>> named_;  // copies named, whose descriptors a thread closes
    std::size_t held_ = 0;                     // jobs running or ready: each holds descriptors
    std::size_t running_ = 0;
    std::uint64_t budgeted_ = 0;      // bytes of the larger copies running or ready
    bool full_ = false;               // the threads wait until the window is a quarter free
    bool taken_ = false;              // the first job's copy was given by Take and not let go
    std::atomic<bool> ending_{false}; // read by the copies under way without the lock
    std::vector<Worker> workers_;     // ended first, before what their threads touch
};

} // namespace rtl::across
