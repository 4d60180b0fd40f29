// Runs the real zorvant-flatten for the command line's tests: pipes or a terminal, trees, listings.
#pragma once

#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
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
    int status = -1;  // exit status, or 128 + signal
    Bytes out;        // standard output
    Bytes err;        // standard error (or everything the terminal received, under a terminal)
};

// Reads both pipes to their end together, so that neither can fill up and stall the child.
inline void Drain(int outFd, int errFd, Bytes& out, Bytes& err)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    Bytes* sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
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

inline int WaitFor(pid_t pid)
{
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Runs zorvant-flatten in cwd; with a prefix (strace and its options), the program runs under it.
[[noreturn]] inline void Exec(const Bytes& cwd, const std::vector<Bytes>& args, const std::vector<Bytes>& prefix = {})
{
    if (::chdir(cwd.c_str()) != 0)
        ::_exit(127);
    std::vector<char*> argv;
    for (const Bytes& p : prefix)
        argv.push_back(const_cast<char*>(p.c_str()));
    argv.push_back(const_cast<char*>(ZORVANT_FLATTEN));
    for (const Bytes& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Runs zorvant-flatten in cwd with stdout and stderr on pipes, as a script would; inChild runs in the
// child just before the program starts (limits, another user).
inline Outcome RunFlatten(const Bytes& cwd, const std::vector<Bytes>& args, const std::function<void()>& inChild = {},
                          const std::vector<Bytes>& prefix = {})
{
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (inChild)
            inChild();
        Exec(cwd, args, prefix);
    }
    ::close(out[1]);
    ::close(err[1]);
    Outcome result;
    Drain(out[0], err[0], result.out, result.err);
    result.status = WaitFor(pid);
    return result;
}

// Runs zorvant-flatten with stderr on a pseudo-terminal of the given width, as a user at a terminal;
// nothing when the machine has no pseudo-terminals to give (some containers).
inline std::optional<Outcome> RunOnTerminal(const Bytes& cwd, const std::vector<Bytes>& args, unsigned short columns)
{
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return std::nullopt;
    // Raw output: the line discipline should pass the bytes on as the program wrote them.
    termios mode{};
    ::tcgetattr(slave, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &mode);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return Outcome{}; // status -1: the test fails
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(master);
        ::close(slave);
        Exec(cwd, args);
    }
    ::close(slave);
    ::close(out[1]);
    Outcome result;
    Drain(out[0], master, result.out, result.err);
    result.status = WaitFor(pid);
    return result;
}

// The line after an engine's message: the system's text for the error that ended the move.
inline Bytes Cause(int code)
{
    return Bytes("zorvant-flatten: ") + std::strerror(code) + "\n";
}

// Trees are made and read with the test support's helpers, by raw bytes.
using testsupport::MakeDir;
using testsupport::ReadFile;
using testsupport::WriteFile;

/// True when anything stands at the path, a dangling link included.
inline bool Taken(const Bytes& path)
{
    return testsupport::Exists(path);
}

// A tree of ten directories of thirty files, 4 KiB and up, each of its own bytes: a run across
// filesystems is still under way some tens of milliseconds after it starts.
inline void BuildManyFiles(const Bytes& src)
{
    for (int d = 0; d < 10; ++d) {
        MakeDir(src + "/d" + std::to_string(d));
        for (int f = 0; f < 30; ++f)
            WriteFile(src + "/d" + std::to_string(d) + "/f" + std::to_string(d * 100 + f),
                      Bytes(static_cast<std::size_t>(4096 + 997 * f), static_cast<char>('a' + f % 26)) +
                          std::to_string(d * 100 + f));
    }
}

// Runs zorvant-flatten in cwd (its standard error to /dev/null), kills it with SIGKILL after the
// delay and waits for it.
inline void RunKilledAfter(const Bytes& cwd, const std::vector<Bytes>& args, int delayMilliseconds)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        Exec(cwd, args);
    }
    ::usleep(static_cast<useconds_t>(delayMilliseconds) * 1000);
    ::kill(pid, SIGKILL);
    WaitFor(pid);
}

// Every entry below root, by relative path: the content of a file, "<dir>" for a directory,
// "-> target" for a symbolic link and "<special>" for anything else; what a user comparing two listings would compare.
inline void Snapshot(const Bytes& root, const Bytes& relative, std::map<Bytes, Bytes>& entries)
{
    DIR* dir = ::opendir((root + relative).c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const Bytes name = entry->d_name;
        if (name == "." || name == "..")
            continue;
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

inline std::map<Bytes, Bytes> Snapshot(const Bytes& root)
{
    std::map<Bytes, Bytes> entries;
    Snapshot(root, "", entries);
    return entries;
}

// A journaled run from a directory on another filesystem into root, killed with SIGKILL at each of
// several moments (fixed ones early and late in the run, and one drawn anew each time), each on a
// tree of its own; check(src, dst, journal, before) judges what each left, before being the source
// tree as built. Skips the test, saying why, where no other filesystem can be had.
inline void ForEachKilledJournaledRun(
    const Bytes& root,
    const std::function<void(const Bytes&, const Bytes&, const Bytes&, const std::map<Bytes, Bytes>&)>& check)
{
    const testsupport::OtherFilesystemDirectory scratch(root);
    if (scratch.Path().empty())
        GTEST_SKIP() << scratch.Why();
    const Bytes& otherFilesystem = scratch.Path();
    std::mt19937 random(std::random_device{}());
    const int delays[] = {2, 15, 40, 90, static_cast<int>(random() % 120)};
    for (std::size_t trial = 0; trial < std::size(delays); ++trial) {
        SCOPED_TRACE("killed after " + std::to_string(delays[trial]) + " ms");
        // Named by the trial, not the delay: the drawn delay may equal a fixed one.
        const Bytes src = otherFilesystem + "/src" + std::to_string(trial);
        const Bytes dst = root + "/dst" + std::to_string(trial);
        const Bytes journal = root + "/journal" + std::to_string(trial);
        MakeDir(src);
        MakeDir(dst);
        BuildManyFiles(src);
        const std::map<Bytes, Bytes> before = Snapshot(src);
        RunKilledAfter(root, {"--journal", journal, src, dst}, delays[trial]);
        check(src, dst, journal, before);
    }
}

// The test support's fresh directory per test, with a source "src" and a destination "dst" in it.
class FlattenTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        testsupport::TempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        root_ = Root();
        src_ = root_ + "/src";
        dst_ = root_ + "/dst";
        MakeDir(src_);
        MakeDir(dst_);
    }

    Bytes root_, src_, dst_;
};

} // namespace clitest
