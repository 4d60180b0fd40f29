// Test support on Linux: a program run under strace, its calls made to fail or held at their entry.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

/// Why a traced run cannot be had here (no strace, or tracing refused); empty when it can.
std::string WhyNoTracing();

/// A program run under strace -f with the test's options, for instance
/// {"-e", "inject=fchmod:error=EPERM"} to fail a call or {"-e", "inject=renameat2:delay_enter=3s"} to
/// hold the process at a call's entry while the test changes the file system. The whole run is
/// killed and reaped when the object ends, also when the test has failed.
class TracedProgram {
public:
    /// What a process of the run shows while it is stopped at a system call's entry.
    struct Stop {
        pid_t pid = 0;
        long number = -1;                    ///< the system call's number on this machine
        std::array<unsigned long, 6> args{}; ///< its arguments
    };

    /// Starts strace with the options on argv; the program's standard output and error are collected.
    TracedProgram(const std::vector<std::string>& straceOptions, const std::vector<std::string>& argv);
    ~TracedProgram();
    TracedProgram(const TracedProgram&) = delete;
    TracedProgram& operator=(const TracedProgram&) = delete;

    /// Waits until a thread of the run is in a tracing stop (/proc/PID/stat state "t") at the entry of
    /// a system call (/proc/PID/syscall) for which matches is true; false when none was after seconds
    /// or the run ended first. The stop is filled in.
    bool WaitForStop(const std::function<bool(const Stop&)>& matches, Stop& stop, unsigned seconds = 30);

    /// True while the process of the stop is still stopped at the entry of that call (a test that acts
    /// while a run is held checks that the hold lasted through its work).
    static bool StillStopped(const Stop& stop);

    /// Sends the signal to the traced program itself (the first process strace started).
    void Signal(int signal);

    /// Waits for the run to end: the program's exit status, or 128 + the signal that ended it.
    int Wait();

    /// The program's standard output and error, once Wait has returned.
    const std::string& Output() const { return output_; }
    /// strace's log of the traced calls (its -o file), once Wait has returned.
    const std::string& Log() const { return log_; }

    /// The NUL-terminated string at address in the stopped process's memory.
    static std::string ReadString(pid_t pid, unsigned long address);
    /// The file position of the process's descriptor fd; -1 when it cannot be read.
    static long long Position(pid_t pid, int fd);

private:
    std::vector<pid_t> Tracees() const;

    pid_t strace_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string directory_;
    std::string output_;
    std::string log_;
};

} // namespace testsupport
