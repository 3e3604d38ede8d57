/*
 * The fakes implement the executor's port interfaces over plain public fields, so a test scripts
 * them by assigning fields and hooks and later reads back what was recorded. Where a fake has both
 * bookkeeping and a hook, the bookkeeping comes first, which lets the hook see it and change its
 * effects. Pending-work bits live in the Core, so the clock and the BIOS fake steer the executor
 * only through that shared word. Guest runs asked of the registry are answered from one queue,
 * whichever entry point was used.
 */
#pragma once
// Stand-ins for the services guest execution talks to; each records only what the executor
// tests look at.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/executor/ports.hpp"
#include "machine/game_hardware.hpp"
#include "log_capture.hpp"
#include "support/log.hpp"

namespace executor_test {

using machine_test::captureLog;
using machine_test::countOf;

// A host clock with a deadline in machine ticks; serve clears the host-turn bit as the real one.
class FakeHostClock final : public psx::HostClockPort {
public:
    explicit FakeHostClock(psx::GameHardware& hw) : hw_(hw) {}

    void rearm() override {}
    // An unarmed clock answers the largest value, so it never limits a run. The comparison comes
    // before the subtraction because the values are unsigned: at time 120 with deadline 100 the
    // answer is 0, not a wrapped huge number.
    std::uint64_t ticksUntilDue() override {
        if (!armed) return UINT64_MAX;
        const std::uint64_t now = hw_.timing.now();
        return now >= deadline ? 0 : deadline - now;
    }
    // The time is noted even when the clock is unarmed, so a test can check when the executor
    // asks. Reaching the deadline exactly counts as due. The bit is only raised here; serve()
    // clears it.
    void checkDue() override {
        checkTimes.push_back(hw_.timing.now());
        if (armed && hw_.timing.now() >= deadline) hw_.core.pendingWork |= psx::kPendingHostTurn;
    }
    // The bit is cleared before the hook runs, so a hook that raises it again leaves it raised.
    // The clock stays armed with its old deadline: unless the test moves it, the next checkDue()
    // raises the bit again.
    void serve() override {
        ++served;
        hw_.core.pendingWork &= ~psx::kPendingHostTurn;
        if (onServe) onServe();
    }

    bool armed = false;
    std::uint64_t deadline = 0;
    std::vector<std::uint64_t> checkTimes;
    int served = 0;
    std::function<void()> onServe;

private:
    psx::GameHardware& hw_;
};

class FakeBios final : public psx::BiosPort {
public:
    // As with the clock, the bit goes down before the hook, so work the hook makes pending
    // survives this delivery. The `enabled` flag is not consulted.
    void deliverInterrupts(psx::Core& core) override {
        ++deliveries;
        core.pendingWork &= ~psx::kPendingInterrupt;
        if (onDeliver) onDeliver(core);
    }
    void deliverEvent(std::uint32_t, std::uint32_t) override {}
    bool interruptsEnabled() const override { return enabled; }
    void setInterruptsEnabled(bool on) override { enabled = on; }

    bool enabled = false;
    int deliveries = 0;
    std::function<void(psx::Core&)> onDeliver;
};

// The spin report as a test can observe it: it throws instead of ending the process.
struct SpinReported {
    std::uint32_t anchorPc, lastPc;
    std::uint64_t instructions;
};

class FakeGuards final : public psx::ProcessGuardPort {
public:
    // The guards are process-wide: they are installed for this object's lifetime, and the
    // destructor installs null rather than whatever was there before. Lifetimes of two FakeGuards
    // must therefore not overlap.
    FakeGuards() { psx::installProcessGuards(this); }
    ~FakeGuards() override { psx::installProcessGuards(nullptr); }

    void setGuestContext(const std::uint32_t* pc, const std::uint32_t* registers) override {
        pcLocation = pc;
        this->registers = registers;
    }
    void clearGuestContext(const std::uint32_t* pc) override {
        // Only the owner of the current context can clear it; a clear with another pc pointer
        // leaves both fields alone.
        if (pc == pcLocation) pcLocation = registers = nullptr;
    }
    void spinFatal(std::uint32_t anchorPc, std::uint32_t lastPc, std::uint64_t instructions) override {
        throw SpinReported{anchorPc, lastPc, instructions};
    }
    void heartbeat() override { progress.emplace_back("heartbeat"); }
    void presenterReady() override { progress.emplace_back("presenter ready"); }
    void pause() override { progress.emplace_back("pause"); }
    void resume() override { progress.emplace_back("resume"); }

