#include "platform/process_guards.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM};

// Room for a report: the back-trace capture with its frame buffers and the unwinder's own use.
constexpr std::size_t kSignalStackBytes = 64 * 1024;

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

// A thread that overflowed its stack has no room left there for a handler, and the kernel then
// ends the process without one: the handlers run on a stack of their own. A guard page below it
// turns a handler that outgrew it into a fault rather than a write over other memory. A stack
// the thread has already (a sanitizer's) is kept.
void give_this_thread_a_signal_stack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* memory = ::mmap(nullptr, page + kSignalStackBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kSignalStackBytes;
    if (::mprotect(memory, page, PROT_NONE) != 0 || ::sigaltstack(&stack, nullptr) != 0)
        ::munmap(memory, page + kSignalStackBytes);
}

// While one guard report is being written no other signal of the same family starts a second
// one on the same thread.
template <std::size_t N>
void route(const int (&signals)[N], void (*action)(int)) {
    struct sigaction handling {};
    handling.sa_handler = action;
    handling.sa_flags = SA_ONSTACK;
    sigemptyset(&handling.sa_mask);
    for (int signal : signals) sigaddset(&handling.sa_mask, signal);
    for (int signal : signals) sigaction(signal, &handling, nullptr);
}

}  // namespace

void install_fault_handler(FaultHandler handler) {
    g_fault.store(handler, std::memory_order_relaxed);
    give_this_thread_a_signal_stack();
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
