// The names the command line gives an entry whose own name is taken (numbered, or made from its path), and the
// directory part of a path.
#pragma once

#include "rtl/FileServices.h"

#include <string>

namespace cli {

/// The name with " (n)" before its extension, the part from its last dot on; a name whose only dot
/// is its first byte has no extension (".profile" gives ".profile (2)", "a.tar.gz" gives "a.tar (2).gz").
/// Past rtl::MaxNameUnits the stem loses its end, whole characters, so that the number and the
/// extension stay; a name whose extension leaves no room for any stem comes back too long.
rtl::Path NumberedName(const rtl::Path& name, unsigned n);

/// The entry's path below the source root, its separators replaced by separator
/// ("chapter/figures/figure.pdf" with "_" gives "chapter_figures_figure.pdf"); entry lies below root.
rtl::Path PathDerivedName(const rtl::Path& root, const rtl::Path& entry, const std::string& separator);

/// The directory part of a path as given: "." for a bare name; a root keeps its separator ("/", "C:\\"),
/// any other directory has none.
rtl::Path ParentDirectory(const rtl::Path& path);

} // namespace cli
