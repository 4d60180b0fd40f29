// Threads named on POSIX: the name that ps -L, top -H and the kernel's /proc show.
#include "rtl/Worker.h"

#include <pthread.h>

namespace rtl {

void NameThisThread(const char* name) noexcept {
    // The kernel keeps 15 bytes and refuses a longer name whole: cut to fit.
    char shown[16] = {};
    for (int i = 0; i < 15 && name[i] != '\0'; ++i) shown[i] = name[i];
    pthread_setname_np(pthread_self(), shown);
}

} // namespace rtl
