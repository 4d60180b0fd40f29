// Writing a journal while a run or an undo goes on: every record appended whole, made durable before it matters.
#pragma once

#include "cli/Journal.h"
#include "cli/Platform.h"

#include <memory>
#include <stdexcept>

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
    /// Appends the text; it becomes durable with the next sync.
    void Append(const std::string& text);
    /// Makes everything appended so far durable.
    void Sync();

private:
    [[noreturn]] void Fail(int error) const;

    std::unique_ptr<AppendFile> file_;
    rtl::Path path_;
    bool unsynced_ = false;
};

} // namespace cli
