// The file utility module: moves one directory entry by rename, or else by a copy that never replaces.
#pragma once

#include "rtl/Exception.h"
#include "rtl/FileServices.h"

#include <cstdint>

namespace FmxUtils {

/// A file that could not be moved and stays: it is read-only (or its attributes cannot be read), or
/// it changed while it was copied or after.
class EFCantMove : public rtl::EStreamError {
public:
    using rtl::EStreamError::EStreamError;
};

/// The message template of EFCantMove; kept in the module as an English constant, unlike the two stream
/// messages of the string table.
inline constexpr const char* SCantMove = "Cannot quentarix %s";

/// The identifier of SCantMove that its errors carry (rtl::Exception::TemplateId), beside those of the
/// string table's templates.
inline constexpr int SCantMoveId = 1;

/// The module's error for a source that could not be moved and stays there, with the system's cause
/// (0 when none: a read-only source, a source that changed).
EFCantMove CantMove(const rtl::Path& source, int systemError = 0);

/// Size of the copy buffer and of every read; also the threshold of the copy loop's end test.
inline constexpr std::int32_t CopyChunkSize = 8192;

/// Moves the entry at source to destination: by rename, or else (a source that is not read-only)
/// by CopyFileData. A move to another filesystem is complete (durable, its source gone) when it
/// returns. Raises EFCantMove (a read-only source, or one that changed while it was copied),
/// EFOpenError (the source cannot be read), EFCreateError (the destination cannot be formed,
/// created, written or made durable), and std::bad_alloc; each error carries the system's cause of
/// the call that failed (rtl::Exception::SystemError).
void RelocateFile(rtl::Path source, rtl::Path destination);

/// RelocateFile whose move to another filesystem joins the caller's group, which removes its source
/// when the caller completes it with CompleteMoves. Raises EFCantMove,
/// EFOpenError, EFCreateError and std::bad_alloc as RelocateFile does, and rtl::MoveStopped when the
/// group's control stopped the move.
void RelocateFile(rtl::Path source, rtl::Path destination, rtl::MoveGroup& group);

/// RelocateFile of an entry named relative to its level's open directory, as the walk hands it on:
/// every call on the source is made relative to that directory; its path names it in messages.
void RelocateFile(const rtl::EntryAt& source, const rtl::Path& destination, rtl::MoveGroup& group);

/// What a move to a name of the caller's choice came to.
enum class MoveOutcome {
    Moved,     ///< the entry stands under the name, or its copy does, joined to the group
    NameTaken, ///< something took the name before the entry could: nothing was moved or copied
};

/// RelocateFile of the entry to destination, where a name found taken when its rename is refused
/// (another program took it since the caller looked) is no error: NameTaken then, so that the caller
/// may try another name; nothing is ever copied into a directory standing there. Raises what
/// RelocateFile raises for every other failure.
MoveOutcome RelocateUnlessTaken(const rtl::EntryAt& source, const rtl::Path& destination, rtl::MoveGroup& group);

/// Completes the caller's group of moves (rtl::MoveGroup::Complete); raises EFCantMove naming a
/// source that changed after its copy and so stays, and EFCreateError as completing does.
void CompleteMoves(rtl::MoveGroup& group);

/// Copies the bytes of source to destination, or into it under the source's name when a directory
/// stands there; creates a new file only. Raises EFOpenError (the source cannot be opened
/// or read), EFCreateError (the destination cannot be formed, created, written or placed) or
/// std::bad_alloc.
void CopyFileData(rtl::Path source, rtl::Path destination);

/// True when every bit of mask is set in the attribute word of path (an unreadable word has all bits).
bool HasAttributes(const rtl::Path& path, std::uint16_t mask);

} // namespace FmxUtils
