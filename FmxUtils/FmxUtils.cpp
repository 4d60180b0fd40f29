// The file utility module: rename first, else a chunked copy that only ever creates a new file.
#include "FmxUtils/FmxUtils.h"

#include "rtl/RenameEntry.h"
#include "rtl/ResStrings.h"


#include <memory>
#include <utility>

namespace FmxUtils {

namespace {

// The file services report a source that stays by its path alone, with no cause when it changed
// while it was copied; the words are the module's, and so is the cause that says it changed.
[[noreturn]] void RaiseSourceStays(const rtl::Path& source, int cause) {
    throw CantMove(source, cause != 0 ? cause : rtl::ErrorSourceChanged);
}

[[noreturn]] void RaiseOpenError(const rtl::Path& source, int cause) {
    throw rtl::OpenError(source, cause);
}

[[noreturn]] void RaiseCreateError(const rtl::Path& destination, int cause) {
    throw rtl::CreateError(destination, cause);
}

// An expanded destination: a path the platform cannot form in full is refused as one it cannot create.
rtl::Path ExpandDestination(const rtl::Path& destination) {
    rtl::Path expanded = rtl::ExpandPath(destination);
    // The system names no cause for a path it cannot form: it is too long, or not a path at all.
    if (expanded.empty()) RaiseCreateError(destination, 0);
    return expanded;
}

// Owns one file handle and releases it on every way out; release() hands back the closing.
class HandleGuard {
public:
    explicit HandleGuard(rtl::FileHandle handle) : handle_(handle) {}
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    ~HandleGuard() { Close(); }
    rtl::FileHandle Get() const { return handle_; }
    void Close() {
        if (handle_ >= 0) rtl::CloseFileHandle(handle_);
        handle_ = -1;
    }

private:
    rtl::FileHandle handle_;
};

// Writes all count bytes, going on after short writes; 0 when all went, else the cause of the
// write that failed.
int WriteAll(rtl::FileHandle handle, const char* data, int count) {
    while (count > 0) {
        const int written = rtl::WriteChunk(handle, data, count);
        // 0 for a non-empty request would repeat for ever: it counts as a failed write.
        if (written <= 0) return written < 0 ? rtl::FailureCause(written) : rtl::UnexplainedFailure;
        data += written;
        count -= written;
    }
    return 0;
}

// A source is a path, or an entry named relative to its level's open directory (the walk's form).
const rtl::Path& PathOf(const rtl::Path& source) {
    return source;
}

const rtl::Path& PathOf(const rtl::EntryAt& source) {
    return source.path;
}

rtl::Path NameOf(const rtl::Path& source) {
    return rtl::ExtractEntryName(source);
}

rtl::Path NameOf(const rtl::EntryAt& source) {
    return source.name;
}

rtl::AttributeWord AttributesOf(const rtl::Path& source, int& cause) {
    return rtl::GetEntryAttributes(source, &cause);
}

rtl::AttributeWord AttributesOf(const rtl::EntryAt& source, int& cause) {
    return rtl::GetEntryAttributes(source, nullptr, &cause);
}

// True when a directory stands at the path. An attribute word that cannot be read has every bit
// set, the directory bit too: that says nothing stands there (or nothing can be known of it).
bool DirectoryStandsAt(const rtl::Path& path) {
    const rtl::AttributeWord word = rtl::GetEntryAttributes(path);
    return word != rtl::faInvalid && (word & rtl::faDirectory) != 0;
}

// Copies the source's bytes to a new file at exactly the target.
template <typename Source>
void CopyTo(const Source& source, const rtl::Path& target) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(CopyChunkSize);
    HandleGuard input(rtl::OpenFileForRead(source));
    if (input.Get() < 0) RaiseOpenError(PathOf(source), rtl::FailureCause(input.Get()));
    // Built out of sight and put at the path, durable, only when complete: an interrupted copy
    // leaves no partial file under the destination name.
    rtl::NewFileForWrite output(target);
    if (output.Handle() < 0) RaiseCreateError(target, rtl::FailureCause(output.Handle()));

