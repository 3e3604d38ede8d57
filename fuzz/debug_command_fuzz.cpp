// Runs arbitrary command lines through one booted machine of the synthetic title, as the debug
// channel hands them to the machine's thread: tokenized, taken by a built-in, the command table or
// a title verb, or answered as unknown. The program runs in a directory of its own, so the
// commands that write files write them under its scratch directory and nowhere else.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/game.hpp"
#include "app/watchdog.hpp"
#include "support/cvar_registry.hpp"
#include "support/log.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

constexpr std::size_t kLongestLine = 512;

void require(bool holds, const char* what) {
    if (holds) return;
    vantor::log::logf(vantor::log::kError, "fuzz", "{}", what);
    std::abort();
}

psx::Game& machine() {
    static psx::Game* game = [] {
        auto* rig = new synthetic::SessionRig(1 << 20);
        require(rig->ready(), "the synthetic title's disc could not be made");
        require(rig->session->boot(), "the synthetic title did not boot");
        for (int i = 0; i < 30; ++i) rig->session->step();
        return rig->session->game();
    }();
    return *game;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The machine presents no frames between inputs; the watchdog would take that for a hang.
    vantor::cvar::VarBase* watchdog = vantor::cvar::find("TANDREL_WATCHDOG");
    require(watchdog != nullptr && watchdog->parse("0", vantor::cvar::Layer::Runtime), "the watchdog stays on");
    // A crash must reach the fuzzer, which keeps the input that caused it.
    psx::host::leave_faults_to_the_fuzzer();
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("debug_command_fuzz." + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    require(::chdir(home.c_str()) == 0, "the fuzzer's own directory cannot be entered");
    machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kLongestLine) return 0;
    // The channel hands the machine a NUL-terminated line.
    const std::string line(reinterpret_cast<const char*>(data), size);
    if (line.find('\0') != std::string::npos) return 0;
    psx::Game& game = machine();
    std::string reply;
    game.debugServer.runCommand(game.core, line.c_str(), reply);
    require(reply.empty() || reply.back() == '\n', "a reply line went out without its line feed");
    // Nothing frames the machine between inputs; the pause state must not leak into the next.
    game.debugServer.paused = false;
    game.debugServer.stepBudget = 0;
    return 0;
}
