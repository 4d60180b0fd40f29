// The order of names in the browsing lists: without regard to case, ties broken by the raw bytes.
#pragma once

#include "rtl/FileServices.h"

#include <string>
#include <vector>

namespace components {

/// The case-folded form of a name that the lists compare first: ASCII lowered byte by byte, other
/// UTF-8 text case-folded (invalid sequences count as replacement characters).
std::string NameSortKey(const rtl::Path& name);

/// Sorts the names without regard to case; names equal but for case keep a fixed order by their raw
/// bytes, so the order is total and the same on every read.
void SortNames(std::vector<rtl::Path>& names);

} // namespace components
