// Copies of files to another filesystem made on threads of their own while earlier files are moved.
#include "rtl/CopyAheadPosix.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rtl::across {

// A copy made ahead tells nobody of its bytes (the move that takes it does) and stops as soon as
// its job is dropped or the threads end.
class CopyAhead::JobProgress final : public CopyProgress {
public:
    JobProgress(const Job& job, const std::atomic<bool>& ending, CopyMemo& memo)
        : job_(job), ending_(ending), memo_(memo) {}
    void Copied(std::uint64_t) override {}
    bool StopRequested() override {
        return job_.abandoned.load(std::memory_order_relaxed) || ending_.load(std::memory_order_relaxed);
    }
    CopyMemo& Memo() override { return memo_; }

private:
    const Job& job_;
    const std::atomic<bool>& ending_;
    CopyMemo& memo_;
};

CopyAhead::CopyAhead(unsigned workers, std::size_t window) : window_(window) {
    try {
        workers_.reserve(workers);
        for (unsigned i = 0; i < workers; ++i) {
            Worker worker("copy-ahead", [this] { Work(); });
            // Where no thread can be had, the moves copy what the threads do not: one not started is dropped.
            if (!worker.Threaded()) break;
            workers_.push_back(std::move(worker));
        }
    } catch (...) {
        // No memory for another thread: the same, with those already running.
    }
}

CopyAhead::~CopyAhead() {
    DropAll();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_.store(true);
    }
    work_.notify_all();
    workers_.clear();
}

void CopyAhead::Queue(std::shared_ptr<const AheadDirectory> from, Path name,
                      std::shared_ptr<const AheadDirectory> into) {
    auto job = std::make_shared<Job>();
    job->from = std::move(from);
    job->name = std::move(name);
    job->into = std::move(into);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(job);
        waiting_.push_back(std::move(job));
    }
    work_.notify_one();
}

ReadyCopy* CopyAhead::Take(dev_t device, ino_t inode, const Path& name, const Path& destination) {
    std::unique_lock<std::mutex> lock(mutex_);
    taken_ = false;
    std::size_t at = 0;
    while (at < jobs_.size()) {
        const Job& job = *jobs_[at];
        if (job.from->device == device && job.from->inode == inode && job.name == name &&
            job.into->path == destination) {
            break;
        }
        ++at;
    }
    if (at == jobs_.size()) return nullptr;
    // The walk hands entries on in the order they were queued: those before this one were not
    // moved across, and never will be.
    for (; at > 0; --at) {
        Drop(*jobs_.front());
        jobs_.pop_front();
    }
    Freed();
    const std::shared_ptr<Job> job = jobs_.front();
    // Waited for even when not begun: the threads begin the jobs in this order, so nothing after it
    // holds them up, and the move has its own work to do with the copies of every other file.
    if (job->state == JobState::Waiting || job->state == JobState::Running) {
        // Descriptors that wait to be closed may be what keeps the threads from beginning it.
        if (!named_.empty()) work_.notify_one();
        done_.wait(lock, [&] { return job->state != JobState::Waiting && job->state != JobState::Running; });
    }
    if (job->state == JobState::NotForAhead) {
        // Not a small regular file now: its move alone tells what it is.
        jobs_.pop_front();
        return nullptr;
    }
    if (job->state != JobState::Ready) {
        // Whatever failed is tried again by the move itself, with the destination as it would be
        // without copies made ahead (a full disk, descriptors run out), and reported by it.
        jobs_.pop_front();
        DropLocked(lock);
        return nullptr;
    }
    taken_ = true;
    return &job->copy;
}

void CopyAhead::ForEachReady(const std::function<void(ReadyCopy& copy, const Path& name)>& tell) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Job>& job : jobs_) {
        if (job->state == JobState::Ready) tell(job->copy, job->name);
    }
}

void CopyAhead::LetGo() {
    const std::lock_guard<std::mutex> lock(mutex_);
    taken_ = false;
    if (jobs_.empty()) return;
    const std::shared_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    if (job->state != JobState::Ready) {
        Drop(*job);
        Freed();
        return;
    }
    // Its descriptor is closed by a copying thread, a batch at a time: the moving thread has enough
    // to do. Named, its bytes no longer count against the budget.
    Unreserve(*job);
    job->state = JobState::Dropped;
    named_.push_back(job);
    if (named_.size() >= std::max<std::size_t>(1, window_ / 4)) work_.notify_one();
}

void CopyAhead::Freed() {
    // The threads that stopped at a full window go on once a quarter of it is free again, not for
    // every copy named: one wake-up for many.
    if (!full_ || held_ > window_ - window_ / 4) return;
    full_ = false;
    work_.notify_all();
}

bool CopyAhead::DropAll() {
    std::unique_lock<std::mutex> lock(mutex_);
    return DropLocked(lock);
}

bool CopyAhead::DropLocked(std::unique_lock<std::mutex>& lock) {
    const bool held = held_ > 0;
    for (const std::shared_ptr<Job>& job : named_) job->copy.file.Close();
    held_ -= named_.size();
    named_.clear();
    for (const std::shared_ptr<Job>& job : jobs_) Drop(*job);
    jobs_.clear();
    waiting_.clear();
    full_ = false;
    taken_ = false;
    // Those under way end at their next call and let their files go: only then is the destination's
    // space as it would be without them.
    done_.wait(lock, [&] { return running_ == 0; });
    work_.notify_all();
    return held;
}

