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
    if (const int error = file_->Append(text); error != 0)
        Fail(error);
    unsynced_ = true;
}

void JournalWriter::AppendDurably(const std::string& text)
{
    Append(text);
    Sync();
}

void JournalWriter::Sync()
{
    if (!unsynced_)
        return;
    if (const int error = file_->Sync(); error != 0)
        Fail(error);
    unsynced_ = false;
}

} // namespace cli
