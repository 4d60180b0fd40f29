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

/// Columns the displayed text takes on a terminal (wide characters count two).
int DisplayColumns(const std::string& displayText);

/// The text cut to at most the given columns at a character boundary, the platform's cut mark ending a cut.
std::string FitColumns(const std::string& displayText, int columns);

/// A byte count as a person reads it: bytes below 1 KiB, then KiB and MiB to one decimal, GiB to two.
std::string ByteAmountText(std::uint64_t bytes);

} // namespace cli
