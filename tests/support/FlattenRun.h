// Runs the real zorvant-flatten for the command line's tests: pipes or a terminal, trees, listings.
#pragma once

#include "tests/support/TempTree.h"
#include "tests/support/Traced.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

using Bytes = std::string;

struct Outcome {
    int status = -1; // exit status, or 128 + signal
    Bytes out;       // standard output
    Bytes err;       // standard error (or everything the terminal received, under a terminal)
};

// Reads both pipes to their end together, so that neither can fill up and stall the child.
inline void Drain(int outFd, int errFd, Bytes& out, Bytes& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    Bytes* sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // A terminal's master side reports EIO once the child has closed its side.
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

inline int WaitFor(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Runs zorvant-flatten in cwd; with a prefix (strace and its options), the program runs under it.
[[noreturn]] inline void Exec(const Bytes& cwd, const std::vector<Bytes>& args, const std::vector<Bytes>& prefix = {}) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    for (const Bytes& p : prefix) argv.push_back(const_cast<char*>(p.c_str()));
    argv.push_back(const_cast<char*>(ZORVANT_FLATTEN));
    for (const Bytes& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Runs zorvant-flatten in cwd with stdout and stderr on pipes, as a script would; inChild runs in the
// child just before the program starts (limits, another user).
inline Outcome RunFlatten(const Bytes& cwd, const std::vector<Bytes>& args, const std::function<void()>& inChild = {},
                          const std::vector<Bytes>& prefix = {}) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (inChild) inChild();
        Exec(cwd, args, prefix);
    }
    ::close(out[1]);
    ::close(err[1]);
    Outcome result;
    Drain(out[0], err[0], result.out, result.err);
    result.status = WaitFor(pid);
    return result;
}

// Runs zorvant-flatten with stderr on a pseudo-terminal of the given width, as a user at a terminal of
// the kind term names (TERM), under prefix (strace) if given; nothing when the machine has no
// pseudo-terminals to give (some containers).
inline std::optional<Outcome> RunOnTerminal(const Bytes& cwd, const std::vector<Bytes>& args, unsigned short columns,
                                            const char* term = "xterm", const std::vector<Bytes>& prefix = {}) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return std::nullopt;
    // Raw output: the line discipline should pass the bytes on as the program wrote them.
    termios mode{};
    ::tcgetattr(slave, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &mode);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return Outcome{}; // status -1: the test fails
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::setenv("TERM", term, 1);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(master);
        ::close(slave);
        Exec(cwd, args, prefix);
    }
    ::close(slave);
    ::close(out[1]);
    Outcome result;
    Drain(out[0], master, result.out, result.err);
    result.status = WaitFor(pid);
    return result;
}

// The line after an engine's message: the system's text for the error that ended the move.
inline Bytes Cause(int code) {
    return Bytes("zorvant-flatten: ") + std::strerror(code) + "\n";
}

// The line of the engine's error for a destination file that cannot be created, as a run under the C
// locale shows it.
inline Bytes CreateErrorLine(const Bytes& path) {
    return "zorvant-flatten: cannot create file " + path + ".\n";
}

// The cause line of a run stopped by a taken name, under the C locale: the system's text, then the
// entry the name was for.
inline Bytes TakenCause(const Bytes& source) {
    return Bytes("zorvant-flatten: ") + std::strerror(EEXIST) + ": the name of " + source +
           ", which stays where it is\n";
}

// The line of the engine's error for a source file that cannot be opened, likewise.
inline Bytes OpenErrorLine(const Bytes& path) {
    return "zorvant-flatten: cannot open file " + path + ".\n";
}

// Standard error without its last line: what a run said before the summary line that ends it.
inline Bytes BeforeSummary(const Bytes& err) {
    const std::size_t end = err.empty() ? Bytes::npos : err.rfind('\n', err.size() - 2);
    return end == Bytes::npos ? Bytes() : err.substr(0, end + 1);
}

// The summary line that ends standard error, its time taken (which varies from run to run) written
// "# s"; empty when the last line ends in no time.
inline Bytes SummaryLine(const Bytes& err) {
    const Bytes last = err.substr(BeforeSummary(err).size());
    const std::size_t in = last.rfind(", in ");
    if (in == Bytes::npos || last.size() < 4 || last.compare(last.size() - 3, 3, " s\n") != 0) return {};
    const Bytes figure = last.substr(in + 5, last.size() - 3 - (in + 5));
    if (figure.empty() || figure.find_first_not_of("0123456789.") != Bytes::npos) return {};
    return last.substr(0, in) + ", in # s\n";
}

// Trees are made and read with the test support's helpers, by raw bytes.
using testsupport::MakeDir;
using testsupport::ReadFile;
using testsupport::WriteFile;

/// True when anything stands at the path, a dangling link included.
inline bool Taken(const Bytes& path) {
    return testsupport::Exists(path);
}

