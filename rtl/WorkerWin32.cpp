// Threads on Windows go unnamed: the call that names one (SetThreadDescription) came with Windows 10,
// and the program runs on older systems too.
#include "rtl/Worker.h"

namespace rtl {

void NameThisThread(const char* name) noexcept {
    static_cast<void>(name);
}

} // namespace rtl