    // A short read ends the copy only once the bytes reach the size the system gave when the
    // file was opened; before that it may be a pipe-like pause, so reading goes on until 0.
    const std::int64_t expected = rtl::FileHandleSize(input.Get());
    std::int64_t copied = 0;
    for (;;) {
        const int n = rtl::ReadChunk(input.Get(), buffer.get(), CopyChunkSize);
        // The half file is taken back on the way out; the source has not been touched.
        if (n < 0) RaiseOpenError(PathOf(source), rtl::FailureCause(n));
        if (n > 0) {
            if (const int cause = WriteAll(output.Handle(), buffer.get(), n); cause != 0)
                RaiseCreateError(target, cause);
        }
        copied += n;
        if (n >= CopyChunkSize) continue;
        if (n == 0 || (expected >= 0 && copied >= expected)) break;
    }
    if (const rtl::FileResult placed = output.Place(); !placed) RaiseCreateError(target, placed.Error());
}

template <typename Source>
void Copy(const Source& source, const rtl::Path& destination) {
    rtl::Path target = ExpandDestination(destination);
    // Once only: whether the extended path exists, or is a directory itself, is left to the creation.
    if (DirectoryStandsAt(target)) target += rtl::PathDelim + NameOf(source);
    CopyTo(source, target);
}

// The cause opening the source for reading gives; 0 when it opens.
template <typename Source>
int OpenCause(const Source& source) {
    const rtl::FileHandle probe = rtl::OpenFileForRead(source);
    if (probe < 0) return rtl::FailureCause(probe);
    rtl::CloseFileHandle(probe);
    return 0;
}

// How the caller takes a name found taken once the rename is refused: the facts giveBackTaken and
// directoryTaken, which the plan decides by.
struct TakenRule {
    bool giveBack = false;
    bool directory = false;
};

// What follows a rename refused for the cause given, as the plan has it.
template <typename Source>
MoveOutcome AfterRefusedRename(const Source& source, const rtl::Path& target, int renameCause, TakenRule taken) {
    MoveFacts facts;
    facts.renameCause = renameCause;
    facts.giveBackTaken = taken.giveBack;
    facts.directoryTaken = taken.directory;
    facts.source = AttributesOf(source, facts.sourceCause);
    facts.standing = rtl::GetEntryAttributes(target);
    if (facts.standing != rtl::faInvalid && (facts.standing & rtl::faDirectory) != 0) {
        facts.takenInside = rtl::GetEntryAttributes(target + rtl::PathDelim + NameOf(source)) != rtl::faInvalid;
    }
    facts.openCause = OpenCause(source);
    const MovePlan plan = PlanMove(PathOf(source), target, facts);
    switch (plan.way) {
    case MoveWay::NameTaken: return MoveOutcome::NameTaken;
    case MoveWay::CopyIntoDirectory: CopyTo(source, plan.target); return MoveOutcome::Moved;
    case MoveWay::Refused: plan.Raise();
    case MoveWay::InPlace:
    case MoveWay::Rename:
    case MoveWay::CopyAcross: break;
    }
    // The rename was refused: a plan after it never says it goes.
    RaiseCreateError(target, renameCause);
}

template <typename Source>
MoveOutcome Relocate(const Source& source, const rtl::Path& destination, rtl::MoveGroup& group, TakenRule taken) {
    // A name the platform cannot hold as it stands is refused before anything is touched: the system
    // would otherwise store another name (a dot or a blank dropped) or reach a device.
    MoveFacts named;
    named.nameCause = rtl::NameRefusalCause(rtl::ExtractEntryName(destination));
    if (named.nameCause != 0) PlanMove(PathOf(source), destination, named).Raise();
    const rtl::Path target = ExpandDestination(destination);
    rtl::FileResult renamed;
    try {
        renamed = rtl::RenameEntry(source, target, group);
    } catch (const rtl::ESourceChanged& changed) {
        // The file changed while it was copied: it stays, and cannot be moved now.
        RaiseSourceStays(changed.Source(), changed.SystemError());
    }
    if (renamed) return MoveOutcome::Moved;
    return AfterRefusedRename(source, target, renamed.Error(), taken);
}

} // namespace

void RelocateFile(rtl::Path source, rtl::Path destination) {
    rtl::MoveGroup group;
    Relocate(source, destination, group, {});
    CompleteMoves(group);
}

EFCantMove CantMove(const rtl::Path& source, int systemError) {
    return EFCantMove(SCantMoveId, SCantMove, source, systemError);
}

void CompleteMoves(rtl::MoveGroup& group, bool behind) {
    try {
        if (behind) group.CompleteBehind();
        else group.Complete();
    } catch (const rtl::ESourceChanged& changed) {
        RaiseSourceStays(changed.Source(), changed.SystemError());
    }
}

void SettleMoves(rtl::MoveGroup& group) {
    try {
        group.Settle();
    } catch (const rtl::ESourceChanged& changed) {
        RaiseSourceStays(changed.Source(), changed.SystemError());
    }
}

void RelocateFile(rtl::Path source, rtl::Path destination, rtl::MoveGroup& group) {
    Relocate(source, destination, group, {});
}

void RelocateFile(const rtl::EntryAt& source, const rtl::Path& destination, rtl::MoveGroup& group) {
    Relocate(source, destination, group, {});
}

std::string MovePlan::Message() const {
    if (errorId == SCantMoveId) return rtl::FormatPath(SCantMove, errorPath);
    return rtl::FormatPath(rtl::LoadStr(errorId), errorPath);
}

void MovePlan::Raise() const {
    if (errorId == SCantMoveId) throw CantMove(errorPath, cause);
    if (errorId == rtl::SFOpenError) throw rtl::OpenError(errorPath, cause);
    throw rtl::CreateError(errorPath, cause);
}

