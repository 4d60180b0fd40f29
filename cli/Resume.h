// Taking up an interrupted journaled run: the entries it left unfinished are settled by identity first.
#pragma once

#include "cli/Journal.h"
#include "cli/JournalWriter.h"
#include "cli/Options.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

/// Settles every entry the journal's run left unfinished: one found moved under a name the policy
/// gives is recorded done; a copy equal byte for byte to its source that still stands is made durable
/// and the source (only the very file recorded) removed; a proven copy of ours that differs is removed.
/// Nothing on success, with settled counting the entries settled; else why the run cannot go on
/// (something at the destination that cannot be proven a copy of ours, a file that cannot be removed).
/// Raises JournalWriteError when a record cannot be written.
std::optional<std::string> SettleUnfinished(const Options& options, const Journal& journal, JournalWriter& writer,
                                            bool terminal, std::uint64_t& settled);

} // namespace cli
