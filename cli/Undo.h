// Putting a journaled run back: every moved entry returns to its source path, in reverse order.
#pragma once

#include "cli/Options.h"

namespace cli {

/// Undoes the run that options.journal records (or, with options.dryRun, says what an undo would do);
/// the exit status of the table every mode shares.
int Undo(const Options& options);

} // namespace cli
