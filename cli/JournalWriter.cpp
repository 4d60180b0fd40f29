// Appends and syncs of a journal, each failure named with the file and the system's cause.
#include "cli/JournalWriter.h"

namespace cli {

JournalWriter::JournalWriter(std::unique_ptr<AppendFile> file, rtl::Path path)
    : file_(std::move(file)), path_(std::move(path))
{
}

void JournalWriter::Fail(int error) const
{
    throw JournalWriteError("journal '" + path_ + "' cannot be written: " + SystemErrorText(error));
}

void JournalWriter::Append(const std::string& text)
{
    // Kept until the next sync: a record not yet durable may as well not be written yet.
    pending_ += text;
}

void JournalWriter::AppendDurably(const std::string& text)
{
    pending_ += text;
    Sync();
}

void JournalWriter::Sync()
{
    if (pending_.empty())
        return;
    if (const int error = file_->Append(pending_); error != 0)
        Fail(error);
    pending_.clear();
    if (const int error = file_->Sync(); error != 0)
        Fail(error);
}

} // namespace cli
