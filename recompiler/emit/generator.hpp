#pragma once
// The code generator of one unit of generated code (a block, the dispatcher, a wrapper): the
// operations the recompiler emits, assembled into a private buffer, then copied into the code
// arena at the place the caller allocated for it.
//
// Frames: the dispatcher opens a frame (enterFrame) that saves every callee-saved register and
// keeps the stack aligned for host calls; blocks are entered and left by jumps while that frame
// is current, and declare that with enterTrampoline. Host calls may happen anywhere inside a
// frame; they clobber R0..R2 and keep V0..V6. A generated callee still finds R0..R2 as its
// caller left them (a call only moves arguments and its target), which lets a wrapper save them.
//
// Jumps are emitted unresolved and patched to a label, to the current place, or to an absolute
// address in the arena (the dispatcher's entries). All jumps use 32-bit displacements, so the
// size of the code is known before it is placed.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "recompiler/emit/code_arena.hpp"
#include "recompiler/emit/operands.hpp"

namespace Xbyak {
class Operand;
}

namespace psx::rec::emit {

class Assembler;

struct EmittedCode {
    void* code;
    std::size_t size;
};

class Generator {
public:
    Generator();
    ~Generator();
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    // --- frames
    // Opens a function: saves the callee-saved registers and reserves frameBytes of frame area,
    // addressed through frameSlot(). Read the arguments (getArgument) before anything else.
    void enterFrame(std::uint32_t frameBytes);
    // Code that runs inside a frame opened elsewhere with the same frameBytes.
    void enterTrampoline(std::uint32_t frameBytes);
    // Argument `index` (below kMaxArguments) of the function opened by enterFrame.
    void getArgument(Reg destination, std::size_t index);
    // Leaves the frame, returning `value`.
    void ret(Operand value);
    void ret();

    // --- host calls (at most kMaxArguments arguments, each a register or an immediate)
    void call(const void* function, std::initializer_list<Operand> arguments = {});
    void call(Reg function, std::initializer_list<Operand> arguments = {});
    // The value the last host call returned; read it before the next call.
    void getResult(Reg destination);

    // --- labels and jumps
    Label label();         // here
    Label forwardLabel();  // placed later with place()
    void place(Label label);
    Jump jump();
    Jump branch(Condition condition, Reg a, Operand b, Width width = Width::W64);
    // The same test of the width's bytes at a.
    Jump branch(Condition condition, Address a, Operand b, Width width = Width::W64);
    // The same test of the byte at a against an 8-bit immediate.
    Jump branchOnByte(Condition condition, Address a, std::uint8_t b);
    // The test branch(condition, a, 0, width) makes, taken from the flags of the subtraction from
    // a into a itself when that is what was emitted last and no label was placed since; else by
    // that compare. Exact for Equal and NotEqual, and for the signed orders while the subtraction
    // cannot overflow; the unsigned orders always compare.
    Jump branchOnDifference(Condition condition, Reg a, Width width = Width::W64);
    void patch(Jump jump);  // to here
    void patchAt(Jump jump, Label target);
    // The target must lie in the arena the code is emitted into.
    void patchAbsolute(Jump jump, const void* target);
    void jumpRegister(Reg target);
    // To the code address stored at target.
    void jumpMemory(Address target);

    // --- moves, arithmetic and logic: destination := a op b
    void move(Reg destination, Operand source);
    void add(Reg destination, Reg a, Operand b, Width width = Width::W64);
    void sub(Reg destination, Reg a, Operand b, Width width = Width::W64);
    void mul(Reg destination, Reg a, Operand b, Width width = Width::W64);
    void bitAnd(Reg destination, Reg a, Operand b, Width width = Width::W64);
    void bitOr(Reg destination, Reg a, Operand b, Width width = Width::W64);
    void bitXor(Reg destination, Reg a, Operand b, Width width = Width::W64);
    void bitNot(Reg destination, Reg a, Width width = Width::W64);
    void negate(Reg destination, Reg a, Width width = Width::W64);
    // Shift amounts are taken modulo the width, as the host does.
    void shiftLeft(Reg destination, Reg a, Operand amount, Width width = Width::W64);
    void shiftRightArithmetic(Reg destination, Reg a, Operand amount, Width width = Width::W64);
    void shiftRightLogical(Reg destination, Reg a, Operand amount, Width width = Width::W64);
    // destination := 1 when the condition holds, else 0.
    void set(Condition condition, Reg destination, Reg a, Operand b, Width width = Width::W64);
    // Leading zero bits; the width when a is 0.
    void countLeadingZeros(Reg destination, Reg a, Width width = Width::W64);

