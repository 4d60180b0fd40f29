// Test support on Linux: strace runs, and what /proc tells of a traced process stopped at a call.
#include "tests/support/Traced.h"

#include "tests/support/TempTree.h"
#include "tests/support/Volumes.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

// A file that cannot be opened gives an empty string, which callers read as a process that has
// gone. Reading to the end of the stream also suits /proc, whose files report a size of zero.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The state letter of /proc/PID/stat: after the command name in parentheses, which may hold blanks.
char StateOf(pid_t pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    // For "812 (my prog) t 811" the last ")" is followed by a blank and then the letter, so close
    // + 2 lands on "t". A process that has vanished gives "?", which matches no state.
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

} // namespace

std::string WhyNoTracing() {
    if (!HaveProgram("strace")) return "needs strace (tools/setup installs it)";
    std::string output;
    // Finding strace is not enough, since the system may refuse tracing: a trial run of true shows
    // whether it works.
    if (RunProgram({"strace", "-f", "-qq", "-o", "/dev/null", "true"}, &output) != 0) {
        return "strace cannot trace here: " + output;
    }
    return {};
}

TracedProgram::TracedProgram(const std::vector<std::string>& straceOptions, const std::vector<std::string>& argv) {
    directory_ = MakeUniqueDirectory();
    const std::string outputPath = directory_ + "/output";
    const std::string logPath = directory_ + "/log";
    std::vector<std::string> full{"strace", "-f", "-qq", "-o", logPath};
    full.insert(full.end(), straceOptions.begin(), straceOptions.end());
    // Ends strace's own options, so that a dash in argv is left to the program.
    full.push_back("--");
    full.insert(full.end(), argv.begin(), argv.end());
    // When fork fails strace_ stays -1: WaitForStop then returns false, Wait returns -1 and the
    // destructor has no process to kill.
    strace_ = fork();
    if (strace_ == 0) {
        const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDONLY);
        if (out < 0 || null < 0) _exit(127);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        // A process group of its own: the run can be ended whole.
        setpgid(0, 0);
        std::vector<char*> args;
        for (const std::string& a : full) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp("strace", args.data());
        _exit(127);
    }
}

TracedProgram::~TracedProgram() {
    if (strace_ > 0 && !ended_) {
        // The descendants are found by way of strace, so they are killed while it still lives. The
        // group kill after it takes strace and whatever else is still in its group.
        for (pid_t pid : Tracees()) kill(pid, SIGKILL);
        kill(-strace_, SIGKILL);
        Wait();
    }
    if (!directory_.empty()) RemoveTree(directory_);
}

// Strace itself is left out, and its own first child comes first in the result, which Signal
// relies on. The ids are those of processes; WaitForStop looks up their threads.
std::vector<pid_t> TracedProgram::Tracees() const {
    // Every descendant of strace, through /proc/PID/task/TID/children.
    std::vector<pid_t> found;
    std::vector<pid_t> open{strace_};
    while (!open.empty()) {
        const pid_t pid = open.back();
        open.pop_back();
        for (const rtl::Path& task : ListNames("/proc/" + std::to_string(pid) + "/task")) {
            std::istringstream children(ReadAll("/proc/" + std::to_string(pid) + "/task/" + task + "/children"));
            pid_t child;
            while (children >> child) {
                found.push_back(child);
                open.push_back(child);
            }
        }
    }
    return found;
}

bool TracedProgram::WaitForStop(const std::function<bool(const Stop&)>& matches, Stop& stop, unsigned seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end && strace_ > 0 && !ended_) {
        // This call reaps strace if it has ended. The status is kept and ended_ set, so that Wait
        // does not wait for the same process again.
        if (waitpid(strace_, &status_, WNOHANG) == strace_) {
            ended_ = true;
            return false;
        }
        std::vector<pid_t> threads;
        // Each thread of each process: a call may be held on any of them.
        for (pid_t process : Tracees()) {
            for (const rtl::Path& task : ListNames("/proc/" + std::to_string(process) + "/task"))
                threads.push_back(static_cast<pid_t>(std::stol(task)));
        }
        for (pid_t pid : threads) {
            if (StateOf(pid) != 't') continue;
            // A line starting "316 0x3 0x10" gives number 316, args[0] = 3 and args[1] = 16. The
            // stack and instruction pointers after the six arguments are not read.
            std::istringstream call(ReadAll("/proc/" + std::to_string(pid) + "/syscall"));
            Stop now;
            now.pid = pid;
            // "running" or a lone -1 when not stopped in a call; otherwise the number and six arguments in hex.
            if (!(call >> now.number) || now.number < 0) continue;
            bool complete = true;
            for (unsigned long& arg : now.args) {
                std::string hex;
                complete = complete && static_cast<bool>(call >> hex);
                if (complete) arg = std::stoul(hex, nullptr, 16);
            }
            // Still stopped: the arguments were read from this stop, not from one just left.
            if (complete && StateOf(pid) == 't' && matches(now)) {
                stop = now;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool TracedProgram::StillStopped(const Stop& stop) {
    // The blank after the number makes the prefix test exact: 8 does not match a line that starts
    // with "82 ".
    return StateOf(stop.pid) == 't' &&
           ReadAll("/proc/" + std::to_string(stop.pid) + "/syscall").rfind(std::to_string(stop.number) + " ", 0) == 0;
}

void TracedProgram::Signal(int signal) {
    const std::vector<pid_t> tracees = Tracees();
    // Does nothing when the program has not started yet or is already gone.
    if (!tracees.empty()) kill(tracees.front(), signal);
}

// May be called again: the status is kept from the first time and the two files are read anew. It
// must run before directory_ is removed, as it does in the destructor.
int TracedProgram::Wait() {
    if (strace_ <= 0) return -1;
    if (!ended_) {
        while (waitpid(strace_, &status_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
    }
    output_ = ReadAll(directory_ + "/output");
    log_ = ReadAll(directory_ + "/log");
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

std::string TracedProgram::ReadString(pid_t pid, unsigned long address) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char c;
    // One byte at a time, because the string may end just before an unmapped page, where a larger
    // read could run past the end. Text without a NUL is cut at 4096 bytes.
    while (text.size() < 4096 && pread(fd, &c, 1, static_cast<off_t>(address + text.size())) == 1 && c != '\0')
        text += c;
    close(fd);
    return text;
}

// Looks for the "pos:" key in the descriptor's fdinfo; without the file or the key the initial -1
// is returned.
long long TracedProgram::Position(pid_t pid, int fd) {
    std::istringstream info(ReadAll("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd)));
    std::string key;
    long long position = -1;
    while (info >> key) {
        if (key == "pos:") {
            info >> position;
            break;
        }
    }
    return position;
}

} // namespace testsupport
