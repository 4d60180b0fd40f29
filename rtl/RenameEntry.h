// The file services' move of one entry, seen by the file module alone: every front end moves through it.
#pragma once

#include "rtl/FileServices.h"

namespace rtl {

/// Moves the entry to newPath without ever replacing anything there; success when it stands at
/// newPath and no longer at oldPath, otherwise the cause of the call that failed (EEXIST for a taken
/// name; the copy's own cause when a move to another filesystem failed before it began). A move to
/// another filesystem is complete when this returns: it raises what completing it raises (see
/// MoveGroup::Complete), and EFCreateError, EFOpenError or ESourceChanged once its copy has begun.
FileResult RenameEntry(const Path& oldPath, const Path& newPath);

/// RenameEntry whose move to another filesystem joins the group: its source goes when the group is
/// completed. Never raises another move's error; raises MoveStopped when the group's control asked
/// it to stop during a copy.
FileResult RenameEntry(const Path& oldPath, const Path& newPath, MoveGroup& group);

/// RenameEntry of an entry relative to its level, joining the group likewise.
FileResult RenameEntry(const EntryAt& old, const Path& newPath, MoveGroup& group);

} // namespace rtl
