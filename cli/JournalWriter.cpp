// Appends and syncs of a journal, each failure named with the file and the system's cause.
#include "cli/JournalWriter.h"

#include "cli/Catalogue.h"

#include <system_error>

namespace cli {

JournalWriter::JournalWriter(std::unique_ptr<AppendFile> file, rtl::Path path)
    : file_(std::move(file)), path_(std::move(path))
{
}

JournalWriter::~JournalWriter()
{
    if (syncer_.joinable())
        syncer_.join();
}

void JournalWriter::Fail(int error) const
{
    throw JournalWriteError(Text(Msg::JournalUnwritable, {path_, SystemErrorText(error)}));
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

void JournalWriter::Settle()
{
    if (syncer_.joinable()) {
        syncer_.join();
        if (syncerError_ != 0)
            broken_ = syncerError_;
        else
            durable_ = issued_;
    }
    // A failed sync may have consumed the error of a write that is lost: no later sync can stand
    // for it, so the journal stays broken.
    if (broken_ != 0)
        Fail(broken_);
}

std::uint64_t JournalWriter::AppendDurablyAhead(const std::string& text)
{
    Settle();
    pending_ += text;
    if (const int error = file_->Append(pending_); error != 0)
        Fail(error);
    pending_.clear();
    const std::uint64_t ticket = ++issued_;
    try {
        // Nothing else touches the file until it is joined: every other call settles first.
        syncer_ = std::thread([this] { syncerError_ = file_->Sync(); });
    } catch (const std::system_error&) {
        // No thread to be had: the sync is made here.
        if (const int error = file_->Sync(); error != 0) {
            broken_ = error;
            Fail(error);
        }
        durable_ = ticket;
    }
    return ticket;
}

void JournalWriter::AwaitDurable(std::uint64_t ticket)
{
    if (ticket > durable_)
        Settle();
}

void JournalWriter::Sync()
{
    Settle();
    if (pending_.empty())
        return;
    if (const int error = file_->Append(pending_); error != 0)
        Fail(error);
    pending_.clear();
    if (const int error = file_->Sync(); error != 0)
        Fail(error);
}

} // namespace cli
