// The file utility module: rename first, else a chunked copy that only ever creates a new file.
#include "FmxUtils/FmxUtils.h"

#include "rtl/ResStrings.h"

#include <memory>
#include <utility>

namespace FmxUtils {

namespace {

// The file services report a source that stays by its path alone; the words are the module's.
[[noreturn]] void RaiseCantMove(const rtl::Path& source) {
    throw CantMove(source);
}

[[noreturn]] void RaiseOpenError(const rtl::Path& source) {
    throw rtl::EFOpenError(rtl::FormatPath(rtl::LoadStr(rtl::SFOpenError), source));
}

[[noreturn]] void RaiseCreateError(const rtl::Path& destination) {
    throw rtl::EFCreateError(rtl::FormatPath(rtl::LoadStr(rtl::SFCreateError), destination));
}

// An expanded destination: a path the platform cannot form in full is refused as one it cannot create.
rtl::Path ExpandDestination(const rtl::Path& destination) {
    rtl::Path expanded = rtl::ExpandPath(destination);
    if (expanded.empty()) RaiseCreateError(destination);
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

// Writes all count bytes, going on after short writes; false when the system takes no more.
bool WriteAll(rtl::FileHandle handle, const char* data, int count) {
    while (count > 0) {
        const int written = rtl::WriteChunk(handle, data, count);
        // 0 for a non-empty request would repeat for ever: it counts as a failed write.
        if (written <= 0) return false;
        data += written;
        count -= written;
    }
    return true;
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

template <typename Source>
void Copy(const Source& source, const rtl::Path& destination) {
    rtl::Path target = ExpandDestination(destination);
    // Once only: whether the extended path exists, or is a directory itself, is left to the creation.
    if (HasAttributes(target, rtl::faDirectory)) target += rtl::PathDelim + NameOf(source);
    const auto buffer = std::make_unique_for_overwrite<char[]>(CopyChunkSize);
    HandleGuard input(rtl::OpenFileForRead(source));
    if (input.Get() < 0) RaiseOpenError(PathOf(source));
    // Built out of sight and put at the path, durable, only when complete: an interrupted copy
    // leaves no partial file under the destination name.
    rtl::NewFileForWrite output(target);
    if (output.Handle() < 0) RaiseCreateError(target);

    // A short read ends the copy only once the bytes reach the size the system gave when the
    // file was opened; before that it may be a pipe-like pause, so reading goes on until 0.
    const std::int64_t expected = rtl::FileHandleSize(input.Get());
    std::int64_t copied = 0;
    for (;;) {
        const int n = rtl::ReadChunk(input.Get(), buffer.get(), CopyChunkSize);
        // The half file is taken back on the way out; the source has not been touched.
        if (n < 0) RaiseOpenError(PathOf(source));
        if (n > 0 && !WriteAll(output.Handle(), buffer.get(), n)) RaiseCreateError(target);
        copied += n;
        if (n >= CopyChunkSize) continue;
        if (n == 0 || (expected >= 0 && copied >= expected)) break;
    }
    if (!output.Place()) RaiseCreateError(target);
}

template <typename Source>
void Relocate(const Source& source, const rtl::Path& destination, rtl::MoveGroup& group) {
    const rtl::Path target = ExpandDestination(destination);
    rtl::SetLastFileError(0);
    try {
        if (rtl::RenameEntry(source, target, group)) return;
    } catch (const rtl::ESourceChanged& changed) {
        // The file changed while it was copied: it stays, and cannot be moved now.
        RaiseCantMove(changed.Source());
    }
    // A rename that failed with its name free failed for the cause that matters (no space, no right
    // to write): the copy below only acts that out on a path that does not exist, so an error it
    // raises keeps the rename's cause for whoever reports it. With the name taken, the copy's own
    // failure is the cause.
    const int renameCause = rtl::LastFileError();
    const bool nameTaken = rtl::GetEntryAttributes(target) != rtl::faInvalid;
    rtl::SetLastFileError(renameCause);
    try {
        // Only after the rename failed: a read-only entry that the rename can move is moved.
        if ((rtl::GetEntryAttributes(source) & rtl::faReadOnly) != 0) {
            RaiseCantMove(PathOf(source));
        }
        Copy(source, target);
    } catch (const rtl::Exception&) {
        if (!nameTaken && renameCause != 0) rtl::SetLastFileError(renameCause);
        throw;
    }
}

} // namespace

void RelocateFile(rtl::Path source, rtl::Path destination) {
    rtl::MoveGroup group;
    Relocate(source, destination, group);
    CompleteMoves(group);
}

EFCantMove CantMove(const rtl::Path& source) {
    return EFCantMove(rtl::FormatPath(SCantMove, source));
}

void CompleteMoves(rtl::MoveGroup& group) {
    try {
        group.Complete();
    } catch (const rtl::ESourceChanged& changed) {
        RaiseCantMove(changed.Source());
    }
}

void RelocateFile(rtl::Path source, rtl::Path destination, rtl::MoveGroup& group) {
    Relocate(source, destination, group);
}

void RelocateFile(const rtl::EntryAt& source, const rtl::Path& destination, rtl::MoveGroup& group) {
    Relocate(source, destination, group);
}

void CopyFileData(rtl::Path source, rtl::Path destination) {
    Copy(source, destination);
}

bool HasAttributes(const rtl::Path& path, std::uint16_t mask) {
    const rtl::AttributeWord wide = mask;
    return (rtl::GetEntryAttributes(path) & wide) == wide;
}

} // namespace FmxUtils
