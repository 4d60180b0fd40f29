// How a name or a message is shown on a terminal: in the system's text encoding, control characters escaped.
#pragma once

#include "rtl/FileServices.h"

#include <cstdint>
#include <string>

namespace cli {

/// The name as a terminal may show it: characters of the system's text encoding kept, every control
/// character and every byte that forms no character written as an escape (\n, \t, \xNN), so that no
/// name can move the cursor or garble the line.
std::string DisplayText(const rtl::Path& name);

/// The name as a list on standard output gives it, to be read back line by line: as DisplayText shows
/// it, and a backslash of the name written \\, so that no name reads as another's escape.
std::string ListedText(const rtl::Path& name);

/// Appends the line of a list (the dry run's, an undo's) for an entry going from one path to another:
/// both as ListedText, a tab between, a line end after; with null, both as they are, each ended by NUL.
void AppendListLine(std::string& list, const rtl::Path& from, const rtl::Path& to, bool null);

/// The line -v writes for a move: "FROM -> TO", the names escaped on a terminal (DisplayText) and as
/// they are elsewhere; with null, both as they are, each ended by NUL.
std::string MoveLine(const rtl::Path& from, const rtl::Path& to, bool null, bool terminal);

/// Columns the displayed text takes on a terminal (wide characters count two).
int DisplayColumns(const std::string& displayText);

/// The text cut to at most the given columns at a character boundary, the platform's cut mark ending a cut.
std::string FitColumns(const std::string& displayText, int columns);

/// A byte count as a person reads it: bytes below 1000, then KiB and MiB to one decimal, GiB and TiB to
/// two, each unit while it shows less than 1000.
std::string ByteAmountText(std::uint64_t bytes);

} // namespace cli
