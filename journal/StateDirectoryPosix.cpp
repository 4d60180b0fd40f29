// The journals' directory on POSIX: from XDG_STATE_HOME or HOME, made for its owner alone; a run's name from the local time and the process id.
#include "journal/StateDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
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

int MakeJournalDirectory(const rtl::Path& directory) {
    if (!rtl::IsCString(directory) || directory.empty() || directory[0] != '/') return EINVAL;
    // Each missing directory from the top down; one that stands, or that another process makes
    // meanwhile, is taken as it is.
    for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        const rtl::Path part = directory.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (slash == rtl::Path::npos) break;
    }
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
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
