// Writing a journal while a run or an undo goes on: every record appended whole, made durable before it matters.
#pragma once

#include "cli/Journal.h"
#include "cli/Platform.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace cli {

/// A journal that could not be written: the run stops before the move the record was for.
class JournalWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Appends records to an open journal. Raises JournalWriteError, naming the file and the system's
/// cause, when an append or a sync fails; the journal is then cut back to the records made durable
/// before, so that it always reads whole, and every later sync raises too.
class JournalWriter {
public:
    /// Takes the file, which holds size bytes of whole records.
    JournalWriter(std::unique_ptr<AppendFile> file, rtl::Path path, std::uint64_t size);
    /// Waits for a sync still under way; its outcome no longer matters to anyone.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    /// Appends the text and makes everything appended so far durable.
    void AppendDurably(std::string_view text);
    /// Appends the text; it is written, and durable, with the next sync.
    void Append(std::string_view text);
    /// Writes what was appended since the last sync and makes it durable.
    void Sync();
    /// Appends the text and writes everything appended so far, and makes it durable on a thread of
    /// its own while the caller goes on; the ticket to wait for with AwaitDurable.
    std::uint64_t AppendDurablyAhead(std::string_view text);
    /// Returns once what AppendDurablyAhead wrote for the ticket is durable.
    void AwaitDurable(std::uint64_t ticket);

private:
    // The first failure cuts the journal back to its durable records; every failure raises it.
    [[noreturn]] void Fail(int error);
    // Waits for the sync under way, if any, and raises its failure (and every later call does too).
    void Settle();
    // Writes what waits, whole, or fails.
    void WritePending();

    std::unique_ptr<AppendFile> file_;
    rtl::Path path_;
    std::string pending_;
    std::uint64_t durableSize_;     // bytes of whole records known durable
    std::uint64_t writtenSize_;     // bytes written, durable or not yet
    std::uint64_t syncingSize_ = 0; // bytes the sync under way makes durable
    std::thread syncer_;
    int syncerError_ = 0;       // the outcome of the sync on syncer_, read once it is joined
    int broken_ = 0;            // the first failure: every later record is refused
    std::uint64_t issued_ = 0;  // the last ticket given
    std::uint64_t durable_ = 0; // the last ticket whose sync has succeeded
};

} // namespace cli
