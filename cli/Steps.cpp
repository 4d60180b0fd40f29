// The command line's steps: moves under a conflict policy, and the dry run's prediction of a real run.
#include "cli/Steps.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/Naming.h"
#include "cli/Platform.h"
#include "cli/Report.h"
#include "FmxUtils/FmxUtils.h"
#include "rtl/Exception.h"
#include "rtl/ResStrings.h"


namespace cli {

namespace {

std::string CreateErrorText(const rtl::Path& path)
{
    return EngineMessage(rtl::SFCreateError, path);
}

std::string OpenErrorText(const rtl::Path& path)
{
    return EngineMessage(rtl::SFOpenError, path);
}

std::string CantMoveText(const rtl::Path& path)
{
    return EngineMessage(FmxUtils::SCantMoveId, path);
}

// True when the engine could open the entry to copy it: a regular file it may read. Links, directories
// and special files are never opened; a file is opened for reading and closed again, nothing else.
bool Openable(const rtl::EntryAt& entry, rtl::AttributeWord attributes)
{
    if ((attributes & (rtl::faDirectory | rtl::faReparsePoint | rtl::faSysFile)) != 0)
        return false;
    const rtl::FileHandle handle = rtl::OpenFileForRead(entry);
    if (handle < 0)
        return false;
    rtl::CloseFileHandle(handle);
    return true;
}

} // namespace

bool Taken(const rtl::Path& path)
{
    return IdentityOf(path).has_value();
}

NameCandidates::NameCandidates(const Options& options, const rtl::Path& root, const rtl::Path& source,
                               const rtl::Path& name)
    : policy_(options.policy), own_(name)
{
    if (policy_ == ConflictPolicy::Path)
        derived_ = PathDerivedName(root, source, options.pathSeparator);
}

bool NameCandidates::Next(rtl::Path& name)
{
    const unsigned k = tried_++;
    if (k == 0) {
        name = own_;
        return true;
    }
    switch (policy_) {
    case ConflictPolicy::Stop:
    case ConflictPolicy::Skip:
        return false;
    case ConflictPolicy::Number:
        name = NumberedName(own_, k + 1);
        return true;
    case ConflictPolicy::Path:
        // An entry at the top level has its own name for its path: numbering follows at once.
        if (derived_ == own_)
            name = NumberedName(own_, k + 1);
        else
            name = k == 1 ? derived_ : NumberedName(derived_, k);
        return true;
    }
    return false;
}

PolicyStep::PolicyStep(const Options& options, const rtl::Path& root, const rtl::Path& destinationDirectory,
                       JournalWriter* journal, std::uint64_t entriesBefore)
    : options_(options), root_(root), directory_(destinationDirectory), journal_(journal), lastNumber_(entriesBefore),
      outputTerminal_(options.verbosity == Verbosity::Verbose && StdoutIsTerminal())
{
    if (const std::optional<FileIdentity> identity = IdentityOf(directory_))
        destinationDevice_ = identity->device;
}

std::size_t PolicyStep::ReadAhead() const
{
    // One sync for the next 2048 entries, of however many directories, in place of one for each.
    return journal_ != nullptr ? 2048 : 0;
}

bool PolicyStep::AheadWhileMoving() const
{
    return journal_ != nullptr;
}

std::string PolicyStep::NextIntent(const rtl::Path& source, const rtl::Path& name)
{
    current_.number = ++lastNumber_;
    current_.source = source;
    current_.identity = IdentityOf(source).value_or(FileIdentity{});
    current_.intendedName = name;
    return FormatIntent(current_);
}

void PolicyStep::Ahead(const std::vector<rtl::Path>& sources)
{
    if (journal_ == nullptr || sources.empty())
        return;
    std::string records;
    std::vector<JournalEntry> entries;
    for (const rtl::Path& source : sources) {
        records += NextIntent(source, rtl::ExtractEntryName(source));
        entries.push_back(current_);
    }
    // With the done records of the entries before, if they wait: one sync for all, made while the
    // entries before these move. Each entry waits for it before it moves.
    const std::uint64_t ticket = journal_->AppendDurablyAhead(records);
    for (JournalEntry& entry : entries)
        announced_.push_back({std::move(entry), ticket});
}

void PolicyStep::Intend(const rtl::EntryAt& entry, const rtl::Path& name)
{
    if (journal_ == nullptr)
        return;
    // An announced entry that the walk did not hand on (it was stopped, or the entry went) never moved.
    while (!announced_.empty() && announced_.front().entry.source != entry.path)
        announced_.pop_front();
    if (!announced_.empty()) {
        journal_->AwaitDurable(announced_.front().ticket);
        current_ = std::move(announced_.front().entry);
        announced_.pop_front();
        return;
    }
    journal_->AppendDurably(NextIntent(entry.path, name));
}

void PolicyStep::Moved(const rtl::EntryAt& entry, const rtl::Path& name)
{
    ++moved_;
    if (options_.verbosity == Verbosity::Verbose) {
        // On a terminal names are shown escaped, as everywhere; to a pipe unchanged.
        const rtl::Path target = directory_ + rtl::PathDelim + name;
        WriteStdout(outputTerminal_ ? DisplayText(entry.path) + " -> " + DisplayText(target) + "\n"
                                    : entry.path + " -> " + target + "\n");
    }
    if (journal_ == nullptr)
        return;
    current_.givenName = name;
    // A rename keeps the file's device and inode; only a copy to another filesystem makes a new file.
    const bool renamed = current_.identity.device == destinationDevice_ && current_.identity.inode != 0;
    if (renamed) {
        current_.doneDevice = current_.identity.device;
        current_.doneInode = current_.identity.inode;
    } else {
        const std::optional<FileIdentity> arrived = IdentityOf(directory_ + rtl::PathDelim + name);
        current_.doneDevice = arrived ? arrived->device : 0;
        current_.doneInode = arrived ? arrived->inode : 0;
    }
    // A copy's move is done once its source goes, when the group is completed: its record is made
    // durable before then (Completing), with those of the group's other copies. A rename is done at
    // once and is found by identity without its record.
    journal_->Append(FormatDone(current_));
}

void PolicyStep::Completing()
{
    if (journal_ != nullptr)
        journal_->Sync();
}

void PolicyStep::Step(const rtl::EntryAt& entry, const rtl::Path&, rtl::MoveGroup& group)
{
    if (options_.policy == ConflictPolicy::Stop) {
        // The window's behaviour, name and errors alike: the engine's own move to the entry's name.
        Intend(entry, entry.name);
        FmxUtils::RelocateFile(entry, directory_ + rtl::PathDelim + entry.name, group);
        Moved(entry, entry.name);
        return;
    }
    NameCandidates candidates(options_, root_, entry.path, entry.name);
    rtl::Path name;
    bool intended = false;
    while (candidates.Next(name)) {
        const rtl::Path target = directory_ + rtl::PathDelim + name;
        if (Taken(target))
            continue;
        if (!intended)
            Intend(entry, name);
        intended = true;
        // Another program may have taken the name since it was looked at: the next name, never a
        // replacement. Any other failure is the engine's own error.
        if (FmxUtils::RelocateUnlessTaken(entry, target, group) == FmxUtils::MoveOutcome::NameTaken)
            continue;
        Moved(entry, name);
        return;
    }
    skipped_.push_back(entry.path);
}

DryRunStep::DryRunStep(const Options& options, const rtl::Path& root, const rtl::Path& destinationDirectory)
    : options_(options), root_(root), directory_(destinationDirectory), terminal_(StdoutIsTerminal())
{
    if (const std::optional<FileIdentity> identity = IdentityOf(directory_))
        destinationDevice_ = identity->device;
    destinationWritable_ = DirectoryWritable(directory_);
    // The names standing in the destination, read once: nothing changes them during a dry run.
    rtl::TSearchRec rec;
    if (rtl::FindFirstEntry(rtl::ExcludeTrailingPathDelimiter(directory_) + rtl::PathDelim + "*.*", rtl::faAnyFile,
                            rec) == 0) {
        do
            if (rec.Name != "." && rec.Name != "..")
                standing_.insert(std::move(rec.Name));
        while (rtl::FindNextEntry(rec) == 0);
        rtl::CloseEntrySearch(rec);
    }
    const rtl::Path inside = root_ + rtl::PathDelim;
    if (directory_ == root_ || directory_.compare(0, inside.size(), inside) == 0)
        notes_.push_back(Text(Msg::DestinationInsideSource));
}

void DryRunStep::Write(const rtl::Path& source, const rtl::Path& target)
{
    if (options_.null) {
        list_ += source;
        list_ += '\0';
        list_ += target;
        list_ += '\0';
    } else if (terminal_) {
        // On a terminal names are shown escaped, as the progress line shows them; to a pipe unchanged.
        list_ += DisplayText(source) + "\t" + DisplayText(target) + "\n";
    } else {
        list_ += source;
        list_ += '\t';
        list_ += target;
        list_ += '\n';
    }
    // Written in blocks: one write for each line would cost more than the look at the entry.
    if (list_.size() >= 65536 || terminal_)
        FlushList();
}

void DryRunStep::FlushList()
{
    WriteStdout(list_);
    list_.clear();
}

void DryRunStep::Conflict(const rtl::Path& source, const std::string& why, const std::string& error)
{
    notes_.push_back(Text(Msg::Conflict, {source, why, rtl::ErrorDisplayText(error)}));
    if (!stops_) {
        stops_ = true;
        stopMessage_ = error;
        stopEntry_ = source;
    }
}

std::uint64_t DryRunStep::DeviceOf(const rtl::EntryAt& entry)
{
    // Every file of a directory lies on the directory's filesystem: one look per directory.
    const std::size_t parentLength = entry.path.size() - entry.name.size();
    if (parentLength != parent_.size() || entry.path.compare(0, parentLength, parent_) != 0) {
        parent_.assign(entry.path, 0, parentLength);
        const std::optional<FileIdentity> identity = IdentityOf(rtl::ExcludeTrailingPathDelimiter(parent_));
        parentDevice_ = identity ? identity->device : destinationDevice_;
    }
    return parentDevice_;
}

bool DryRunStep::TakenInDestination(const rtl::Path& name) const
{
    return standing_.count(name) != 0;
}

void DryRunStep::Step(const rtl::EntryAt& entry, const rtl::Path&, rtl::MoveGroup&)
{
    const bool across = DeviceOf(entry) != destinationDevice_;
    NameCandidates candidates(options_, root_, entry.path, entry.name);
    rtl::Path name;
    rtl::Path free;
    bool earlier = false; // the own name is taken by an earlier entry of this run
    while (candidates.Next(name)) {
        const bool claimed = claimed_.count(name) != 0;
        earlier = earlier || (claimed && name == entry.name);
        if (!claimed && !TakenInDestination(name)) {
            free = name;
            break;
        }
    }
    // The entry's own look, where the prediction depends on it: a conflict, a move to another
    // filesystem, a link. The search's kind tells a link without one.
    const bool maybeLink = (entry.level.Attr & rtl::faReparsePoint) != 0;
    const rtl::AttributeWord attributes =
        free.empty() || across || maybeLink || !destinationWritable_ ? rtl::GetEntryAttributes(entry) : rtl::faNormal;
    const bool readOnly = (attributes & rtl::faReadOnly) != 0;
    const rtl::Path own = directory_ + rtl::PathDelim + entry.name;
    const std::string whyTaken = Text(earlier ? Msg::TakenByEarlierEntry : Msg::TakenInDestination);

    if (free.empty()) {
        if (options_.policy == ConflictPolicy::Skip) {
            ++skipped_;
            notes_.push_back(Text(Msg::DrySkipped, {whyTaken, entry.path}));
            return;
        }
        // The engine's move with the name taken: the read-only guard, then the copy that never replaces.
        std::string error;
        if (readOnly) {
            error = CantMoveText(entry.path);
        } else if (const rtl::AttributeWord standing = rtl::GetEntryAttributes(own);
                   !earlier && standing != rtl::faInvalid && (standing & rtl::faDirectory) != 0) {
            const rtl::Path inner = own + rtl::PathDelim + entry.name;
            if (!Openable(entry, attributes))
                error = OpenErrorText(entry.path);
            else if (Taken(inner))
                error = CreateErrorText(inner);
            else
                notes_.push_back(Text(Msg::CopiedIntoDirectory, {own, entry.path}));
        } else {
            error = Openable(entry, attributes) ? CreateErrorText(own) : OpenErrorText(entry.path);
        }
        if (!error.empty())
            Conflict(entry.path, whyTaken, error);
        return;
    }

    const rtl::Path target = directory_ + rtl::PathDelim + free;
    // With its name free, a move still fails where the destination takes nothing, and across
    // filesystems for what cannot be copied: a directory, a special file.
    const bool uncopyable = (attributes & (rtl::faDirectory | rtl::faSysFile)) != 0;
    if (!destinationWritable_ || (across && uncopyable)) {
        std::string error;
        if (readOnly)
            error = CantMoveText(entry.path);
        else if (!Openable(entry, attributes))
            error = OpenErrorText(entry.path);
        else
            error = CreateErrorText(target + rtl::PathDelim + free);
        Conflict(entry.path,
                 Text(destinationWritable_ ? Msg::CannotBeCopiedAcross : Msg::DestinationUnwritable),
                 error);
        return;
    }

    claimed_.insert(free);
    rtl::Path link;
    if ((attributes & rtl::faReparsePoint) != 0 && ReadLinkTarget(entry.path, link) && !link.empty() &&
        link.front() != '/' && !Resolves(directory_ + rtl::PathDelim + link))
        notes_.push_back(Text(Msg::LinkWillNotResolve, {entry.path, link}));
    if (stops_)
        return;
    ++moving_;
    if (across && (attributes & rtl::faReparsePoint) == 0)
        if (const std::optional<FileIdentity> identity = IdentityOf(entry.path))
            bytesAcross_ += static_cast<std::uint64_t>(identity->size);
    Write(entry.path, target);
}

int DryRunStep::Finish(std::uint64_t directoriesPassedOver)
{
    FlushList();
    std::vector<std::string> lines = notes_;
    if (directoriesPassedOver != 0)
        lines.push_back(Text(Msg::WouldBePassedOver, {Counted(directoriesPassedOver, Noun::Directory)}));
    if (stops_)
        lines.push_back(Text(Msg::RunWouldStop, {stopEntry_, Counted(moving_, Noun::Entry)}));
    // Each line escaped on its own on a terminal, so that its end stays a line end.
    const bool terminal = StderrIsTerminal();
    std::string summary;
    for (const std::string& line : lines)
        summary += ReportLine(terminal ? DisplayText(line) : line);
    if (stops_) {
        const std::string message = rtl::ErrorDisplayText(stopMessage_);
        summary += ReportLine(terminal ? DisplayText(message) : message);
    }
    WriteStderr(summary);
    if (stops_)
        return ExitError;
    return skipped_ != 0 || directoriesPassedOver != 0 ? ExitIncomplete : ExitDone;
}

std::string DryRunStep::Summary(std::uint64_t directoriesPassedOver, std::chrono::steady_clock::duration taken) const
{
    std::string space;
    if (const std::optional<std::uint64_t> free = FreeBytes(directory_))
        space = Text(*free < bytesAcross_ ? Msg::DestinationTooLittle : Msg::DestinationFree, {ByteAmountText(*free)});
    return Text(Msg::DrySummary, {Counted(moving_, Noun::Entry), ByteAmountText(bytesAcross_), space,
                                  Counted(directoriesPassedOver, Noun::Directory), DurationText(taken)});
}

} // namespace cli
