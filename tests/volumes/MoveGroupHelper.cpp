// A fixture program for traced tests: moves pairs of paths through one group, completes it, prints the outcome.
#include "rtl/Exception.h"
#include "rtl/FileServices.h"
#include "rtl/RenameEntry.h"

#include <cstdio>

// Usage: SOURCE DESTINATION [SOURCE DESTINATION ...]. Prints "none", or the message of the error
// that completing the group raised; exits 0 when every move and the completion succeeded.
int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION [SOURCE DESTINATION ...]\n", argv[0]);
        return 2;
    }
    rtl::MoveGroup group;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!rtl::RenameEntry(argv[i], argv[i + 1], group)) {
            std::printf("not moved: %s\n", argv[i]);
            return 1;
        }
    }
    try {
        group.Complete();
    } catch (const rtl::Exception& error) {
        std::printf("%s\n", error.Message().c_str());
        return 1;
    }
    std::printf("none\n");
    return 0;
}
