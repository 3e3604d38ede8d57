// A small program that meets the process guards the way the shell does, one scenario per run;
// the app tests start it and read its exit code, its standard error and the files it leaves.
// It is linked with the copy census wrapping and built without builtin copies, so each of its
// memcpy and memmove calls reaches the census as a real call.

#include <SDL3/SDL.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/copy_census.hpp"
#include "app/first_run_setup.hpp"
#include "app/watchdog.hpp"
#include "app/watchdog_guard_port.hpp"
#include "platform/backtrace.hpp"

namespace {

std::uint32_t g_pc = 0x80010ABC;
std::uint32_t g_registers[32] = {};

void show_guest() {
    g_registers[29] = 0x801FFF00;
    g_registers[31] = 0x80012345;
    psx::host::WatchdogGuardPort port;
    port.setGuestContext(&g_pc, g_registers);
}

[[noreturn]] void sleep_forever() {
    for (;;) ::sleep(60);
}

void sleep_ms(int ms) { ::usleep(static_cast<useconds_t>(ms) * 1000); }

// Where a report's frames must land: this function's offset in the executable.
void print_site(const char* name, const void* function) {
    std::printf("%s=%zx\n", name,
                static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(function) - platform::executable_base()));
    std::fflush(stdout);
}

[[gnu::noinline]] void fault_now(int signal) {
    print_site("fault_site", reinterpret_cast<const void*>(&fault_now));
    if (signal == SIGABRT) std::abort();
    if (signal == 0) *reinterpret_cast<volatile int*>(std::uintptr_t{16}) = 1;  // a real fault
    else std::raise(signal);
    std::printf("survived\n");
}

// Never 0 to the compiler, so the recursion is not infinite to it; 0 in fact.
volatile int g_depth_limit = 0;

// Each call keeps a frame of its own until the stack runs out.
[[gnu::noinline]] [[clang::disable_tail_calls]] int recurse(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (g_depth_limit != 0 && depth > g_depth_limit) return frame[0];
    return recurse(depth + 1) + frame[0];
}

[[gnu::noinline]] void overflow_stack() {
    print_site("overflow_site", reinterpret_cast<const void*>(&recurse));
    std::printf("survived %d\n", recurse(0));
}

[[gnu::noinline]] void interrupt_now(int signal) {
    print_site("interrupt_site", reinterpret_cast<const void*>(&interrupt_now));
    std::raise(signal);
    std::printf("survived\n");
}

// What a fuzzer does with a crash: it keeps the input and ends the run its own way.
void fuzzer_crash_handler(int) {
    static constexpr char kKept[] = "[fuzzer] input kept\n";
    ::write(STDERR_FILENO, kKept, sizeof kKept - 1);
    ::_exit(77);
}

// The fuzzer's handler is in place before the program arms its guards, as in a fuzz target.
void under_fuzzer(const char* crash) {
    struct sigaction handling {};
    handling.sa_handler = fuzzer_crash_handler;
    for (int signal : {SIGSEGV, SIGABRT}) ::sigaction(signal, &handling, nullptr);
    psx::host::leave_faults_to_the_fuzzer();
    psx::host::arm_watchdog();
    fault_now(std::string_view(crash) == "abort" ? SIGABRT : 0);
}

char g_from[64];
char g_to[64];

// Each copy is one call site: not inlined, and not a tail call (whose return address would be
// in the caller's loop).
#define ONE_SITE [[gnu::noinline]] [[clang::disable_tail_calls]]
ONE_SITE void copy_a(std::size_t n) { std::memcpy(g_to, g_from, n); }
ONE_SITE void move_b(std::size_t n) { std::memmove(g_to, g_to + 1, n); }
ONE_SITE void copy_empty(std::size_t n) { std::memcpy(g_to, g_from, n); }

// Exits 3 when a counted copy did not copy.
void census(int argc, char** argv) {
    for (std::size_t i = 0; i < sizeof g_from; ++i) g_from[i] = static_cast<char>('a' + i % 26);
    std::printf("copy_a=%zx\nmove_b=%zx\ncopy_empty=%zx\n", reinterpret_cast<std::size_t>(&copy_a),
                reinterpret_cast<std::size_t>(&move_b), reinterpret_cast<std::size_t>(&copy_empty));
    std::fflush(stdout);
    const std::size_t unit = static_cast<std::size_t>(argc);  // unknown to the compiler
    psx::host::arm_census();
    for (int i = 0; i < 3; ++i) copy_a(unit * 17);
    if (std::memcmp(g_to, g_from, unit * 17) != 0) std::exit(3);
    for (int i = 0; i < 5; ++i) move_b(unit * 29);
    if (std::memcmp(g_to, g_from + 5, unit * 17 - 5) != 0) std::exit(3);  // shifted down by five
    copy_empty(unit * 0);
    (void)argv;
}

