// The process's start-up on Windows: file handles have no per-process limit to raise.
#include "rtl/Process.h"

namespace rtl {

void RaiseOpenFileLimit() {
    // The engine opens files and searches through kernel32 handles, which are bounded by memory alone;
    // the C library's stream limit (_setmaxstdio) concerns streams this program never opens.
}

} // namespace rtl
