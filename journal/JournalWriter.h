// Writing a journal while a run or an undo goes on: every record appended whole, made durable before it matters.
#pragma once

#include "journal/Journal.h"
#include "rtl/AppendFile.h"
#include "rtl/Worker.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace journal {

/// A journal that could not be written: the run stops before the move the record was for. A front
/// end words it from its fields.
class JournalWriteError : public std::runtime_error {
public:
    enum class Kind {
        Unwritable,  ///< an append, a sync or a cut of the journal failed: path is the journal's, cause the system's
        LineTooLong, ///< the entry's record would pass MaxJournalLine: path is its source, cause 0
    };
    JournalWriteError(Kind kind, rtl::Path path, int cause);

    Kind kind;
    rtl::Path path;
    int cause;
};

/// Where a journal's bytes go: appended at its end, made durable on request, cut back. Each call
/// gives the system error, or 0.
class JournalSink {
public:
    virtual ~JournalSink() = default;
    /// Appends the bytes whole; on failure some of them may stand.
    virtual int Append(std::string_view bytes) = 0;
    /// Makes what was appended durable.
    virtual int Sync() = 0;
    /// Cuts the journal back to its first size bytes, durably.
    virtual int Truncate(std::uint64_t size) = 0;
};

/// Appends records to an open journal. Raises JournalWriteError (Unwritable), naming the file and the
/// system's cause, when an append or a sync fails; the journal is then cut back to the whole records written
/// before a failed append, or made durable before a failed sync, so that it always reads whole, and
/// every later call raises too. Its syncs are made on a thread of its own, one for whatever was
/// written before it began, so that records written while one is under way wait for the next one
/// alone and the caller goes on meanwhile.
class JournalWriter {
public:
    /// Takes the file, which holds size bytes of whole records.
    JournalWriter(std::unique_ptr<rtl::AppendFile> file, rtl::Path path, std::uint64_t size);
    /// Takes the sink, which holds size bytes of whole records; path names it in messages.
    JournalWriter(std::unique_ptr<JournalSink> sink, rtl::Path path, std::uint64_t size);
    /// Waits for a sync still under way; its outcome no longer matters to anyone.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    /// Appends the text and makes everything appended so far durable.
    void AppendDurably(std::string_view text);
    /// Appends the text; it is written, and durable, with the next sync.
    void Append(std::string_view text);
    /// Writes the text now, after what was appended before, without waiting for a sync under way:
    /// every later reader of the file finds it (a kill loses nothing written); it is durable with
    /// the next sync.
    void Write(std::string_view text);
    /// Write, and a sync of it begun on the journal's thread while the caller goes on; the ticket to
    /// wait for with AwaitDurable.
    std::uint64_t WriteDurablyAhead(std::string_view text);
    /// Writes what was appended since the last sync and makes everything written durable.
    void Sync();
    /// The records that format appends to its text, after everything appended so far: formatted on
    /// a thread of its own while the caller goes on (format must touch nothing the caller does until
    /// AwaitWritten or AwaitDurable), then written and made durable, the sync on a thread too; the
    /// ticket to wait for with AwaitDurable.
    std::uint64_t AppendDurablyAhead(std::function<void(std::string& records)> format);
    /// Returns once what the ticket stands for is durable. For an earlier ticket it writes the
    /// records ahead if they are formatted, so that their sync begins while the caller goes on.
    void AwaitDurable(std::uint64_t ticket);
    /// Waits for the thread formatting records ahead; what became of them the next call raises.
    void AwaitWritten() noexcept;
    /// True when no sync is under way or asked for: one begun now would wait for none.
    bool Idle() const;

private:
    // The first failure cuts the journal back to its durable records; every failure raises it.
    [[noreturn]] void Fail(int error, bool writing = false);
    // Raises the first failure, a sync's on the journal's thread included, if there was one.
    void Check();
    // Writes what waits, whole, or fails.
    void WritePending();
    // Writes the records ahead once they are formatted and begins their sync, or fails.
    void WriteFormatted();
    // Begins a sync that makes the first size bytes durable, unless one under way or asked for does.
    void RequestSync(std::uint64_t size);
    // Returns once the first size bytes are durable, or raises the sync's failure.
    void AwaitSize(std::uint64_t size);
    // The journal's thread: one sync after another, each of what was written when it began.
    void SyncLoop();
    // Ends the journal's thread once the sync under way, if any, is done.
    void StopSyncing() noexcept;

    std::unique_ptr<JournalSink> file_;
    rtl::Path path_;
    std::string pending_;
    // What the journal's thread shares with the caller's: guarded by mutex_. The file is written on
    // the caller's thread alone, and synced on the journal's thread (or the caller's, where no
    // thread can be had), the two at once.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t durableSize_;       // bytes of whole records known durable
    std::uint64_t writtenSize_;       // bytes written, durable or not yet
    std::uint64_t requestedSize_ = 0; // bytes a sync has been asked for
    bool syncing_ = false;            // a sync is under way
    bool stopping_ = false;           // the journal's thread is to end
    int syncError_ = 0;               // the first failed sync's cause
    rtl::Worker syncer_;
    bool syncerStarted_ = false;  // syncer_ was given its loop
    bool syncerThreaded_ = false; // and runs it on a thread of its own (else every sync is made here)
    // The records ahead: what was appended before them, then theirs as format_ writes them. Only
    // formatter_ touches them until it has formatted them; they are written on the caller's thread.
    bool formatting_ = false;
    std::uint64_t formattingTicket_ = 0;
    std::string ahead_;
    std::function<void(std::string&)> format_;
    rtl::Worker formatter_;
    std::atomic<bool> formatted_ = false; // formatter_ is done with ahead_
    int formatError_ = 0;                 // its outcome, read once formatted_
    // The bytes each ticket not yet known durable stands for (its records' end in the file).
    std::map<std::uint64_t, std::uint64_t> ends_;
    int broken_ = 0;           // the first failure: every later record is refused
    std::uint64_t issued_ = 0; // the last ticket given
};

} // namespace journal
