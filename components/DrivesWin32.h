// The drives a Windows drive selector offers: the letters the system reports, each with its kind and text.
#pragma once

#include "components/DriveSelectorModel.h"

#include <vector>

namespace components {

/// The drive of a directory in drive-letter form: its letter in lower case and a colon ("c:"); empty
/// for a directory without a drive letter.
rtl::Path DriveLetterOf(const rtl::Path& directory);

/// The drives the system reports now, from a to z: each one's root (its letter in lower case and a
/// colon), kind and entry text. Drives of no listed kind (no root, unknown) are left out.
std::vector<DriveEntry> LogicalDriveEntries();

} // namespace components
