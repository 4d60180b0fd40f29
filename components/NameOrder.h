// The browsing lists' name rules: caseless order and lower case by the platform, ties broken by the raw bytes.
#pragma once

#include "rtl/FileServices.h"

#include <string>
#include <vector>

namespace components {

/// The key the lists order names by, without regard to case, as the platform compares names: equal keys
/// for names equal but for case, and key order = the platform's caseless order.
std::string NameSortKey(const rtl::Path& name);

/// The text in lower case by the platform's rule for its encoding (a drive entry's label and network name).
std::string LowerCaseText(const std::string& text);

/// True when the two directory texts name one directory by the platform's rule for names: byte for byte
/// where the file system tells case apart, without regard to case where it does not.
bool SameDirectoryText(const rtl::Path& a, const rtl::Path& b);

/// Sorts the names by NameSortKey; names with equal keys keep a fixed order by their raw bytes, so the
/// order is total and the same on every read.
void SortNames(std::vector<rtl::Path>& names);

} // namespace components