    const std::uint32_t* pcLocation = nullptr;
    const std::uint32_t* registers = nullptr;
    std::vector<std::string> progress;  // the progress calls, in order
};

// An override registry whose classified pcs and boundary results a test scripts.
class FakeRegistry final : public psx::NativeDispatchPort {
public:
    const psx::ClassificationCache& classificationCache() const override { return cache; }
    // Each question is counted, including repeated ones, so a test can tell how often the executor
    // came here. The cache itself is not filled.
    std::uint8_t classifyCached(std::uint32_t pc) override {
        ++classifications;
        for (std::uint32_t boundary : boundaries)
            if (boundary == pc) return 1;
        return 0;
    }
    // Without a hook the boundary acts like a routine that returns at once: it exits at the
    // caller's ra and costs no cycles.
    psx::ExecutionResult dispatchBoundary(psx::Core& core, std::uint32_t pc) override {
        dispatched.push_back(pc);
        if (onBoundary) return onBoundary(core, pc);
        return {psx::ExitKind::GuestReturn, core.regs[psx::kRegRa], 0, {}};
    }
    psx::ExecutionResult dispatchGuest(psx::Core& core, std::uint32_t entry, psx::GuestBudget budget,
                                       std::string_view) override {
        return next(core, "dispatchGuest", entry, budget);
    }
    psx::ExecutionResult runGuestAt(psx::Core& core, std::uint32_t, std::uint32_t, std::uint32_t resumePc,
                                    psx::GuestBudget budget) override {
        return next(core, "runGuestAt", resumePc, budget);
    }
    psx::ExecutionResult runOriginal(psx::Core& core, psx::OverriddenRoutine routine, psx::GuestBudget budget) override {
        return next(core, "runOriginal", routine.address, budget);
    }
    // Both runOriginal overloads record the same name; the recorded pc tells them apart, being the
    // routine's address for a fresh run and the resume pc here.
    psx::ExecutionResult runOriginal(psx::Core& core, psx::OverriddenRoutine, std::uint32_t resumePc, std::uint32_t,
                                     psx::GuestBudget budget) override {
        return next(core, "runOriginal", resumePc, budget);
    }

    struct Run {
        std::string how;
        std::uint32_t pc;
        psx::GuestBudget budget;
        std::uint32_t a0;  // a0 as the run saw it
    };

    psx::ClassificationCache cache{};
    std::vector<std::uint32_t> boundaries;
    int classifications = 0;
    std::vector<std::uint32_t> dispatched;
    std::function<psx::ExecutionResult(psx::Core&, std::uint32_t)> onBoundary;
    // Guest runs answer these in order; the Core's registers can be changed by `effect`.
    std::deque<psx::ExecutionResult> results;
    std::function<void(psx::Core&)> effect;
    std::vector<Run> runs;

private:
    // The run is recorded before `effect` changes registers, so `a0` is what the caller passed in.
    // With no result left the run answers a Fault, so one run too many shows up as a failed result
    // instead of reading an empty queue.
    psx::ExecutionResult next(psx::Core& core, std::string how, std::uint32_t pc, psx::GuestBudget budget) {
        runs.push_back({std::move(how), pc, budget, core.regs[psx::kRegA0]});
        if (effect) effect(core);
        if (results.empty()) return {psx::ExitKind::Fault, pc, 0, "no scripted result"};
        psx::ExecutionResult result = results.front();
        results.pop_front();
        return result;
    }
};

// A GTE whose screen-XY FIFO and companions are plain fields.
class FakeGte : public psx::GtePort {
public:
    void makeCurrent() override { ++madeCurrent; }
    std::array<std::uint32_t, 32>& dataRegisters() override { return data; }
    std::array<std::uint32_t, 32>& controlRegisters() override { return control; }
    // The mask keeps the index inside the 32 registers: 33 writes register 1.
    void writeControl(std::uint32_t n, std::uint32_t value) override { control[n & 31] = value; }
    void execute(std::uint32_t word) override {
        executed.push_back(word);
        data[25] = data[9] * 2;  // a visible effect of the command
    }
    // A slot above 2 throws, because at() checks the range.
    psx::ProjectedVertex projected(std::uint32_t slot) const override { return fifo.at(slot); }
    void resetScreenCompanion(std::uint32_t slot, float x, float y) override { resets.push_back({slot, x, y}); }
    // The bytes are copied, since the span only borrows the caller's storage.
    void setControl7Companion(std::span<const std::uint8_t, kCompanionBytes> bytes) override {
        companion7.assign(bytes.begin(), bytes.end());
    }
    void clearControl7Companion() override { companion7.clear(); }
    void setLastFlag(std::uint32_t flag) override { lastFlag = flag; }

    struct Reset {
        std::uint32_t slot;
        float x, y;
    };

    std::array<std::uint32_t, 32> data{};
    std::array<std::uint32_t, 32> control{};
    std::array<psx::ProjectedVertex, 3> fifo{};
    std::vector<std::uint32_t> executed;
    std::vector<Reset> resets;
    std::vector<std::uint8_t> companion7;
    std::uint32_t lastFlag = 0;
    int madeCurrent = 0;
};

}  // namespace executor_test
