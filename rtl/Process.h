// What a front end asks of the operating system for its own process when it starts, and of other processes.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {

/// Raises the process's soft limit on open files to its hard limit, where the system has such limits,
/// so that a walk of a deep tree (one open directory per level) does not run out of descriptors.
void RaiseOpenFileLimit();

/// True when a process of that id other than this one may still be running (it cannot be told
/// otherwise). Asked of the owners of the engine's files before this process has made any: one named
/// with this process's own id is an earlier process's, which had the id before it was freed.
bool ProcessMayRun(std::uint64_t id);

/// "PID-TOKEN": this process's id and a random 64-bit token in sixteen lower-case hex digits, made at
/// the first call and the same for the process's life. The engine's temporaries carry it, and a
/// journal records it, so that only a file of the run's own tag is ever taken as that run's.
const std::string& TemporaryTag();

} // namespace rtl
