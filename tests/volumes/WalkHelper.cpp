// A fixture program for traced tests: the window's run (the walk with its own step) from SOURCE into DESTINATION.
#include "rtl/Exception.h"
#include "walk/Walk.h"

#include <cstdio>

// Usage: SOURCE DESTINATION. Prints "none", or the message of the error that ended the walk, as the
// window's error box would; exits 0 when the walk completed.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION\n", argv[0]);
        return 2;
    }
    try {
        walk::checkf(argv[1], walk::FixedDestination(argv[2]));
    } catch (const rtl::Exception& error) {
        std::printf("%s\n", error.Message().c_str());
        return 1;
    }
    std::printf("none\n");
    return 0;
}