// A tree of ten directories of thirty files, 4 KiB and up, each of its own bytes: a run across
// filesystems is still under way some tens of milliseconds after it starts.
inline void BuildManyFiles(const Bytes& src) {
    for (int d = 0; d < 10; ++d) {
        MakeDir(src + "/d" + std::to_string(d));
        for (int f = 0; f < 30; ++f)
            WriteFile(src + "/d" + std::to_string(d) + "/f" + std::to_string(d * 100 + f),
                      Bytes(static_cast<std::size_t>(4096 + 997 * f), static_cast<char>('a' + f % 26)) +
                          std::to_string(d * 100 + f));
    }
}

// The calls of a run, as strace -f logs them: for each call, the returned values of the thread that
// made it most often (the Nth call is counted per thread). A write to standard output or error is no
// point of the run's state: it counts, but as a call that did nothing (-1).
inline std::map<Bytes, std::vector<long long>> CallsIn(const Bytes& log) {
    std::map<Bytes, std::map<Bytes, std::vector<long long>>> byThread;
    std::map<Bytes, Bytes> unfinished; // by thread: the first argument of its call cut short in the log
    std::istringstream lines(log);
    Bytes line;
    while (std::getline(lines, line)) {
        const std::size_t blank = line.find(' ');
        if (blank == Bytes::npos) continue;
        const Bytes thread = line.substr(0, blank);
        // The process id is padded to a width: "812  linkat(".
        const std::size_t start = line.find_first_not_of(' ', blank);
        if (start == Bytes::npos) continue;
        Bytes call, first;
        const std::size_t equals = line.rfind(" = ");
        if (line.compare(start, 5, "<... ") == 0) {
            // Another thread's call came between: "812  <... write resumed>) = 25".
            const std::size_t end = line.find(" resumed>", start);
            if (end == Bytes::npos || equals == Bytes::npos) continue;
            call = line.substr(start + 5, end - start - 5);
            first = unfinished[thread];
        } else {
            const std::size_t open = line.find('(', start);
            if (open == Bytes::npos) continue;
            call = line.substr(start, open - start);
            first = line.substr(open + 1, line.find_first_of(",)", open) - open - 1);
            if (line.find("<unfinished ...>") != Bytes::npos) {
                unfinished[thread] = first;
                continue;
            }
            // strace pads the arguments to a column: "fdatasync(3)        = 0".
            if (equals == Bytes::npos || equals < open) continue;
        }
        const bool standardStream = call == "write" && (first == "1" || first == "2");
        byThread[call][thread].push_back(standardStream ? -1 : std::atoll(line.c_str() + equals + 3));
    }
    std::map<Bytes, std::vector<long long>> calls;
    for (const auto& [call, threads] : byThread)
        for (const auto& [thread, results] : threads)
            if (results.size() > calls[call].size()) calls[call] = results;
    return calls;
}

// Where in the calls of one name a run is killed: among the calls that did something (a rename refused
// across filesystems does nothing), the first, the middle and the last; and for a copy the call after
// the first one that came back with a whole chunk, inside the big file.
enum class Point { First, Middle, Last, InsideBigCopy };

inline const char* PointName(Point point) {
    switch (point) {
    case Point::First: return "First";
    case Point::Middle: return "Middle";
    case Point::Last: return "Last";
    case Point::InsideBigCopy: return "InsideBigCopy";
    }
    return "?";
}

// The number of the call at the point, counted from 1 as strace's when= counts; 0 for none.
inline int NumberAt(const std::vector<long long>& results, Point point) {
    std::vector<int> done;
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i] >= 0) done.push_back(static_cast<int>(i) + 1);
    if (done.empty()) return 0;
    switch (point) {
    case Point::First: return done.front();
    case Point::Middle: return done[(done.size() - 1) / 2];
    case Point::Last: return done.back();
    case Point::InsideBigCopy: {
        const auto chunk = std::max_element(results.begin(), results.end());
        return chunk + 1 == results.end() ? 0 : static_cast<int>(chunk - results.begin()) + 2;
    }
    }
    return 0;
}

