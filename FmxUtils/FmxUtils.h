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
/// (0 when none: a read-only source; rtl::ErrorSourceChanged for a source that changed while it was
/// copied).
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

/// RelocateFile of the entry to destination where a directory standing there is a taken name, as a
/// file standing there is (EFCreateError naming the destination, after the read-only guard), and
/// never one to copy into: every entry goes to its destination or stays where it is.
void RelocateToName(const rtl::EntryAt& source, const rtl::Path& destination, rtl::MoveGroup& group);

/// RelocateToName of an entry named by its path.
void RelocateToName(const rtl::Path& source, const rtl::Path& destination, rtl::MoveGroup& group);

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

/// The ways a move of one entry goes.
enum class MoveWay {
    InPlace,           ///< the entry stands at its destination already: nothing is done
    Rename,            ///< renamed within its filesystem
    CopyAcross,        ///< copied to another filesystem; its source goes once the copy is durable
    CopyIntoDirectory, ///< copied into the directory of its name that stands there; its source stays
    NameTaken,         ///< the name is taken and the caller tries another (RelocateUnlessTaken)
    Refused,           ///< not moved: the move raises the plan's error
};

/// What is known of an entry and its destination when its move is decided. A move fills it once its
/// rename was refused (renameCause); a prediction fills it from what it looks at, renameCause 0.
struct MoveFacts {
    rtl::AttributeWord source = rtl::faNormal; ///< the source's attribute word; faInvalid when unreadable
    int sourceCause = 0;                       ///< why that word cannot be read
    int openCause = 0;                         ///< why the source cannot be opened for reading; 0 when it can
    bool acrossFilesystems = false;            ///< the destination lies on another filesystem
    bool inPlace = false;                      ///< the destination is the entry's own path
    int nameCause = 0; ///< why no filesystem of the platform holds the destination's name (rtl::NameRefusalCause)
    rtl::AttributeWord standing = rtl::faInvalid; ///< what stands at the destination; faInvalid for nothing
    bool takenInside = false;                     ///< a directory stands there that holds the entry's name too
    int removeCause = 0;                          ///< why the source's directory lets no entry go (0: it does)
    int destinationCause = 0;                     ///< why the destination's directory takes no new entry (0: it does)
    int targetCause = 0;         ///< why the other filesystem refuses this entry's copy outright (no room, a
                                 ///< name it cannot store); 0 when it takes it
    int linkCause = 0;           ///< why the other filesystem refuses a symbolic link; 0 when it takes one
    int renameCause = 0;         ///< why the rename was refused, once tried; 0 for a prediction
    bool giveBackTaken = false;  ///< a taken name is the caller's to handle (NameTaken)
    bool directoryTaken = false; ///< a directory at the destination is a taken name, not one to copy into
};

/// What moving an entry comes to: its way, where it (or its copy) goes, and for a refusal the error
/// the move raises.
struct MovePlan {
    MoveWay way = MoveWay::Rename;
    rtl::Path target;    ///< where the entry or its copy goes
    int errorId = 0;     ///< for Refused: the error's template (rtl::SFCreateError, rtl::SFOpenError, SCantMoveId)
    rtl::Path errorPath; ///< the path the error names
    int cause = 0;       ///< the error's system cause, as far as it is known
    /// The message of the refusal's error, as the move raises it.
    std::string Message() const;
    /// Raises the refusal's error (EFCantMove, rtl::EFOpenError or rtl::EFCreateError).
    [[noreturn]] void Raise() const;
};

/// The file module's one decision of what moving the entry at source to destination does, from the
/// facts alone: the move acts on it, and a dry run reports it, so that both agree.
MovePlan PlanMove(const rtl::Path& source, const rtl::Path& destination, const MoveFacts& facts);

/// Completes the caller's group of moves (rtl::MoveGroup::Complete, or CompleteBehind when behind);
/// raises EFCantMove naming a source that changed after its copy and so stays, and EFCreateError as
/// completing does.
void CompleteMoves(rtl::MoveGroup& group, bool behind = false);

/// Waits for the completion CompleteMoves began behind (rtl::MoveGroup::Settle); raises as CompleteMoves.
void SettleMoves(rtl::MoveGroup& group);

/// Copies the bytes of source to destination, or into it under the source's name when a directory
/// stands there; creates a new file only. Raises EFOpenError (the source cannot be opened
/// or read), EFCreateError (the destination cannot be formed, created, written or placed) or
/// std::bad_alloc.
void CopyFileData(rtl::Path source, rtl::Path destination);

/// True when every bit of mask is set in the attribute word of path (an unreadable word has all bits).
bool HasAttributes(const rtl::Path& path, std::uint16_t mask);

} // namespace FmxUtils
