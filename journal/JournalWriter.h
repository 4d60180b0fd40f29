// Writing a journal while a run or an undo goes on: every record appended whole, made durable before it matters.
#pragma once

#include "journal/Journal.h"
#include "rtl/AppendFile.h"
#include "rtl/Worker.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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
/// every later call raises too.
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
    /// Writes what was appended since the last sync and makes everything written durable.
    void Sync();
    /// The records that format appends to its text, after everything appended so far: formatted on
    /// a thread of its own while the caller goes on (format must touch nothing the caller does until
    /// AwaitWritten or AwaitDurable), then written and made durable, the sync on a thread too; the
    /// ticket to wait for with AwaitDurable.
    std::uint64_t AppendDurablyAhead(std::function<void(std::string& records)> format);
    /// Returns once what AppendDurablyAhead made for the ticket is durable. For an earlier ticket it
    /// writes the records ahead if they are formatted, so that their sync begins while the caller goes on.
    void AwaitDurable(std::uint64_t ticket);
    /// Waits for the threads of the records ahead; what became of them the next call raises.
    void AwaitWritten() noexcept;
    /// True when AppendDurablyAhead would not now wait for records ahead still being made durable.
    bool Idle() const;

private:
    // The first failure cuts the journal back to its durable records; every failure raises it.
    [[noreturn]] void Fail(int error, bool writing = false);
    // Waits for the sync under way, if any, and raises its failure (and every later call does too).
    void Settle();
    // Writes what waits, whole, or fails.
    void WritePending();
    // Writes the records ahead once they are formatted and begins their sync; a failure is kept for
    // Settle, as a failed sync is.
    void WriteFormatted() noexcept;

    std::unique_ptr<JournalSink> file_;
    rtl::Path path_;
    std::string pending_;
    std::uint64_t durableSize_;     // bytes of whole records known durable
    std::uint64_t writtenSize_;     // bytes written, durable or not yet
    std::uint64_t syncingSize_ = 0; // bytes the sync under way makes durable
    // The records ahead: what was appended before them, then theirs as format_ writes them. Only
    // formatter_ touches them until it has formatted them; the file is written here and synced by
    // syncer_, which nothing else touches it beside until it is joined.
    enum class Stage { None, Formatting, Syncing };
    Stage stage_ = Stage::None;
    std::string ahead_;
    std::function<void(std::string&)> format_;
    rtl::Worker formatter_;
    std::atomic<bool> formatted_ = false; // formatter_ is done with ahead_
    int formatError_ = 0;                 // its outcome, read once formatted_
    rtl::Worker syncer_;
    std::atomic<bool> synced_ = false; // syncer_ is done
    int syncerError_ = 0;
    bool syncerWriting_ =
        false; // syncerError_ is a failed write (or format), not a failed sync              // the outcome of the records ahead, read once syncer_ is joined
    int broken_ = 0;            // the first failure: every later record is refused
    std::uint64_t issued_ = 0;  // the last ticket given
    std::uint64_t durable_ = 0; // the last ticket whose sync has succeeded
};

} // namespace journal
