/*
 * Assembles one unit of code into a private buffer, then copies it into the arena with its jumps
 * resolved for the place where it runs. Opening or joining a frame sets frameReserve_, which ret()
 * and its pops rely on. Labels are offsets in the buffer and jumps are entries in jumps_, so no
 * jump depends on an address until emitInto() checks the list and writes the displacements. After
 * that, emitted_ turns label offsets into addresses. The assembler and both lists pass from one
 * generator to the next on the same thread.
 */
#include "recompiler/emit/generator.hpp"

#include <cassert>
#include <cstring>

#include "recompiler/emit/assembler.hpp"

namespace psx::rec::emit {

namespace {

// Outside the x86 condition codes, which run from 0 to 15.
constexpr int kAlways = -1;

// The field follows opcode bytes and can lie at any alignment, hence memcpy.
void writeDisplacement(std::byte* field, std::int32_t value) { std::memcpy(field, &value, sizeof value); }

}  // namespace

Generator::Tools& Generator::spareTools() {
    thread_local Tools tools;
    return tools;
}

// The assembler's error flag is per thread; generators are built and emitted one after the
// other, so each starts with a clear flag and checks it when it emits. A generator made while
// another lives finds no spare tools and makes its own.
Generator::Generator() {
    Tools& spare = spareTools();
    // Moving the spare assembler out leaves a null pointer, which marks the tools as taken.
    assembler_ = spare.assembler ? std::move(spare.assembler) : std::make_unique<Assembler>();
    labels_.swap(spare.labels);
    jumps_.swap(spare.jumps);
    Xbyak::ClearError();
}

Generator::~Generator() {
    Tools& spare = spareTools();
    // Another generator has already handed its tools back, so the ones held here are freed with
    // the members.
    if (spare.assembler) return;
    assembler_->reset();
    spare.assembler = std::move(assembler_);
    labels_.clear();
    jumps_.clear();
    spare.labels.swap(labels_);
    spare.jumps.swap(jumps_);
}

// Keeps rsp 16-byte aligned inside the frame: the return address and the saved registers come
// on top of the frame area.
std::uint32_t Generator::frameReserve(std::uint32_t frameBytes) const {
    // With 6 saved registers, pushed is 8 + 48 = 56, so 8 more bytes are needed. A frameBytes of
    // 20 rounds up to 32, the reserve is 40, and 56 + 40 = 96 is a multiple of 16.
    const std::uint32_t area = (frameBytes + 15) / 16 * 16;
    const std::uint32_t pushed = 8 + 8 * static_cast<std::uint32_t>(kPlan.calleeSavedCount);
    return area + (pushed % 16 == 0 ? 0 : 8);
}

void Generator::enterFrame(std::uint32_t frameBytes) {
    for (std::size_t i = 0; i < kPlan.calleeSavedCount; ++i) assembler_->push(Assembler::q(kPlan.calleeSaved[i]));
    frameReserve_ = frameReserve(frameBytes);
    if (frameReserve_ != 0) assembler_->sub(assembler_->rsp, frameReserve_);
}

// Emits nothing, since the frame is already open. It records the reserve so that a ret() in this
// unit releases the right amount; with another frameBytes the pops could read the wrong stack
// words.
void Generator::enterTrampoline(std::uint32_t frameBytes) { frameReserve_ = frameReserve(frameBytes); }

void Generator::getArgument(Reg destination, std::size_t index) {
    assert(index < kMaxArguments);
    assembler_->mov(Assembler::q(destination), Assembler::q(kPlan.arguments[index]));
}

void Generator::ret(Operand value) {
    // rax is loaded before the frame is taken down, because value may be in a callee-saved
    // register that the pops overwrite.
    if (value.isImmediate)
        assembler_->mov(assembler_->rax, static_cast<std::uint64_t>(value.immediate));
    else
        assembler_->mov(assembler_->rax, Assembler::q(value.reg));
    ret();
}

void Generator::ret() {
    if (frameReserve_ != 0) assembler_->add(assembler_->rsp, frameReserve_);
    for (std::size_t i = kPlan.calleeSavedCount; i-- > 0;) assembler_->pop(Assembler::q(kPlan.calleeSaved[i]));
    assembler_->ret();
}

// The target is already in rax. No argument register is a plan register (see the plan's
// checks), so the arguments can be moved in any order.
void Generator::callSequence(std::initializer_list<Operand> arguments) {
    assert(arguments.size() <= kMaxArguments);
    Assembler& a = *assembler_;
    const std::size_t saved = kPlan.savedAroundCallsCount;
    for (std::size_t i = 0; i < saved; ++i) a.push(Assembler::q(kPlan.savedAroundCalls[i]));
    // An odd number of pushes would leave rsp off by 8: 3 registers take 24 bytes, and 8 more make
    // 32. The shadow space is reserved last, so it lies right above the return address that the
    // call pushes.
    const std::uint32_t adjust = (saved % 2 == 1 ? 8 : 0) + kPlan.shadowSpace;
    if (adjust != 0) a.sub(a.rsp, adjust);
    std::size_t index = 0;
    for (const Operand& argument : arguments) {
        const Xbyak::Reg64 destination = Assembler::q(kPlan.arguments[index++]);
        if (argument.isImmediate)
            a.mov(destination, static_cast<std::uint64_t>(argument.immediate));
        else
            a.mov(destination, Assembler::q(argument.reg));
    }
    a.call(a.rax);
    if (adjust != 0) a.add(a.rsp, adjust);
    for (std::size_t i = saved; i-- > 0;) a.pop(Assembler::q(kPlan.savedAroundCalls[i]));
}

void Generator::call(const void* function, std::initializer_list<Operand> arguments) {
    assembler_->mov(assembler_->rax, reinterpret_cast<std::uint64_t>(function));
    callSequence(arguments);
}

void Generator::call(Reg function, std::initializer_list<Operand> arguments) {
    assembler_->mov(assembler_->rax, Assembler::q(function));
    callSequence(arguments);
}

void Generator::getResult(Reg destination) { assembler_->mov(Assembler::q(destination), assembler_->rax); }

Label Generator::label() {
    // Jumps can arrive here with other flags, so those of the last subtraction can no longer be
    // relied on.
    difference_.reset();
    labels_.push_back(static_cast<std::int64_t>(assembler_->getSize()));
    return {static_cast<std::uint32_t>(labels_.size() - 1)};
}

Label Generator::forwardLabel() {
    labels_.push_back(-1);
    return {static_cast<std::uint32_t>(labels_.size() - 1)};
}

void Generator::place(Label label) {
    assert(labels_[label.id] < 0);
    difference_.reset();
    labels_[label.id] = static_cast<std::int64_t>(assembler_->getSize());
}

// jmp rel32 (E9) or jcc rel32 (0F 80+cc), its displacement filled in by emitInto.
Jump Generator::emitJump(int conditionCode) {
    Assembler& a = *assembler_;
    if (conditionCode == kAlways) {
        a.db(0xE9);
    } else {
        a.db(0x0F);
        a.db(0x80 + conditionCode);
    }
    // The offset is taken after the opcode bytes: a jcc that starts at offset 10 has its field at
    // 12 and ends at 16.
    jumps_.push_back({static_cast<std::uint32_t>(a.getSize()), JumpTarget::Unpatched, 0, nullptr});
    a.dd(0);
    return {static_cast<std::uint32_t>(jumps_.size() - 1)};
}

Jump Generator::jump() { return emitJump(kAlways); }

void Generator::patch(Jump jump) { patchAt(jump, label()); }

void Generator::patchAt(Jump jump, Label target) {
    jumps_[jump.id].target = JumpTarget::ToLabel;
    jumps_[jump.id].label = target.id;
}

void Generator::patchAbsolute(Jump jump, const void* target) {
    jumps_[jump.id].target = JumpTarget::Absolute;
    jumps_[jump.id].absolute = target;
}

void Generator::jumpRegister(Reg target) { assembler_->jmp(Assembler::q(target)); }

std::size_t Generator::codeSize() const { return assembler_->getSize(); }

std::optional<EmittedCode> Generator::emitInto(CodeArena& arena, void* area, std::size_t capacity) {
    const std::size_t size = codeSize();
    if (Xbyak::GetError() != 0 || size > capacity) return std::nullopt;
    auto* const destination = static_cast<std::byte*>(area);
    // The jumps are checked before the first byte is written, so a failure here leaves the area as
    // it was.
    for (const PendingJump& pending : jumps_) {
        if (pending.target == JumpTarget::Unpatched) return std::nullopt;
        if (pending.target == JumpTarget::ToLabel && labels_[pending.label] < 0) return std::nullopt;
        if (pending.target == JumpTarget::Absolute) {
            // A rel32 counts from the end of its field, which is also the end of the jump. Jumps
            // to labels stay inside the unit, so only absolute targets are tested for reach.
            const std::int64_t distance = static_cast<const std::byte*>(pending.absolute) -
                                          (destination + pending.displacementOffset + 4);
            if (!Assembler::fitsInt32(distance)) return std::nullopt;
        }
    }
    // Displacements are measured where the code runs, which need not be where it is written.
    const bool written = arena.patch(area, size, [&](std::byte* bytes) {
        // Displacements go into the copy; the private buffer keeps its zero fields.
        std::memcpy(bytes, assembler_->getCode(), size);
        for (const PendingJump& pending : jumps_) {
            const std::byte* const next = destination + pending.displacementOffset + 4;
            const std::byte* const target = pending.target == JumpTarget::ToLabel
                                                ? destination + labels_[pending.label]
                                                : static_cast<const std::byte*>(pending.absolute);
            writeDisplacement(bytes + pending.displacementOffset, static_cast<std::int32_t>(target - next));
        }
    });
    if (!written) return std::nullopt;
    emitted_ = destination;
    return EmittedCode{area, size};
}

void* Generator::address(Label label) const {
    assert(emitted_ != nullptr && labels_[label.id] >= 0);
    return emitted_ + labels_[label.id];
}

}  // namespace psx::rec::emit
