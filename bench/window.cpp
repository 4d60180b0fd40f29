// The window's run without a window: the walk as GO runs it, with its journal in a state directory or without one.
#include "app/WindowJournal.h"
#include "rtl/Exception.h"
#include "walk/Walk.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    // zorvant-bench-window [--journal STATE] SOURCE DESTINATION
    std::optional<rtl::Path> state;
    int first = 1;
    if (argc == 5 && std::strcmp(argv[1], "--journal") == 0) {
        state = argv[2];
        first = 3;
    }
    if (argc - first != 2) {
        std::fputs("usage: zorvant-bench-window [--journal STATE] SOURCE DESTINATION\n", stderr);
        return 2;
    }
    const rtl::Path source = argv[first];
    const walk::FixedDestination destination(argv[first + 1]);
    try {
        if (state) app::JournaledWalk(source, destination, state);
        else walk::checkf(source, destination);
    } catch (const rtl::Exception& error) {
        std::fprintf(stderr, "%s\n", error.Message().c_str());
        return 1;
    }
    return 0;
}