    // 64-bit divide. The divisor must not be 0, nor -1 with a signed dividend of -2^63: the
    // host traps on both, so callers branch around them (the recompiler divides sign- or
    // zero-extended 32-bit values, where -2^31 / -1 is fine, and checks for 0 first).
    void divide(Reg quotient, Reg a, Reg b, Signedness signedness);
    void remainder(Reg remainder, Reg a, Reg b, Signedness signedness);
    void divideRemainder(Reg quotient, Reg remainder, Reg a, Reg b, Signedness signedness);

    // --- extensions from a byte, half or word to 64 bits
    void signExtend(Size from, Reg destination, Reg source);
    void zeroExtend(Size from, Reg destination, Reg source);

    // --- loads (extended to 64 bits) and stores
    void load(Size size, Signedness extension, Reg destination, Address address);
    void store(Size size, Address address, Reg source);
    // A double takes the value sign-extended; so does addToMemory's.
    void storeImmediate(Size size, Address address, std::int32_t value);
    void addToMemory(Size size, Address address, std::int32_t value);
    // destination += the double at address, one instruction where a load would take two.
    void addMemory(Reg destination, Address address);

    // --- annotations: the host assembler needs neither liveness hints nor names.
    void markLive(Reg) {}
    void name(std::string_view) {}

    // --- output
    std::size_t codeSize() const;
    // Copies the code into area (inside arena, capacity bytes) and resolves its jumps; none when
    // the code is too large, a jump is unpatched or out of reach, a label is unplaced, or the
    // assembler failed. Afterwards address() answers for labels.
    std::optional<EmittedCode> emitInto(CodeArena& arena, void* area, std::size_t capacity);
    void* address(Label label) const;

private:
    enum class JumpTarget : std::uint8_t { Unpatched, ToLabel, Absolute };
    struct PendingJump {
        std::uint32_t displacementOffset;  // of the rel32 field
        JumpTarget target;
        std::uint32_t label;
        const void* absolute;
    };

    enum class Alu : std::uint8_t;
    enum class ShiftKind : std::uint8_t;

    Jump emitJump(int conditionCode);
    std::uint32_t frameReserve(std::uint32_t frameBytes) const;
    void callSequence(std::initializer_list<Operand> arguments);
    void binary(Alu operation, Reg destination, Reg a, Operand b, Width width);
    void shift(ShiftKind kind, Reg destination, Reg a, Operand amount, Width width);
    void compare(Condition condition, Reg a, Operand b, Width width);
    void compareOperand(Condition condition, const Xbyak::Operand& lhs, Operand b, Width width);
    void divideInto(Reg a, Reg b, Signedness signedness);

    // What building a unit needs besides its code: taken from the last generator of the thread
    // and handed back empty, since making an assembler and growing its lists cost as much as
    // assembling a small block.
    struct Tools {
        std::unique_ptr<Assembler> assembler;
        std::vector<std::int64_t> labels;  // offset, or -1 while unplaced
        std::vector<PendingJump> jumps;
    };
    static Tools& spareTools();

    std::unique_ptr<Assembler> assembler_;
    std::vector<std::int64_t> labels_;
    std::vector<PendingJump> jumps_;
    std::uint32_t frameReserve_ = 0;
    // The register and width of the last subtraction into its own operand, and where its code
    // ends: a place that only that subtraction leads to while nothing follows and no label is there.
    struct Difference {
        Reg reg;
        Width width;
        std::size_t end;
    };
    std::optional<Difference> difference_;
    std::byte* emitted_ = nullptr;
};

}  // namespace psx::rec::emit
