// What a front end asks of the operating system for its own process when it starts.
#pragma once

namespace rtl {

/// Raises the process's soft limit on open files to its hard limit, where the system has such limits,
/// so that a walk of a deep tree (one open directory per level) does not run out of descriptors.
void RaiseOpenFileLimit();

} // namespace rtl
