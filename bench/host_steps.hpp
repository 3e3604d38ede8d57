#pragma once
// Host instructions counted one by one: a child process runs its preparation, then the measured
// work between two stops, single-stepped by this process. This machine's processor counters are
// not open to programs, and stepping counts every host instruction the work runs, compiled code
// and the host code it calls alike. A step costs tens of microseconds, so the measured work must
// be small.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

namespace bench {

struct SteppedRun {
    std::uint64_t hostInstructions = 0;
    std::uint64_t guestInstructions = 0;  // as the measured work reports them
};

// Far above any work this is meant for: a child that runs away is stopped here.
inline constexpr std::uint64_t kStepLimit = 20'000'000;

// None when the child could not be run or stepped to its end.
inline std::optional<SteppedRun> stepHostInstructions(const std::function<void()>& prepare,
                                                      const std::function<std::uint64_t()>& measured) {
    int results[2];
    if (pipe(results) != 0) return std::nullopt;
    // The child must not write out again what this process has yet to write.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        close(results[0]);
        close(results[1]);
        return std::nullopt;
    }
    if (child == 0) {
        close(results[0]);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(1);
        prepare();
        raise(SIGSTOP);
        const std::uint64_t guest = measured();
        raise(SIGSTOP);
        const bool written = write(results[1], &guest, sizeof guest) == static_cast<ssize_t>(sizeof guest);
        _exit(written ? 0 : 1);
    }
    close(results[1]);
    std::optional<SteppedRun> run;
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP) {
        std::uint64_t steps = 0;
        bool ended = false;
        while (steps < kStepLimit) {
            if (ptrace(PTRACE_SINGLESTEP, child, nullptr, nullptr) != 0) break;
            if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) break;
            if (WSTOPSIG(status) == SIGSTOP) {
                ended = true;
                break;
            }
            if (WSTOPSIG(status) != SIGTRAP) break;
            ++steps;
        }
        if (ended && ptrace(PTRACE_CONT, child, nullptr, nullptr) == 0) {
            std::uint64_t guest = 0;
            if (read(results[0], &guest, sizeof guest) == static_cast<ssize_t>(sizeof guest))
                run = SteppedRun{steps, guest};
        }
    }
    close(results[0]);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return run;
}

}  // namespace bench
