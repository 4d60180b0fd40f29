// Appends and syncs of a journal, each failure named with the file and the system's cause.
#include "journal/JournalWriter.h"

#include <cerrno>

namespace journal {

namespace {

// A journal file as the writer's sink.
class FileSink final : public JournalSink {
public:
    explicit FileSink(std::unique_ptr<rtl::AppendFile> file) : file_(std::move(file)) {}
    int Append(std::string_view bytes) override { return file_->Append(bytes); }
    int Sync() override { return file_->Sync(); }
    int Truncate(std::uint64_t size) override { return file_->Truncate(size); }

private:
    std::unique_ptr<rtl::AppendFile> file_;
};

} // namespace

JournalWriteError::JournalWriteError(Kind kind_, rtl::Path path_, int cause_)
    : std::runtime_error(kind_ == Kind::LineTooLong ? "a journal record too long" : "the journal cannot be written"),
      kind(kind_), path(std::move(path_)), cause(cause_) {}

JournalWriter::JournalWriter(std::unique_ptr<rtl::AppendFile> file, rtl::Path path, std::uint64_t size)
    : JournalWriter(std::make_unique<FileSink>(std::move(file)), std::move(path), size) {}

JournalWriter::JournalWriter(std::unique_ptr<JournalSink> sink, rtl::Path path, std::uint64_t size)
    : file_(std::move(sink)), path_(std::move(path)), durableSize_(size), writtenSize_(size) {}

JournalWriter::~JournalWriter() {
    AwaitWritten();
    StopSyncing();
}

void JournalWriter::Fail(int error, bool writing) {
    if (broken_ == 0) {
        broken_ = error;
        pending_.clear();
        AwaitWritten();
        formatting_ = false;
        StopSyncing();
        // What a failed write left may end inside a record: back to the whole records written
        // before it (those of copies already named among them), made durable. What a failed sync
        // left may be lost or not: back to the last durable record. So the journal reads whole and
        // says no more than it knows; should that fail too, a cut last line is read as never written.
        const std::uint64_t keep = writing ? writtenSize_ : durableSize_;
        file_->Truncate(keep);
        durableSize_ = writtenSize_ = keep;
    }
    throw JournalWriteError(JournalWriteError::Kind::Unwritable, path_, broken_);
}

void JournalWriter::Check() {
    if (broken_ != 0) Fail(broken_);
    int error;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        error = syncError_;
    }
    // A failed sync may have consumed the error of a write that is lost: no later sync can stand
    // for it, so the journal stays broken.
    if (error != 0) Fail(error);
}

void JournalWriter::Append(std::string_view text) {
    // Kept until the next sync: a record not yet durable may as well not be written yet.
    pending_ += text;
}

void JournalWriter::AppendDurably(std::string_view text) {
    pending_ += text;
    Sync();
}

void JournalWriter::AwaitWritten() noexcept {
    // The task does not raise: it keeps its outcome for WriteFormatted.
    formatter_.Join();
}

void JournalWriter::WritePending() {
    if (const int error = file_->Append(pending_); error != 0) Fail(error, true);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        writtenSize_ += pending_.size();
    }
    pending_.clear();
}

void JournalWriter::WriteFormatted() {
    formatter_.Join();
    formatting_ = false;
    if (formatError_ != 0) Fail(formatError_, true);
    if (const int error = file_->Append(ahead_); error != 0) Fail(error, true);
    std::uint64_t end;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        writtenSize_ += ahead_.size();
        end = writtenSize_;
    }
    ahead_.clear();
    ends_[formattingTicket_] = end;
    RequestSync(end);
}

void JournalWriter::SyncLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || (syncError_ == 0 && requestedSize_ > durableSize_); });
        if (stopping_) return;
        // Everything written so far, which the records asked for are among: the caller goes on
        // writing meanwhile, and what it writes waits for the next sync.
        const std::uint64_t size = writtenSize_;
        syncing_ = true;
        lock.unlock();
        const int error = file_->Sync();
        lock.lock();
        syncing_ = false;
        if (error != 0) syncError_ = error;
        else if (size > durableSize_) durableSize_ = size;
        changed_.notify_all();
    }
}

