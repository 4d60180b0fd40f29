// One thread of the engine's own: it runs one task, is always waited for, and hands its failure to its owner.
#pragma once

#include <functional>
#include <memory>

namespace rtl {

/// Runs one task on a thread of its own, named for what it does (as the system's lists of threads
/// show it). The owner waits for it with Join, which raises again whatever the task raised; one that
/// is never joined is waited for when it ends, and what it raised is then dropped, so that no thread
/// outlives its owner. Where no thread can be had (none left, or no memory for one) the task waits,
/// and Join runs it on the owner's thread: the same work, one thread fewer.
class Worker {
public:
    /// No task.
    Worker() noexcept;
    /// Starts task on a thread called name (at most 15 bytes are shown); raises only when the task
    /// cannot even be kept (no memory), and nothing runs then.
    Worker(const char* name, std::function<void()> task);
    Worker(Worker&& other) noexcept;
    /// Waits for the task held (dropping what it raised, or dropping it unrun when it had no thread)
    /// and takes the other's.
    Worker& operator=(Worker&& other) noexcept;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    /// Waits for a task under way; a task that had no thread and was never joined is dropped unrun.
    ~Worker();

    /// True when the task runs on a thread of its own; false when it waits for Join, or there is none.
    bool Threaded() const noexcept;
    /// Waits for the task to end, running it here when it had no thread, and raises what it raised;
    /// nothing is left to wait for afterwards.
    void Join();

private:
    struct State;
    void End() noexcept;
    std::unique_ptr<State> state_;
};

/// Gives the calling thread a name that the system's lists of threads show (where the system has any).
void NameThisThread(const char* name) noexcept;

} // namespace rtl
