// The volumes mounted now, as the system reports them: the drive selector's default source.
#pragma once

#include "components/Volumes.h"

#include <string>
#include <vector>

namespace components {

/// The volumes mounted now, each checked to be a directory reachable by the exact bytes of its mount point.
std::vector<VolumeInfo> MountedVolumes();

/// True when the system flags the block device behind the mount source as removable.
bool IsRemovableDevice(const std::string& device);

} // namespace components
