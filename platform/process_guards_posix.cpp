#include "platform/process_guards.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM};

std::atomic<FaultHandler> g_fault{nullptr};
std::atomic<InterruptHandler> g_interrupt{nullptr};

void on_fault_signal(int signal) {
    if (FaultHandler handler = g_fault.load(std::memory_order_relaxed))
        handler(Fault{.abort = signal == SIGABRT, .code = static_cast<std::uint32_t>(signal)});
    // No handler stored: the signal's own action ends the process.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void on_interrupt_signal(int signal) {
    if (InterruptHandler handler = g_interrupt.load(std::memory_order_relaxed)) handler();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// While one guard report is being written no other signal of the same family starts a second
// one on the same thread.
template <std::size_t N>
void route(const int (&signals)[N], void (*action)(int)) {
    struct sigaction handling {};
    handling.sa_handler = action;
    sigemptyset(&handling.sa_mask);
    for (int signal : signals) sigaddset(&handling.sa_mask, signal);
    for (int signal : signals) sigaction(signal, &handling, nullptr);
}

}  // namespace

void install_fault_handler(FaultHandler handler) {
    g_fault.store(handler, std::memory_order_relaxed);
    route(kFaultSignals, on_fault_signal);
}

void install_interrupt_handler(InterruptHandler handler) {
    g_interrupt.store(handler, std::memory_order_relaxed);
    route(kInterruptSignals, on_interrupt_signal);
}

void write_stderr(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(STDERR_FILENO, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void exit_now(int code) { ::_exit(code); }

}  // namespace platform