namespace {

MovePlan Refusal(int errorId, const rtl::Path& path, int cause) {
    MovePlan plan;
    plan.way = MoveWay::Refused;
    plan.target = path;
    plan.errorId = errorId;
    plan.errorPath = path;
    plan.cause = cause;
    return plan;
}

MovePlan Going(MoveWay way, const rtl::Path& target) {
    MovePlan plan;
    plan.way = way;
    plan.target = target;
    return plan;
}

bool Is(rtl::AttributeWord word, rtl::AttributeWord bit) {
    return word != rtl::faInvalid && (word & bit) != 0;
}

} // namespace

MovePlan PlanMove(const rtl::Path& source, const rtl::Path& destination, const MoveFacts& facts) {
    if (facts.inPlace) return Going(MoveWay::InPlace, destination);
    if (facts.nameCause != 0) return Refusal(rtl::SFCreateError, destination, facts.nameCause);
    int renameCause = facts.renameCause;
    if (renameCause == 0) {
        // The rename, and across filesystems the copy it makes, as the file services would go.
        const bool link = Is(facts.source, rtl::faReparsePoint);
        if (facts.source == rtl::faInvalid) renameCause = facts.sourceCause;
        else if (facts.standing != rtl::faInvalid) renameCause = rtl::ErrorNameTaken;
        else if (facts.destinationCause != 0) renameCause = facts.destinationCause;
        else if (facts.removeCause != 0 && !facts.acrossFilesystems) renameCause = facts.removeCause;
        else if (!facts.acrossFilesystems) return Going(MoveWay::Rename, destination);
        else if (Is(facts.source, rtl::faDirectory)) renameCause = rtl::ErrorIsDirectory;
        else if (Is(facts.source, rtl::faSysFile)) renameCause = rtl::ErrorNotAFile;
        else if (link && facts.linkCause != 0) renameCause = facts.linkCause;
        else if (!link && facts.openCause != 0) renameCause = facts.openCause;
        // Refused before its first byte is written, and raised by the copy itself.
        else if (!link && facts.targetCause != 0) return Refusal(rtl::SFCreateError, destination, facts.targetCause);
        // Copied, but its directory lets it not go: it stays beside its copy, and completing the
        // group says so.
        else if (facts.removeCause != 0) return Refusal(SCantMoveId, source, facts.removeCause);
        else return Going(MoveWay::CopyAcross, destination);
    }
    // The rename was refused: a name taken meanwhile is the caller's to pass by, whatever the entry;
    // then the read-only guard, then the copy that never replaces.
    if (facts.giveBackTaken && facts.standing != rtl::faInvalid) return Going(MoveWay::NameTaken, destination);
    if ((facts.source & rtl::faReadOnly) != 0) {
        return Refusal(SCantMoveId, source, facts.source == rtl::faInvalid ? facts.sourceCause : renameCause);
    }
    if (facts.standing != rtl::faInvalid) {
        if (facts.openCause != 0) return Refusal(rtl::SFOpenError, source, facts.openCause);
        if ((facts.standing & rtl::faDirectory) == 0 || facts.directoryTaken)
            return Refusal(rtl::SFCreateError, destination, rtl::ErrorNameTaken);
        const rtl::Path inner = destination + rtl::PathDelim + rtl::ExtractEntryName(source);
        if (facts.takenInside) return Refusal(rtl::SFCreateError, inner, rtl::ErrorNameTaken);
        return Going(MoveWay::CopyIntoDirectory, inner);
    }
    // Nothing stands there: the refusal itself is the failure. A file that cannot be read says so
    // first, as a copy would; a link is never opened, and the target's refusal of it is the cause.
    if (!Is(facts.source, rtl::faReparsePoint) && facts.openCause != 0) {
        return Refusal(rtl::SFOpenError, source, facts.openCause);
    }
    return Refusal(rtl::SFCreateError, destination, renameCause);
}

void RelocateToName(const rtl::EntryAt& source, const rtl::Path& destination, rtl::MoveGroup& group) {
    Relocate(source, destination, group, {.directory = true});
}

void RelocateToName(const rtl::Path& source, const rtl::Path& destination, rtl::MoveGroup& group) {
    Relocate(source, destination, group, {.directory = true});
}

MoveOutcome RelocateUnlessTaken(const rtl::EntryAt& source, const rtl::Path& destination, rtl::MoveGroup& group) {
    return Relocate(source, destination, group, {.giveBack = true});
}

void CopyFileData(rtl::Path source, rtl::Path destination) {
    Copy(source, destination);
}

bool HasAttributes(const rtl::Path& path, std::uint16_t mask) {
    const rtl::AttributeWord wide = mask;
    return (rtl::GetEntryAttributes(path) & wide) == wide;
}

} // namespace FmxUtils
