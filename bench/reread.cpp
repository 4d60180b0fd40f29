// Holds the window's file list against a plain loop: RereadFiles vs readdir and a caseless sort.
#include "components/TFileListBox.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

// What the list shows, done the plain way: regular files that do not begin with a dot, sorted
// without regard to (ASCII) case, ties by the bytes so that the order is total. The kind of entry
// comes from the directory itself, as the list takes it; lstat only where the file system is silent.
std::vector<std::string> PlainListing(const std::string& directory) {
    std::vector<std::pair<std::string, std::string>> keyed;
    if (DIR* dir = ::opendir(directory.c_str())) {
        const int fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            if (entry->d_type != DT_REG) {
                struct stat st {};
                if (entry->d_type != DT_UNKNOWN || ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(st.st_mode))
                    continue;
            }
            std::string name = entry->d_name;
            std::string key = name;
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            keyed.emplace_back(std::move(key), std::move(name));
        }
        ::closedir(dir);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> names;
    names.reserve(keyed.size());
    for (auto& entry : keyed) names.push_back(std::move(entry.second));
    return names;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Work>
double Milliseconds(Work work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    components::TFileListBox box;
    box.SetListedDirectory(directory);
    // The list reads its directory when it is first shown; that first read is not measured.
    box.show();
    QApplication::processEvents();

    std::vector<double> component, plain;
    std::size_t plainCount = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so that neither always meets the warmer cache.
        const auto reread = [&] { component.push_back(Milliseconds([&] { box.RereadFiles(); })); };
        const auto loop = [&] { plain.push_back(Milliseconds([&] { plainCount = PlainListing(directory).size(); })); };
        if (round % 2) {
            loop();
            reread();
        } else {
            reread();
            loop();
        }
    }
    const double c = Median(component), p = Median(plain);
    std::printf("names listed: RereadFiles %zu, plain loop %zu\n", box.Names().size(), plainCount);
    std::printf("%-28s %10s\n", "contender", "median ms");
    std::printf("%-28s %10.1f\n", "TFileListBox::RereadFiles", c);
    std::printf("%-28s %10.1f\n", "plain readdir+sort loop", p);
    std::printf("ratio RereadFiles / plain loop: %.2fx (target <= 3.00x)\n", c / p);
    return box.Names().size() == plainCount ? 0 : 1;
}
