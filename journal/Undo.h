// Putting a journaled run back: every moved entry returns to its source path, in reverse order, nothing replaced.
#pragma once

#include "journal/Journal.h"
#include "journal/JournalWriter.h"
#include "journal/Resume.h"

namespace journal {

/// What an undo tells its front end as it goes.
class UndoObserver {
public:
    virtual ~UndoObserver() = default;
    /// The file at `at` went back to source (in a dry run: would go back).
    virtual void PutBack(const rtl::Path& at, const rtl::Path& source) = 0;
    /// An entry's file left where it stands, and why (MayBeCopyLeft, LeftNotTheMovedFile).
    virtual void Left(const RecoveryNote& note) = 0;
    /// What settling a source the engine had set aside came to, where it could not be put back.
    virtual void Noted(const RecoveryNote& note) = 0;
};

/// Puts back, last first, every entry the journal records moved whose file still proves itself the
/// one moved, never onto anything that took its source path; with writer, each move back recorded in
/// the journal (a copy back recorded before it is named, each undone record durable before what
/// stood at the destination goes); without one (a dry run), only says what it would put back. The
/// observer hears of each entry put back and each file left. Raises what the engine's moves raise
/// (one stops the undo, after every move back begun is completed) and JournalWriteError.
void PutBackRun(const Journal& journal, JournalWriter* writer, UndoObserver& observer);

} // namespace journal
