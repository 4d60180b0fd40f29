// The process's start-up on Windows, where file handles have no per-process limit to raise; whether
// another process may still run; its tag.

// rand_s, the C library's draw from the system's random source, is declared only on request, before
// any header brings in the C library's.
#define _CRT_RAND_S
#include "rtl/Process.h"

#include <cstdio>
#include <cstdlib>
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

const std::string& TemporaryTag() {
    static const std::string tag = [] {
        unsigned int high = 0;
        unsigned int low = 0;
        // Without a random source no tag could be told from another process's: nothing may go on.
        if (rand_s(&high) != 0 || rand_s(&low) != 0) std::abort();
        char text[17];
        std::snprintf(text, sizeof text, "%08x%08x", high, low);
        return std::to_string(GetCurrentProcessId()) + "-" + text;
    }();
    return tag;
}

} // namespace rtl
