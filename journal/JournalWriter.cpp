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
}

void JournalWriter::Fail(int error, bool writing) {
    if (broken_ == 0) {
        broken_ = error;
        pending_.clear();
        AwaitWritten();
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

void JournalWriter::Append(std::string_view text) {
    // Kept until the next sync: a record not yet durable may as well not be written yet.
    pending_ += text;
}

void JournalWriter::AppendDurably(std::string_view text) {
    pending_ += text;
    Sync();
}

void JournalWriter::Settle() {
    if (stage_ != Stage::None) {
        if (stage_ == Stage::Formatting) WriteFormatted();
        AwaitWritten();
        stage_ = Stage::None;
        if (syncerError_ != 0) Fail(syncerError_, syncerWriting_);
        durable_ = issued_;
        // What was written after its sync began is durable with the next one.
        durableSize_ = syncingSize_;
    }
    // A failed sync may have consumed the error of a write that is lost: no later sync can stand
    // for it, so the journal stays broken.
    if (broken_ != 0) Fail(broken_);
}

void JournalWriter::AwaitWritten() noexcept {
    // Neither task raises: each keeps its outcome for Settle.
    formatter_.Join();
    syncer_.Join();
}

void JournalWriter::WritePending() {
    if (const int error = file_->Append(pending_); error != 0) Fail(error, true);
    writtenSize_ += pending_.size();
    pending_.clear();
}

void JournalWriter::WriteFormatted() noexcept {
    formatter_.Join();
    stage_ = Stage::Syncing;
    syncerError_ = formatError_;
    syncerWriting_ = true;
    if (syncerError_ == 0) syncerError_ = file_->Append(ahead_);
    if (syncerError_ != 0) return;
    syncerWriting_ = false;
    writtenSize_ += ahead_.size();
    syncingSize_ = writtenSize_;
    ahead_.clear();
    synced_.store(false, std::memory_order_relaxed);
    try {
        // Nothing else touches the file until it is joined: every other call settles first.
        syncer_ = rtl::Worker("journal-sync", [this] {
            syncerError_ = file_->Sync();
            synced_.store(true, std::memory_order_release);
        });
        // No thread to be had: the sync is made here.
        if (!syncer_.Threaded()) syncer_.Join();
    } catch (...) {
        // No memory even to keep the task: the sync is made here.
        syncerError_ = file_->Sync();
        synced_.store(true, std::memory_order_release);
    }
}

std::uint64_t JournalWriter::AppendDurablyAhead(std::function<void(std::string& records)> format) {
    Settle();
    // What was appended before goes first; the buffers change places, nothing is copied.
    ahead_.swap(pending_);
    pending_.clear();
    format_ = std::move(format);
    formatError_ = 0;
    formatted_.store(false, std::memory_order_relaxed);
    stage_ = Stage::Formatting;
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
    return ++issued_;
}

bool JournalWriter::Idle() const {
    return stage_ == Stage::None || (stage_ == Stage::Syncing && synced_.load(std::memory_order_acquire));
}

void JournalWriter::AwaitDurable(std::uint64_t ticket) {
    if (ticket > durable_) Settle();
    else if (stage_ == Stage::Formatting && formatted_.load(std::memory_order_acquire)) WriteFormatted();
}

void JournalWriter::Write(std::string_view text) {
    if (broken_ != 0) Fail(broken_);
    // Written at once, with what was appended before, even while records ahead are formatted or
    // synced: those refer to entries whose intents are in the file already, and so do these.
    pending_ += text;
    WritePending();
}

void JournalWriter::Sync() {
    Settle();
    if (!pending_.empty()) WritePending();
    if (writtenSize_ == durableSize_) return;
    if (const int error = file_->Sync(); error != 0) Fail(error);
    durableSize_ = writtenSize_;
}

} // namespace journal
