// Settling what an interrupted journaled run left unfinished, by the identity and the bytes of each file.
#include "cli/Resume.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/Platform.h"
#include "cli/Report.h"
#include "cli/Steps.h"
#include "rtl/FileServices.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace cli {

namespace {

enum class Comparison { Equal, Different, Unreadable };

// Reads until the buffer is full or the file ends: the two files' reads then line up chunk by chunk.
// Negative (the cause) when a read fails.
int ReadFull(rtl::FileHandle handle, std::vector<char>& buffer)
{
    int filled = 0;
    const int size = static_cast<int>(buffer.size());
    while (filled < size) {
        const int n = rtl::ReadChunk(handle, buffer.data() + filled, size - filled);
        if (n < 0)
            return n;
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

bool RegularFile(const rtl::Path& path)
{
    const rtl::AttributeWord attributes = rtl::GetEntryAttributes(path);
    return attributes != rtl::faInvalid &&
           (attributes & (rtl::faDirectory | rtl::faReparsePoint | rtl::faSysFile)) == 0;
}

// Byte for byte; only regular files are opened, so that no special file can make it wait. Unreadable
// gives the cause of the call that failed.
Comparison CompareContent(const rtl::Path& first, const rtl::Path& second, int& cause)
{
    if (!RegularFile(first) || !RegularFile(second))
        return Comparison::Different;
    const rtl::FileHandle a = rtl::OpenFileForRead(first);
    if (a < 0) {
        cause = rtl::FailureCause(a);
        return Comparison::Unreadable;
    }
    const rtl::FileHandle b = rtl::OpenFileForRead(second);
    if (b < 0) {
        cause = rtl::FailureCause(b);
        rtl::CloseFileHandle(a);
        return Comparison::Unreadable;
    }
    std::vector<char> x(1 << 20), y(1 << 20);
    Comparison result = Comparison::Equal;
    for (;;) {
        const int n = ReadFull(a, x);
        const int m = ReadFull(b, y);
        if (n < 0 || m < 0) {
            cause = rtl::FailureCause(n < 0 ? n : m);
            result = Comparison::Unreadable;
            break;
        }
        if (n != m || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) {
            result = Comparison::Different;
            break;
        }
        if (n == 0)
            break;
    }
    rtl::CloseFileHandle(a);
    rtl::CloseFileHandle(b);
    return result;
}

// A copy and its source are the same when they are the same link or files of the same bytes.
Comparison CompareEntries(const rtl::Path& copy, const rtl::Path& source, int& cause)
{
    rtl::Path copyTarget, sourceTarget;
    const bool copyLink = ReadLinkTarget(copy, copyTarget);
    const bool sourceLink = ReadLinkTarget(source, sourceTarget);
    if (copyLink || sourceLink)
        return copyLink && sourceLink && copyTarget == sourceTarget ? Comparison::Equal : Comparison::Different;
    return CompareContent(copy, source, cause);
}

// Removes the file at the path only while it is the very file identified (never one that took its place).
std::optional<std::string> RemoveIfStill(const rtl::Path& path, const FileIdentity& identity, bool terminal)
{
    const std::optional<FileIdentity> now = IdentityOf(path);
    if (!now || !(*now == identity))
        return ReportLine(Text(Msg::ChangedWhileResumed, {terminal ? DisplayText(path) : path}));
    if (const rtl::FileResult removed = rtl::RemoveFile(path); !removed)
        return ReportLine(
            Text(Msg::CannotBeRemoved, {terminal ? DisplayText(path) : path, SystemErrorText(removed.Error())}));
    return std::nullopt;
}

} // namespace

std::optional<std::string> SettleUnfinished(const Options& options, const Journal& journal, JournalWriter& writer,
                                            bool terminal, std::uint64_t& settled)
{
    const auto shown = [terminal](const rtl::Path& path) { return terminal ? DisplayText(path) : path; };
    const rtl::Path& directory = journal.header.destination;
    // Names that finished moves took: never an unfinished entry's copy.
    std::unordered_set<rtl::Path> claimed;
    for (const JournalEntry& entry : journal.entries)
        if (entry.done && !entry.undone)
            claimed.insert(entry.givenName);

    for (const JournalEntry& recorded : journal.entries) {
        if (recorded.undone)
            continue;
        JournalEntry entry = recorded;
        const std::optional<FileIdentity> atSource = IdentityOf(entry.source);
        const bool sourceStands = atSource && *atSource == entry.identity;

        if (entry.done) {
            // A copy recorded done whose group never removed its source: both stand.
            if (!sourceStands)
                continue;
            const rtl::Path at = directory + rtl::PathDelim + entry.givenName;
            const std::optional<FileIdentity> found = IdentityOf(at);
            if (!found || found->device != entry.doneDevice || found->inode != entry.doneInode)
                continue; // not the file the run made: the walk takes the source up again
            int cause = 0;
            const Comparison same = CompareEntries(at, entry.source, cause);
            if (same == Comparison::Unreadable)
                return ReportLine(Text(Msg::CannotBeCompared, {shown(at), shown(entry.source), SystemErrorText(cause)}));
            if (same == Comparison::Equal) {
                if (const int error = MakeDurable(at); error != 0)
                    return ReportLine(Text(Msg::CannotBeMadeDurable, {shown(at), SystemErrorText(error)}));
                if (std::optional<std::string> failure = RemoveIfStill(entry.source, entry.identity, terminal))
                    return failure;
            } else {
                // Ours by device and inode, yet not the source's bytes (a crash took what was written):
                // the source is the only good one, and the walk moves it again.
                if (std::optional<std::string> failure = RemoveIfStill(at, *found, terminal))
                    return failure;
                writer.AppendDurably(FormatUndone(entry.number));
            }
            ++settled;
            continue;
        }

        // Not recorded done: look for it under each name the policy would have given it, in order.
        NameCandidates candidates(options, journal.header.source, entry.source, entry.intendedName);
        rtl::Path name;
        std::optional<rtl::Path> copy;
        bool moved = false;
        while (candidates.Next(name)) {
            const std::optional<FileIdentity> found = IdentityOf(directory + rtl::PathDelim + name);
            if (!found)
                break; // the run claims the first free name: nothing of this entry lies beyond it
            if (claimed.count(name) != 0)
                continue;
            if (*found == entry.identity) {
                // Renamed: a rename keeps device, inode, size and modification time.
                entry.givenName = name;
                entry.doneDevice = found->device;
                entry.doneInode = found->inode;
                writer.AppendDurably(FormatDone(entry));
                claimed.insert(name);
                moved = true;
                break;
            }
            // A finished copy has its source's size and time.
            if (!copy && sourceStands && found->size == entry.identity.size && found->mtime == entry.identity.mtime)
                copy = name;
        }
        if (moved) {
            ++settled;
            continue;
        }
        if (!sourceStands)
            continue;
        // Under stop, whatever holds the entry's own name would stop the walk: it is judged here.
        if (!copy && options.policy == ConflictPolicy::Stop && Taken(directory + rtl::PathDelim + entry.intendedName))
            copy = entry.intendedName;
        if (!copy)
            continue;
        const rtl::Path at = directory + rtl::PathDelim + *copy;
        int cause = 0;
        const Comparison same = CompareEntries(at, entry.source, cause);
        if (same != Comparison::Equal)
            // The journal names no file of this run here: what stands there may be anyone's.
            return ReportLine(same == Comparison::Unreadable
                                  ? Text(Msg::NotACopyUnreadable, {shown(at), shown(entry.source), SystemErrorText(cause)})
                                  : Text(Msg::NotACopy, {shown(at), shown(entry.source)}));
        const std::optional<FileIdentity> found = IdentityOf(at);
        if (!found)
            continue;
        if (const int error = MakeDurable(at); error != 0)
            return ReportLine(Text(Msg::CannotBeMadeDurable, {shown(at), SystemErrorText(error)}));
        entry.givenName = *copy;
        entry.doneDevice = found->device;
        entry.doneInode = found->inode;
        // Recorded before the source goes, as the run records a copy.
        writer.AppendDurably(FormatDone(entry));
        claimed.insert(*copy);
        if (std::optional<std::string> failure = RemoveIfStill(entry.source, entry.identity, terminal))
            return failure;
        ++settled;
    }
    return std::nullopt;
}

} // namespace cli