void JournalWriter::RequestSync(std::uint64_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (size <= durableSize_ || size <= requestedSize_ || syncError_ != 0) return;
    requestedSize_ = size;
    if (!syncerStarted_) {
        syncerStarted_ = true;
        lock.unlock();
        try {
            syncer_ = rtl::Worker("journal-sync", [this] { SyncLoop(); });
            syncerThreaded_ = syncer_.Threaded();
        } catch (...) {
            // No memory even to keep the task: every sync is made here.
        }
        // No thread to be had: the loop is never run, and never joined (it would never end).
        if (!syncerThreaded_) syncer_ = rtl::Worker();
        lock.lock();
    }
    if (syncerThreaded_) {
        changed_.notify_all();
        return;
    }
    lock.unlock();
    const int error = file_->Sync();
    lock.lock();
    if (error != 0) syncError_ = error;
    else durableSize_ = writtenSize_;
}

void JournalWriter::AwaitSize(std::uint64_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return durableSize_ >= size || syncError_ != 0; });
    if (durableSize_ >= size) return;
    const int error = syncError_;
    lock.unlock();
    Fail(error);
}

void JournalWriter::StopSyncing() noexcept {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    syncer_.Join();
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
    syncerStarted_ = syncerThreaded_ = false;
}

std::uint64_t JournalWriter::AppendDurablyAhead(std::function<void(std::string& records)> format) {
    Check();
    // One batch is formatted at a time: the one before is written, and its sync begun, first.
    if (formatting_) WriteFormatted();
    // What was appended before goes first; the buffers change places, nothing is copied.
    ahead_.swap(pending_);
    pending_.clear();
    format_ = std::move(format);
    formatError_ = 0;
    formatted_.store(false, std::memory_order_relaxed);
    formatting_ = true;
    formattingTicket_ = ++issued_;
    const auto formatAhead = [this] {
        try {
            format_(ahead_);
        } catch (...) {
            // Formatting text fails only for want of memory.
            formatError_ = ENOMEM;
        }
        formatted_.store(true, std::memory_order_release);
    };
    try {
        formatter_ = rtl::Worker("journal-format", formatAhead);
        // No thread to be had: the records are formatted here, so that no ticket is ever given for
        // records not made.
        if (!formatter_.Threaded()) formatter_.Join();
    } catch (...) {
        // No memory even to keep the task: the same.
        formatAhead();
    }
    return formattingTicket_;
}

bool JournalWriter::Idle() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !syncing_ && requestedSize_ <= durableSize_;
}

void JournalWriter::AwaitDurable(std::uint64_t ticket) {
    Check();
    if (formatting_ && (ticket == formattingTicket_ || formatted_.load(std::memory_order_acquire))) WriteFormatted();
    const auto found = ends_.find(ticket);
    // Every ticket before the last is written, and one no longer kept is durable.
    if (found == ends_.end()) return;
    AwaitSize(found->second);
    ends_.erase(found);
}

void JournalWriter::Write(std::string_view text) {
    Check();
    // Written at once, with what was appended before, even while records ahead are formatted or
    // synced: those refer to entries whose intents are in the file already, and so do these.
    pending_ += text;
    WritePending();
}

std::uint64_t JournalWriter::WriteDurablyAhead(std::string_view text) {
    Write(text);
    const std::uint64_t ticket = ++issued_;
    std::uint64_t end;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        end = writtenSize_;
    }
    ends_[ticket] = end;
    RequestSync(end);
    return ticket;
}

void JournalWriter::Sync() {
    Check();
    if (formatting_) WriteFormatted();
    if (!pending_.empty()) WritePending();
    std::uint64_t size;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        size = writtenSize_;
    }
    RequestSync(size);
    AwaitSize(size);
    ends_.clear();
}

} // namespace journal
