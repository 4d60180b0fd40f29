// The process's start-up on Windows, where file handles have no per-process limit to raise; and whether
// another process may still run.
#include "rtl/Process.h"

#include <windows.h>

namespace rtl {

void RaiseOpenFileLimit() {
    // The engine opens files and searches through kernel32 handles, which are bounded by memory alone;
    // the C library's stream limit (_setmaxstdio) concerns streams this program never opens.
}

bool ProcessMayRun(std::uint64_t id) {
    // An id beyond a DWORD's is no process's: it may be someone's name, and it is left alone.
    if (id == 0 || id > 0xFFFFFFFFull) return true;
    // Wine hands a freed id to the next process it starts: a file of this process's own id is one a
    // killed process left.
    if (static_cast<DWORD>(id) == GetCurrentProcessId()) return false;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

} // namespace rtl
