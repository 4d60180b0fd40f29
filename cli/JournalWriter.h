// Writing a journal while a run or an undo goes on: every record appended whole, made durable before it matters.
#pragma once

#include "cli/Journal.h"
#include "cli/Platform.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace cli {

/// A journal that could not be written: the run stops before the move the record was for.
class JournalWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Appends records to an open journal. Raises JournalWriteError, naming the file and the system's
/// cause, when an append or a sync fails.
class JournalWriter {
public:
    JournalWriter(std::unique_ptr<AppendFile> file, rtl::Path path);

    /// Appends the text and makes everything appended so far durable.
    void AppendDurably(const std::string& text);
    /// Appends the text; it is written, and durable, with the next sync.
    void Append(const std::string& text);
    /// Writes what was appended since the last sync and makes it durable.
    void Sync();

private:
    [[noreturn]] void Fail(int error) const;

    std::unique_ptr<AppendFile> file_;
    rtl::Path path_;
    std::string pending_;
};

} // namespace cli