// The first-run setup asked for a disc while the watchdog is armed: the player opens the dialog
// at once and takes 2.4 s over it, well past the 1 s grace, then cancels and closes the screen.
// Prints the setup's own result.
int first_run_setup_outlasting_the_grace() {
    const auto press = [](SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_EVENT_KEY_DOWN;
        event.key.key = key;
        SDL_PushEvent(&event);
    };
    press(SDLK_RETURN);
    psx::host::TitleIdentity title;
    title.displayTitle = "Probe Title";
    title.serial = "PROBE_000.00";
    title.shortId = "probe";
    const psx::host::FirstRunSetup setup(title, [&](SDL_DialogFileCallback callback, void* userdata) {
        press(SDLK_ESCAPE);
        sleep_ms(2400);
        const char* const cancelled[] = {nullptr};
        callback(userdata, cancelled, 0);
    });
    std::printf("setup=%d\n", static_cast<int>(setup.run(true)));
    std::fflush(stdout);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The display's driver, unloaded by now, keeps blocks the leak check would count; the result
    // this probe reports is the one printed above.
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "census") {
        census(argc, argv);
        return 0;
    }
    show_guest();
    if (mode == "under-fuzzer") under_fuzzer(argv[2]);
    if (mode == "spin") {
        psx::host::WatchdogGuardPort port;
        port.spinFatal(0x80031000, 0x80031010, 384000000);
    }
    // The display connection comes up before the watchdog is armed: on a loaded machine it alone
    // can outlast the 1 s timeout, and this case is about the time the player takes.
    if (mode == "setup" && !SDL_InitSubSystem(SDL_INIT_VIDEO)) return 4;
    psx::host::arm_watchdog();
    if (mode == "setup") return first_run_setup_outlasting_the_grace();
    if (mode == "stuck") sleep_forever();
    if (mode == "stuck-ready") {
        psx::host::presenterReady();
        sleep_forever();
    }
    // Kept alive for 2.4 s under a 1 s timeout: by heartbeats, by a pause, or by disarming.
    if (mode == "heartbeat") {
        for (int i = 0; i < 12; ++i) {
            sleep_ms(200);
            psx::host::heartbeat();
        }
        return 0;
    }
    // The same two through the port the executor, the present clock and the debug server call.
    psx::host::WatchdogGuardPort port;
    if (mode.starts_with("port-")) psx::installProcessGuards(&port);
    if (mode == "port-heartbeat") {
        for (int i = 0; i < 12; ++i) {
            sleep_ms(200);
            psx::processGuards()->heartbeat();
        }
        return 0;
    }
    if (mode == "port-paused-then-stuck") {
        psx::processGuards()->presenterReady();
        psx::processGuards()->pause();
        sleep_ms(2400);
        psx::processGuards()->resume();
        std::puts("resumed");
        std::fflush(stdout);
        sleep_forever();
    }
    if (mode == "paused-then-stuck") {
        psx::host::presenterReady();
        psx::host::pause();
        sleep_ms(2400);
        psx::host::heartbeat();  // changes nothing while paused
        psx::host::resume();
        sleep_forever();
    }
    // A new arming forgets the first picture and reuses the thread.
    if (mode == "rearm") {
        psx::host::presenterReady();
        psx::host::disarm();
        psx::host::arm_watchdog();
        sleep_forever();
    }
    if (mode == "disarmed") {
        psx::host::disarm();
        sleep_ms(2400);
        return 0;
    }
    if (mode == "abort") fault_now(SIGABRT);
    if (mode == "segv") fault_now(0);
    if (mode == "overflow") overflow_stack();
    if (mode == "raise") fault_now(std::atoi(argv[2]));
    if (mode == "interrupt") {
        const std::uint32_t elsewhere = 0;
        psx::host::WatchdogGuardPort port;
        port.clearGuestContext(&elsewhere);  // not the stored context: it stays
        interrupt_now(std::atoi(argv[2]));
    }
    if (mode == "interrupt-cleared") {
        psx::host::WatchdogGuardPort port;
        port.clearGuestContext(&g_pc);
        interrupt_now(SIGINT);
    }
    std::fprintf(stderr, "unknown mode\n");
    return 1;
}