void CopyAhead::Resize(std::size_t window) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (window == window_) return;
    window_ = window;
    std::size_t holding = named_.size();
    for (const std::shared_ptr<Job>& job : jobs_)
        holding += job->state == JobState::Ready || job->state == JobState::Running ? 1 : 0;
    // The newest first, and every job queued after them: the furthest from their moves, which copy
    // them instead. Copies named wait only for a thread to close them. With no room at all, none is
    // kept: one not begun would never be. The copy that Take gave stays: its move is using it.
    while ((holding > window_ + named_.size() || window_ == 0) && jobs_.size() > (taken_ ? 1u : 0u)) {
        Job& job = *jobs_.back();
        if (job.state == JobState::Ready || job.state == JobState::Running) --holding;
        Drop(job);
        jobs_.pop_back();
    }
    while (!waiting_.empty() && waiting_.back()->state == JobState::Dropped) waiting_.pop_back();
    if (!named_.empty()) work_.notify_one();
    Freed();
}

void CopyAhead::Drop(Job& job) {
    switch (job.state) {
    case JobState::Waiting: job.state = JobState::Dropped; break;
    case JobState::Running: job.abandoned.store(true); break;
    case JobState::Ready:
        job.copy.file.Close();
        job.state = JobState::Dropped;
        --held_;
        Unreserve(job);
        break;
    case JobState::Failed:
    case JobState::NotForAhead:
    case JobState::Dropped: break;
    }
}

void CopyAhead::Work() {
    // What copy_file_range taught this thread about the filesystems it copies between.
    CopyMemo memo;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (!waiting_.empty() && waiting_.front()->state == JobState::Dropped) waiting_.pop_front();
        if (ending_.load()) return;
        if (!named_.empty()) {
            std::vector<std::shared_ptr<Job>> closing;
            closing.swap(named_);
            lock.unlock();
            for (const std::shared_ptr<Job>& done : closing) done->copy.file.Close();
            lock.lock();
            held_ -= closing.size();
            Freed();
            continue;
        }
        if (held_ >= window_) full_ = true;
        if (waiting_.empty() || full_) {
            work_.wait(lock);
            continue;
        }
        const std::shared_ptr<Job> job = std::move(waiting_.front());
        waiting_.pop_front();
        job->state = JobState::Running;
        ++held_;
        ++running_;
        lock.unlock();
        Made made = Made::Failed;
        try {
            made = Make(*job, memo);
        } catch (...) {
            // Out of memory: the move copies the file itself, and meets the failure there.
        }
        lock.lock();
        --running_;
        if (made != Made::Ready || job->abandoned.load()) {
            job->copy.file.Close();
            --held_;
            Unreserve(*job);
            job->state = job->abandoned.load()  ? JobState::Dropped
                         : made == Made::Failed ? JobState::Failed
                                                : JobState::NotForAhead;
            Freed();
        } else {
            job->state = JobState::Ready;
        }
        done_.notify_all();
    }
}

bool CopyAhead::Reserve(Job& job, std::uint64_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Never waited for: the copies that hold the budget may be those the moving thread takes only
    // after this one, which it may be waiting for.
    if (budgeted_ + bytes > ByteBudget) return false;
    budgeted_ += bytes;
    job.budgeted = bytes;
    return true;
}

void CopyAhead::Unreserve(Job& job) {
    budgeted_ -= job.budgeted;
    job.budgeted = 0;
}

CopyAhead::Made CopyAhead::Make(Job& job, CopyMemo& memo) {
    JobProgress progress(job, ending_, memo);
    ReadyCopy& copy = job.copy;
    // As the move would open it: no link followed, no wait on a FIFO put in its place.
    const FileDescriptor in = OpenAt(job.from->fd.Get(), job.name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!in && (errno == ELOOP || errno == ENXIO)) return Made::NotForAhead;
    struct stat& st = copy.source;
    if (!in || fstat(in.Get(), &st) != 0) return Made::Failed;
    if (!S_ISREG(st.st_mode)) return Made::NotForAhead;
    // Beyond the budget its own move copies it, as it would without copies made ahead.
    if (st.st_size > SizeLimit && !Reserve(job, static_cast<std::uint64_t>(st.st_size))) return Made::NotForAhead;
    ReadLease lease(in.Get());
    if (lease.Busy()) return Made::Failed;
    TargetFacts facts;
    facts.device = job.into->device;
    facts.tmpfile = 1;
    facts.syncEachFile = job.into->syncEachFile;
    // Unnamed, it can be made with the source's permission bits (its set-id bits come once its owner
    // is set): nobody reaches it by a name before it is whole, and it then needs no fchmod.
    if (!copy.file.Create(job.into->fd.Get(), job.name, st.st_mode & 0777, facts, memo) || !copy.file.Unnamed())
        return Made::Failed;
    if (CopyBytes(in.Get(), copy.file.Get(), st, job.into->device, lease, progress, copy.copied) != CopyEnd::Done) {
        return Made::Failed;
    }
    if (!lease.Intact()) return Made::Failed;
    // The whole source as it was opened. Under a lease still held nobody has opened it for writing
    // or cut it since it was taken, and the move looks at the source once more, by its name, before
    // it names the copy: only an unleased copy is checked here as well.
    struct stat after {};
    struct stat& made = copy.arrived;
    if ((!lease.Held() && (fstat(in.Get(), &after) != 0 || !Unaltered(after, st))) ||
        copy.copied != static_cast<std::uint64_t>(st.st_size) || fstat(copy.file.Get(), &made) != 0 ||
        made.st_size != st.st_size) {
        return Made::Failed;
    }
    if (!CopyMetadata(in.Get(), copy.file.Get(), st, made, copy.dropped)) return Made::Failed;
    if (job.into->syncEachFile && fsync(copy.file.Get()) != 0) return Made::Failed;
    return Made::Ready;
}

} // namespace rtl::across
