// Taking up an interrupted journaled run: the entries it left unfinished are settled by what the journal proves.
#pragma once

#include "cli/JournalText.h"
#include "cli/Options.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

/// Settles every entry the journal's run left unfinished, each file at the destination settling at
/// most one entry: one found moved (its source's identity) under a name the policy gives is recorded
/// done; a file beside a still standing source is that entry's copy only when the journal proves it
/// (its done record, its claim, or the copy record made before it was named) and no other entry holds
/// it: then, equal byte for byte, it is made durable and the source (only the very file recorded)
/// removed; one that differs is removed. Only device and inode prove a file the run's: neither its
/// bytes nor its times, nor, where the filesystem numbers its files afresh on each mount, a name, size
/// and time like the record's: both stay. Under the stop policy such a file at the entry's name stops
/// the run, naming both; under the others unproven gets a line naming each. Nothing on success, with settled counting
/// the entries settled; else why the run cannot go on. Raises JournalWriteError when a record cannot
/// be written.
std::optional<std::string> SettleUnfinished(const Options& options, const Journal& journal, JournalWriter& writer,
                                            bool terminal, std::uint64_t& settled, std::string& unproven);

/// The path of the file of that identity that the engine set aside under its private name beside
/// path to remove it; nothing when there is none.
std::optional<rtl::Path> SetAsideCopy(const rtl::Path& path, const FileIdentity& identity);

/// An entry's source that the engine set aside under its private name beside it, to remove it, when
/// a kill came before the removal: removed where the journal proves its copy at the destination and
/// putBack is false, else put back under its own name. Nothing, or why it cannot be.
std::optional<std::string> SettleSetAside(const Journal& journal, const JournalEntry& entry, bool putBack,
                                          bool terminal);

/// Removes the engine's named temporaries (copies never given their name) in the directory, those of
/// a program that no longer runs.
void RemoveStaleTemporaries(const rtl::Path& directory);

} // namespace cli
