#pragma once
// A small R3000A of the tests' own, written from the processor's documented behaviour and sharing
// nothing with the recompiler: the oracle for programs of general-register arithmetic, branches,
// jumps, loads and stores. It keeps the console's delay slots: a branch's delay slot runs before
// the target, a load's value reaches its register one instruction late, an arithmetic write in
// the load's delay slot wins over the load, and LWL/LWR merge with the value of a load still in
// flight to the same register. BREAK and the undefined words of opcode 0x3C do nothing (the host
// goes on after them); SYSCALL does what the host's service sets (nothing without one).
// Overflow in ADD, ADDI and SUB wraps as in the system under test, which raises no overflow
// exception (the console would).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace psx::testing {

// RAM (with its mirrors) and the scratchpad, copied for a reference run.
struct ReferenceMemory {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x200000);
    std::vector<std::uint8_t> scratchpad = std::vector<std::uint8_t>(0x400);

    std::uint8_t* byteAt(std::uint32_t address) {
        const std::uint32_t physical = address & 0x1FFFFFFF;
        if (physical < 0x800000) return &ram[physical & 0x1FFFFF];
        if (physical >= 0x1F800000 && physical < 0x1F800400) return &scratchpad[physical & 0x3FF];
        return nullptr;
    }
};

class ReferenceCpu {
public:
    // The guest byte at an address, or null where the reference has no memory.
    using ByteAt = std::function<std::uint8_t*(std::uint32_t address)>;

    explicit ReferenceCpu(ByteAt byteAt) : byteAt_(std::move(byteAt)) {}
    explicit ReferenceCpu(ReferenceMemory& memory)
        : byteAt_([&memory](std::uint32_t address) { return memory.byteAt(address); }) {}

    // The host's SYSCALL service, on the registers.
    std::function<void(std::array<std::uint32_t, 32>& gpr)> syscall;

    std::array<std::uint32_t, 32> gpr{};
    std::uint32_t hi = 0, lo = 0;

    // Runs from pc until the instruction at end would run next; false (with error()) when an
    // instruction is outside this reference, memory is missing, or steps run out first.
    bool run(std::uint32_t pc, std::uint32_t end, std::uint64_t maxSteps);
    const std::string& error() const { return error_; }

private:
    bool step();
    bool fail(std::string text);
    std::uint8_t* at(std::uint32_t address);
    bool read(std::uint32_t address, std::uint32_t bytes, std::uint32_t& value);
    bool write(std::uint32_t address, std::uint32_t bytes, std::uint32_t value);
    void set(std::uint32_t r, std::uint32_t value);

    ByteAt byteAt_;
    std::uint32_t pc_ = 0, next_ = 0;
    bool inDelaySlot_ = false;
    std::uint32_t pendingRegister_ = 0, pendingValue_ = 0;  // the load in flight (register 0: none)
    std::string error_;
};

}  // namespace psx::testing
