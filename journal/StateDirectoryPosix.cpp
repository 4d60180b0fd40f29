// The journals' directory on POSIX: from XDG_STATE_HOME or HOME; a run's name from the local time and the process id.
#include "journal/StateDirectory.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace journal {

std::optional<rtl::Path> JournalDirectory() {
    const char* home = std::getenv("HOME");
    std::string databaseHome;
    if (home == nullptr) {
        // A session without HOME (a service's) still has the user's own home directory.
        std::vector<char> buffer(16384);
        struct passwd entry {};
        struct passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr) {
            databaseHome = found->pw_dir;
            home = databaseHome.c_str();
        }
    }
    return StateJournalDirectory(std::getenv("XDG_STATE_HOME"), home);
}

std::string RunJournalStem() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string(text) + "-" + std::to_string(::getpid());
}

} // namespace journal
