// The command line's steps: moves under a conflict policy, and the dry run's prediction of a real run.
#include "cli/Steps.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/Platform.h"
#include "cli/Report.h"
#include "FmxUtils/FmxUtils.h"
#include "rtl/Exception.h"
#include "rtl/NameRules.h"
#include "rtl/ResStrings.h"

#include <cerrno>


namespace cli {

namespace {

// The name as the destination's filesystem compares names: its ASCII letters in one case where
// names differing only in case name one entry (made in folded); the name itself elsewhere.
const rtl::Path& NameKey(const rtl::Path& name, bool caseless, rtl::Path& folded) {
    if (!caseless) return name;
    folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// The cause opening the entry for reading gives; 0 when it opens. A link or a special file is
// refused by the open itself, without following or waiting on it.
int OpenCause(const rtl::EntryAt& entry) {
    const rtl::FileHandle handle = rtl::OpenFileForRead(entry);
    if (handle < 0) return rtl::FailureCause(handle);
    rtl::CloseFileHandle(handle);
    return 0;
}

} // namespace

bool Taken(const rtl::Path& path) {
    return IdentityOf(path).has_value();
}

PolicyStep::PolicyStep(const Options& options, const rtl::Path& root, const rtl::Path& destinationDirectory,
                       journal::JournalWriter* journal, std::uint64_t entriesBefore)
    : options_(options), root_(root), directory_(destinationDirectory),
      outputTerminal_(options.verbosity == Verbosity::Verbose && StdoutIsTerminal()) {
    if (journal != nullptr) recorder_.emplace(*journal, directory_, entriesBefore);
}

std::size_t PolicyStep::ReadAhead() const {
    // One sync for the next entries, of however many directories, in place of one for each.
    return recorder_ ? journal::RunRecorder::ReadAhead : 0;
}

bool PolicyStep::AheadWhileMoving() const {
    return recorder_.has_value();
}

bool PolicyStep::InDestination(const rtl::Path& source, const rtl::Path& name) const {
    return journal::LiesIn(directory_, source, name);
}

const rtl::Path& PolicyStep::TargetOf(const rtl::Path& name) {
    target_.assign(directory_);
    target_ += rtl::PathDelim;
    target_ += name;
    return target_;
}

void PolicyStep::Ahead(const std::vector<rtl::Path>& sources) {
    if (recorder_) recorder_->Ahead(sources);
}

void PolicyStep::Intend(const rtl::EntryAt& entry, const rtl::Path& name) {
    if (recorder_) recorder_->Intend(entry.path, name);
}

void PolicyStep::Moved(const rtl::EntryAt& entry, const rtl::Path& name) {
    ++moved_;
    if (options_.verbosity == Verbosity::Verbose) {
        // On a terminal names are shown escaped, as everywhere; to a pipe unchanged, or with -0 as
        // fields a script reads whatever the names hold.
        WriteStdout(MoveLine(entry.path, TargetOf(name), options_.null, outputTerminal_));
    }
    if (recorder_) recorder_->Moved(name);
}

void PolicyStep::Completing() {
    if (!recorder_) return;
    std::uint64_t lost = 0;
    try {
        recorder_->Completing(lost);
    } catch (const journal::JournalWriteError&) {
        // Their records are not written, so their sources stay: those copies did not move.
        moved_ -= lost;
        throw;
    }
}

bool PolicyStep::CompletionMayTrail() const {
    return options_.verbosity != Verbosity::Verbose;
}

void PolicyStep::TakenBack(std::uint64_t moves) {
    moved_ -= moves;
    if (recorder_) recorder_->TakenBack();
}

void PolicyStep::Claimed(const rtl::Path& destination, std::uint64_t device, std::uint64_t inode) {
    if (recorder_) recorder_->Claimed(destination, device, inode);
}

std::uint64_t PolicyStep::RecordCopies(const std::vector<rtl::MadeCopy>& copies) {
    return recorder_ ? recorder_->RecordCopies(copies) : 0;
}

void PolicyStep::AwaitCopies(std::uint64_t ticket) {
    if (recorder_) recorder_->AwaitCopies(ticket);
}

bool PolicyStep::RecordingIdle() const {
    return !recorder_ || recorder_->RecordingIdle();
}

void PolicyStep::Step(const rtl::EntryAt& entry, const rtl::Path&, rtl::MoveGroup& group) {
    // An entry of the destination itself (one inside SOURCE, or SOURCE itself) is where it goes: under
    // a policy its own name would count as taken, and it would be moved onto another.
    if (InDestination(entry.path, entry.name)) return;
    if (options_.policy == ConflictPolicy::Stop) {
        // The window's behaviour, name and errors alike, the engine's own move to the entry's name, but
        // for a directory standing at the name: a taken name, as a file there is. The window copies
        // the file into it; a run keeps to what its journal, its undo and its count know: an entry
        // moved to its destination, or one that stays.
        Intend(entry, entry.name);
        FmxUtils::RelocateToName(entry, TargetOf(entry.name), group);
        Moved(entry, entry.name);
        return;
    }
    NameCandidates candidates(options_.policy, options_.pathSeparator, root_, entry.path, entry.name, &numbers_);
    rtl::Path name;
    bool intended = false;
    while (candidates.Next(name)) {
        const rtl::Path& target = TargetOf(name);
        if (Taken(target)) {
            candidates.FoundTaken();
            continue;
        }
        if (!intended) Intend(entry, name);
        intended = true;
        // Another program may have taken the name since it was looked at: the next name, never a
        // replacement. Any other failure is the engine's own error.
        if (FmxUtils::RelocateUnlessTaken(entry, target, group) == FmxUtils::MoveOutcome::NameTaken) {
            candidates.FoundTaken();
            continue;
        }
        Moved(entry, name);
        return;
    }
    skipped_.push_back(entry.path);
}

DryRunStep::DryRunStep(const Options& options, const rtl::Path& root, const rtl::Path& destinationDirectory)
    : options_(options), root_(root), directory_(destinationDirectory), terminal_(StdoutIsTerminal()) {
    if (const std::optional<FileIdentity> identity = IdentityOf(directory_)) destinationDevice_ = identity->device;
    // What the destination's filesystem refuses, probed once; what it holds and how much room is
    // left, read once: nothing else changes them during a dry run.
    destinationWritable_ = DirectoryWritable(directory_);
    traits_ = rtl::ProbeDestination(directory_);
    free_ = FreeBytes(directory_);
    rtl::TSearchRec rec;
    if (rtl::FindFirstEntry(rtl::ExcludeTrailingPathDelimiter(directory_) + rtl::PathDelim + "*.*", rtl::faAnyFile,
                            rec) == 0) {
        do
            if (rec.Name != "." && rec.Name != "..") {
                rtl::Path folded;
                standing_.insert(NameKey(rec.Name, traits_.caseless, folded));
            }
        while (rtl::FindNextEntry(rec) == 0);
        rtl::CloseEntrySearch(rec);
    }
    const rtl::Path inside = root_ + rtl::PathDelim;
    if (directory_ == root_ || directory_.compare(0, inside.size(), inside) == 0)
        notes_.push_back(Text(Msg::DestinationInsideSource));
}

void DryRunStep::Write(const rtl::Path& source, const rtl::Path& target) {
    // Escaped to a pipe too: a tab or a line end in a name must not split or join the lines a script
    // reads (-0 gives the bytes unchanged).
    AppendListLine(list_, source, target, options_.null);
    // Written in blocks: one write for each line would cost more than the look at the entry.
    if (list_.size() >= 65536 || terminal_) FlushList();
}

void DryRunStep::FlushList() {
    WriteStdout(list_);
    list_.clear();
}

void DryRunStep::Conflict(const rtl::Path& source, const std::string& why, const std::string& error) {
    notes_.push_back(Text(Msg::Conflict, {source, why, rtl::ErrorDisplayText(error)}));
    if (!stops_) {
        stops_ = true;
        stopMessage_ = error;
        stopEntry_ = source;
    }
}

std::uint64_t DryRunStep::DeviceOf(const rtl::EntryAt& entry) {
    // Every file of a directory lies on the directory's filesystem: one look per directory, which
    // also tells whether entries may leave it.
    const std::size_t parentLength = entry.path.size() - entry.name.size();
    if (parentLength != parent_.size() || entry.path.compare(0, parentLength, parent_) != 0) {
        parent_.assign(entry.path, 0, parentLength);
        const rtl::Path parent = rtl::ExcludeTrailingPathDelimiter(parent_);
        const std::optional<FileIdentity> identity = IdentityOf(parent);
        parentDevice_ = identity ? identity->device : destinationDevice_;
        parentKeeps_ = !DirectoryWritable(parent);
        parentOwnersOnly_ = !parentKeeps_ && OwnersOnlyTakeOut(parent);
        parentIsDestination_ = parent == directory_;
    }
    return parentDevice_;
}

bool DryRunStep::TakenInDestination(const rtl::Path& name) const {
    rtl::Path folded;
    return standing_.count(NameKey(name, traits_.caseless, folded)) != 0;
}

DryRunStep::NameChoice DryRunStep::ChooseName(const rtl::EntryAt& entry) const {
    NameChoice choice;
    NameCandidates candidates(options_.policy, options_.pathSeparator, root_, entry.path, entry.name, &numbers_);
    rtl::Path name;
    while (candidates.Next(name)) {
        rtl::Path folded;
        const bool claimed = claimed_.count(NameKey(name, traits_.caseless, folded)) != 0;
        choice.earlier = choice.earlier || (claimed && name == entry.name);
        if (!claimed && !TakenInDestination(name)) {
            choice.free = name;
            break;
        }
        candidates.FoundTaken();
    }
    return choice;
}

std::string DryRunStep::WhyTaken(const NameChoice& choice) {
    // Worded only where it is said: most entries have their name free.
    return Text(choice.earlier ? Msg::TakenByEarlierEntry : Msg::TakenInDestination);
}

FmxUtils::MoveFacts DryRunStep::GatherFacts(const rtl::EntryAt& entry, bool across, const NameChoice& choice,
                                            const rtl::Path& target, std::uint64_t& bytes) {
    // The facts the file module decides on, each looked at only where the decision depends on it:
    // a plain rename of a free name needs none. The search's kind tells a link without a look. A
    // directory the walk hands on whole (one with a further bit: read-only, hidden) renamed to
    // another parent rewrites its own "..": it must be writable itself.
    FmxUtils::MoveFacts facts;
    // A directory at the name is a taken name here, as in a run.
    facts.directoryTaken = true;
    facts.nameCause = rtl::NameRefusalCause(choice.free.empty() ? entry.name : choice.free);
    facts.acrossFilesystems = across;
    facts.destinationCause = destinationWritable_ ? 0 : EACCES;
    facts.removeCause = parentKeeps_ ? EACCES : parentOwnersOnly_ && !OwnedBySelf(entry.path) ? EPERM : 0;
    facts.linkCause = traits_.linkCause;
    const bool maybeLink = (entry.level.Attr & rtl::faReparsePoint) != 0;
    const bool maybeDirectory = (entry.level.Attr & rtl::faDirectory) != 0;
    const bool plain = !choice.free.empty() && !across && !maybeLink && !maybeDirectory && destinationWritable_ &&
                       facts.removeCause == 0;
    // A name the destination cannot hold is refused before the source is looked at.
    if (!plain && facts.nameCause == 0) {
        facts.source = rtl::GetEntryAttributes(entry, nullptr, &facts.sourceCause);
        facts.openCause = OpenCause(entry);
        if (facts.source != rtl::faInvalid && (facts.source & rtl::faDirectory) != 0 && !DirectoryWritable(entry.path))
            facts.removeCause = EACCES;
    }
    if (choice.free.empty()) {
        // Taken by an earlier entry of the run: its file will stand there.
        facts.standing = choice.earlier ? rtl::faNormal : rtl::GetEntryAttributes(target);
        if (facts.standing == rtl::faInvalid) facts.standing = rtl::faNormal;
        if (!choice.earlier && (facts.standing & rtl::faDirectory) != 0)
            facts.takenInside = Taken(target + rtl::PathDelim + entry.name);
    }
    bytes = 0;
    if (across && (facts.source & (rtl::faReparsePoint | rtl::faDirectory | rtl::faSysFile)) == 0)
        if (const std::optional<FileIdentity> identity = IdentityOf(entry.path))
            bytes = static_cast<std::uint64_t>(identity->size);
    // The copies across before this one, and this one, beyond the room the destination has: the
    // run's copy runs out of it.
    if (free_ && bytesAcross_ + bytes > *free_) facts.targetCause = ENOSPC;
    // A stick's filesystem is given no name it cannot store: refused before the room is looked at.
    if (across && traits_.stickNames)
        if (const int cause = rtl::StickNameCause(rtl::ExtractEntryName(target)); cause != 0) facts.targetCause = cause;
    return facts;
}

std::string DryRunStep::WhyRefused(const NameChoice& choice, const FmxUtils::MoveFacts& facts) const {
    if (facts.nameCause != 0) return SystemErrorText(facts.nameCause);
    if (choice.free.empty()) return WhyTaken(choice);
    if (!destinationWritable_) return Text(Msg::DestinationUnwritable);
    if (facts.targetCause == ENOSPC) return Text(Msg::DestinationTooLittleRoom);
    if (facts.targetCause != 0) return Text(Msg::NameUnstorable);
    if (facts.removeCause != 0)
        return Text(parentKeeps_        ? Msg::SourceDirectoryUnwritable
                    : parentOwnersOnly_ ? Msg::SourceDirectoryOwnersOnly
                                        : Msg::DirectoryUnwritable);
    if ((facts.source & rtl::faReparsePoint) != 0 && facts.linkCause != 0) return Text(Msg::LinksRefused);
    return Text(Msg::CannotBeCopiedAcross);
}

void DryRunStep::Accept(const rtl::EntryAt& entry, const rtl::Path& name, const rtl::Path& target,
                        const FmxUtils::MoveFacts& facts, std::uint64_t bytes) {
    rtl::Path folded;
    claimed_.insert(NameKey(name, traits_.caseless, folded));
    rtl::Path link;
    if ((facts.source & rtl::faReparsePoint) != 0 && ReadLinkTarget(entry.path, link) && !link.empty() &&
        link.front() != '/' && !Resolves(directory_ + rtl::PathDelim + link))
        notes_.push_back(Text(Msg::LinkWillNotResolve, {entry.path, link}));
    if (stops_) return;
    ++moving_;
    bytesAcross_ += bytes;
    Write(entry.path, target);
}

void DryRunStep::Step(const rtl::EntryAt& entry, const rtl::Path&, rtl::MoveGroup&) {
    const bool across = DeviceOf(entry) != destinationDevice_;
    // An entry of the destination itself (one inside SOURCE, or SOURCE itself) is where it goes.
    if (parentIsDestination_) return;
    const NameChoice choice = ChooseName(entry);
    if (choice.free.empty() && options_.policy == ConflictPolicy::Skip) {
        ++skipped_;
        notes_.push_back(Text(Msg::DrySkipped, {WhyTaken(choice), entry.path}));
        return;
    }
    const rtl::Path target = directory_ + rtl::PathDelim + (choice.free.empty() ? entry.name : choice.free);
    std::uint64_t bytes = 0;
    const FmxUtils::MoveFacts facts = GatherFacts(entry, across, choice, target, bytes);

    const FmxUtils::MovePlan plan = FmxUtils::PlanMove(entry.path, target, facts);
    switch (plan.way) {
    case FmxUtils::MoveWay::InPlace:
    case FmxUtils::MoveWay::NameTaken: return;
    case FmxUtils::MoveWay::CopyIntoDirectory:
        notes_.push_back(Text(Msg::CopiedIntoDirectory, {target, entry.path}));
        return;
    case FmxUtils::MoveWay::Refused:
        Conflict(entry.path, WhyRefused(choice, facts), EngineMessage(plan.errorId, plan.errorPath));
        return;
    case FmxUtils::MoveWay::Rename:
    case FmxUtils::MoveWay::CopyAcross: Accept(entry, choice.free, target, facts, bytes); return;
    }
}

int DryRunStep::Finish(std::uint64_t directoriesPassedOver) {
    FlushList();
    std::vector<std::string> lines = notes_;
    if (directoriesPassedOver != 0)
        lines.push_back(Text(Msg::WouldBePassedOver, {Counted(directoriesPassedOver, Noun::Directory)}));
    if (stops_) lines.push_back(Text(Msg::RunWouldStop, {stopEntry_, Counted(moving_, Noun::Entry)}));
    // Each line escaped on its own, to a file or a pipe too, so that its end stays a line end and a
    // name drives no terminal that shows a log later.
    std::string summary;
    for (const std::string& line : lines) summary += ReportLine(DisplayText(line));
    if (stops_) summary += ReportLine(DisplayText(rtl::ErrorDisplayText(stopMessage_)));
    WriteStderr(summary);
    if (stops_) return ExitError;
    return skipped_ != 0 || directoriesPassedOver != 0 ? ExitIncomplete : ExitDone;
}

std::string DryRunStep::Summary(std::uint64_t directoriesPassedOver, std::chrono::steady_clock::duration taken) const {
    std::string space;
    if (const std::optional<std::uint64_t> free = free_)
        space = Text(*free < bytesAcross_ ? Msg::DestinationTooLittle : Msg::DestinationFree, {ByteAmountText(*free)});
    return Text(Msg::DrySummary, {Counted(moving_, Noun::Entry), ByteAmountText(bytesAcross_), space,
                                  Counted(directoriesPassedOver, Noun::Directory), DurationText(taken)});
}

} // namespace cli
