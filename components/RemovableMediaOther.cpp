// Removable media where the system offers no flag for them: known only by where they are mounted.
#include "components/MountedVolumes.h"

namespace components {

bool IsRemovableDevice(const std::string&) { return false; }

} // namespace components