// The prefix that runs the program under strace, killed with SIGKILL on entering its Nth call of the name.
// clang-format off
inline std::vector<Bytes> KillAt(const Bytes& call, int n)
{
    return {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
            "-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n)};
}
// clang-format on

// The prefix that runs the program under strace, logging the named calls (comma-separated) to log; only
// those stop the program (a filter in the kernel), so the run keeps nearly its own pace. (Not for
// KillAt: strace 6.1 injects nothing under that filter.)
inline std::vector<Bytes> Logging(const Bytes& calls, const Bytes& log) {
    return {"strace", "-f", "-qq", "--seccomp-bpf", "-o", log, "-e", "trace=" + calls};
}

// Every entry below root, by relative path: the content of a file, "<dir>" for a directory,
// "-> target" for a symbolic link and "<special>" for anything else; what a user comparing two listings would compare.
inline void Snapshot(const Bytes& root, const Bytes& relative, std::map<Bytes, Bytes>& entries) {
    DIR* dir = ::opendir((root + relative).c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const Bytes name = entry->d_name;
        if (name == "." || name == "..") continue;
        const Bytes rel = relative + "/" + name;
        struct stat st {};
        ::lstat((root + rel).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            entries[rel] = "<dir>";
            Snapshot(root, rel, entries);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink((root + rel).c_str(), target, sizeof target);
            entries[rel] = "-> " + Bytes(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else if (S_ISREG(st.st_mode)) {
            entries[rel] = ReadFile(root + rel);
        } else {
            entries[rel] = "<special>"; // never opened: a FIFO would wait for a writer
        }
    }
    ::closedir(dir);
}

inline std::map<Bytes, Bytes> Snapshot(const Bytes& root) {
    std::map<Bytes, Bytes> entries;
    Snapshot(root, "", entries);
    return entries;
}

// A journaled run from a directory on another filesystem into root, killed with SIGKILL on entering a
// call at each of several points, from the journal's first write to the removal of the sources, each on a
// tree of its own; check(src, dst, journal, before) judges what each left, before being the source tree
// as built. The points are found in the calls of a whole run, so that every machine hits every one.
// Skips the test, saying why, where no other filesystem or no tracing can be had.
inline void ForEachKilledJournaledRun(
    const Bytes& root,
    const std::function<void(const Bytes&, const Bytes&, const Bytes&, const std::map<Bytes, Bytes>&)>& check) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    const testsupport::OtherFilesystemDirectory scratch(root);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes& otherFilesystem = scratch.Path();
    const auto tree = [&](const Bytes& name, Bytes& src, Bytes& dst, Bytes& journal) {
        src = otherFilesystem + "/src-" + name;
        dst = root + "/dst-" + name;
        journal = root + "/journal-" + name;
        MakeDir(src);
        MakeDir(dst);
        BuildManyFiles(src);
    };
    Bytes src, dst, journal;
    tree("count", src, dst, journal);
    const Bytes log = root + "/calls";
    const Outcome whole = RunFlatten(root, {"--journal", journal, src, dst}, {},
                                     Logging("write,fdatasync,linkat,syncfs,renameat2", log));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::map<Bytes, std::vector<long long>> calls = CallsIn(ReadFile(log));
    // The header's write; a done record's sync half-way through the copies; the first and the last copy
    // placed; the sync of the copies; the first source set aside, and one half-way through the removals.
    const std::pair<Bytes, Point> points[] = {{"write", Point::First},     {"fdatasync", Point::Middle},
                                              {"linkat", Point::First},    {"linkat", Point::Last},
                                              {"syncfs", Point::First},    {"renameat2", Point::First},
                                              {"renameat2", Point::Middle}};
    for (const auto& [call, point] : points) {
        const auto found = calls.find(call);
        int n = found == calls.end() ? 0 : NumberAt(found->second, point);
        ASSERT_GT(n, 0) << "a whole run made no " << call;
        std::map<Bytes, Bytes> before;
        Outcome killed;
        for (int attempt = 1;; ++attempt) {
            tree(call + "-" + std::to_string(n) + "-" + std::to_string(attempt), src, dst, journal);
            before = Snapshot(src);
            killed = RunFlatten(root, {"--journal", journal, src, dst}, {}, KillAt(call, n));
            // A run untraced makes fewer syncs than a traced one, whose slower walk leaves the copies'
            // records smaller batches: one that finished before the kill is made anew on a fresh tree,
            // killed at a call half as far.
            if (killed.status != 0 || attempt == 4 || n == 1) break;
            n = (n + 1) / 2;
        }
        SCOPED_TRACE("killed at " + call + " " + std::to_string(n));
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        check(src, dst, journal, before);
    }
}

// The header of a journal as a run from src into dst writes it, for a journal made by hand; began is
// the run's start in nanoseconds since 1970.
inline Bytes JournalHeaderText(const Bytes& src, const Bytes& dst, long long began = 0, const Bytes& policy = "stop") {
    return "zorvant-journal\t2\nprogram\tzorvant-flatten (by hand)\nstarted\t2026-12-18T12:00:00Z\n"
           "began\t" +
           std::to_string(began) + "\nsource\t" + src + "\ndestination\t" + dst + "\npolicy\t" + policy +
           "\nseparator\t_\n";
}

// The identity fields of a journal record for the file at the path, as the filesystem reports it.
inline Bytes IdentityFields(const Bytes& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "0\t0\t0\t0";
    return std::to_string(st.st_dev) + "\t" + std::to_string(st.st_ino) + "\t" + std::to_string(st.st_size) + "\t" +
           std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

// The fields of an intent record for the file at the path after its source path: identity and mode.
inline Bytes IntentFields(const Bytes& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return IdentityFields(path) + "\t" + mode;
}

// The test support's fresh directory per test, with a source "src" and a destination "dst" in it.
class FlattenTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        testsupport::TempDirTest::SetUp();
        if (HasFatalFailure()) return;
        root_ = Root();
        src_ = root_ + "/src";
        dst_ = root_ + "/dst";
        MakeDir(src_);
        MakeDir(dst_);
    }

    Bytes root_, src_, dst_;
};

} // namespace clitest
