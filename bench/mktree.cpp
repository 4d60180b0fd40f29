// Builds the benchmark trees quickly: FILES files of SIZE bytes spread over DIRS directories.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fills the file by writing the front of block again and again until size bytes are out, the last
// chunk cut to what remains. The block must hold at least one byte when size is above zero: a
// write of nothing returns 0 and counts as a failure.
bool WriteFile(const std::string& path, const std::vector<char>& block, unsigned long long size) {
    // O_EXCL refuses a file that already exists, so a second build into the same tree with the
    // same names stops at its first file instead of overwriting it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        return false;
    }
    while (size > 0) {
        const std::size_t chunk = size < block.size() ? static_cast<std::size_t>(size) : block.size();
        const ssize_t n = ::write(fd, block.data(), chunk);
        if (n <= 0) {
            std::perror(path.c_str());
            ::close(fd);
            return false;
        }
        // A write may take fewer bytes than it was given; only those it took are counted, and the
        // next pass asks for the rest.
        size -= static_cast<unsigned long long>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return ::close(fd) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool sameName = argc == 7 && std::strcmp(argv[6], "--same-name") == 0;
    if (argc != 6 && !sameName) {
        std::fprintf(stderr,
                     "usage: %s ROOT FILES DIRS SIZE PREFIX [--same-name]\n"
                     "  makes ROOT/dNNNN/PREFIXNNNNNNN (DIRS 0: all files in ROOT itself);\n"
                     "  --same-name: every file is named PREFIX, one in each of FILES directories\n",
                     argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const unsigned long files = std::strtoul(argv[2], nullptr, 10);
    // Names that are all equal need a directory each.
    const unsigned long dirs = sameName ? files : std::strtoul(argv[3], nullptr, 10);
    const unsigned long long size = std::strtoull(argv[4], nullptr, 10);
    const std::string prefix = argv[5];
    if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(root.c_str());
        return 1;
    }
    // Not zeros, so that no file system can store the data as holes.
    std::vector<char> block(size < (1u << 20) ? static_cast<std::size_t>(size) : (1u << 20));
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    char name[64];
    for (unsigned long d = 0; d < (dirs == 0 ? 1 : dirs); ++d) {
        std::string dir = root;
        if (dirs != 0) {
            std::snprintf(name, sizeof name, "/d%04lu", d);
            dir += name;
            if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
                std::perror(dir.c_str());
                return 1;
            }
        }
        // The remainder goes to the first directories, one file each: 10 files over 3 directories
        // give 4, 3 and 3.
        const unsigned long share = dirs == 0 ? files : files / dirs + (d < files % dirs ? 1 : 0);
        for (unsigned long f = 0; f < share; ++f) {
            if (sameName) {
                std::snprintf(name, sizeof name, "/%s", prefix.c_str());
            } else {
                // The directory's number is part of the name, so the same f in two directories
                // gives two names: prefix "f", d 2 and f 5 make "/f0002_000005".
                std::snprintf(name, sizeof name, "/%s%04lu_%06lu", prefix.c_str(), d, f);
            }
            if (!WriteFile(dir + name, block, size)) return 1;
        }
    }
    return 0;
}
