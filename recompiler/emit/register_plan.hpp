#pragma once
// Which host register plays which part in generated code, one table per calling convention.
//
// V0..V6 keep their values across host calls, R0..R2 do not. The register cache manages V0..V5,
// R1 and R2; V6 holds the state pointer and R0 the cycle counter for all generated code. V0 also
// carries the next guest pc at every block exit.
//
// rax, rcx and rdx never appear here: the emitter itself uses them for divide (rdx:rax), for
// shift amounts (cl), for results of set-on-compare, call targets and 64-bit immediates, so
// every register below survives every operation that does not name it as its destination.
//
// System V has only six callee-saved registers for the seven V registers, so one V register is
// a caller-saved host register that the emitter saves around every host call itself.
//
//  name  System V  Windows x64  role
//  V0    rbx       rbx          cache entry 0; next guest pc at block exits
//  V1    rbp       rbp          cache entry 1
//  V2    r12       rdi          cache entry 2
//  V3    r13       rsi          cache entry 3
//  V4    r14       r12          cache entry 4
//  V5    r8 (*)    r13          cache entry 5; (*) saved by the emitter around host calls
//  V6    r15       r15          the state pointer
//  R0    r9        r14          the cycle counter
//  R1    r10       r10          cache entry 6
//  R2    r11       r11          cache entry 7

#include <array>
#include <cstddef>
#include <cstdint>

namespace psx::rec::emit {

// x86-64 general registers by their encoding number.
enum class HostReg : std::uint8_t { rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15 };

struct Reg {
    HostReg host;
    constexpr bool operator==(const Reg&) const = default;
};

// The most arguments a host call or a generated function takes. None of the first four argument
// registers is a plan register, so argument moves never overwrite one another's sources.
inline constexpr std::size_t kMaxArguments = 4;

struct RegisterPlan {
    std::array<HostReg, 7> v;
    std::array<HostReg, 3> r;
    std::array<HostReg, kMaxArguments> arguments;
    // Saved by every generated function that opens a frame, so that its code may use them all.
    std::array<HostReg, 8> calleeSaved;
    std::size_t calleeSavedCount;
    // V registers that the convention lets a callee clobber: saved around host calls.
    std::array<HostReg, 1> savedAroundCalls;
    std::size_t savedAroundCallsCount;
    // Bytes a caller reserves above the return address for the callee.
    std::uint32_t shadowSpace;
};

namespace plans {

using enum HostReg;

inline constexpr RegisterPlan kSystemV{
    .v = {rbx, rbp, r12, r13, r14, r8, r15},
    .r = {r9, r10, r11},
    .arguments = {rdi, rsi, rdx, rcx},
    .calleeSaved = {rbx, rbp, r12, r13, r14, r15},
    .calleeSavedCount = 6,
    .savedAroundCalls = {r8},
    .savedAroundCallsCount = 1,
    .shadowSpace = 0,
};

inline constexpr RegisterPlan kWindows{
    .v = {rbx, rbp, rdi, rsi, r12, r13, r15},
    .r = {r14, r10, r11},
    .arguments = {rcx, rdx, r8, r9},
    .calleeSaved = {rbx, rbp, rdi, rsi, r12, r13, r14, r15},
    .calleeSavedCount = 8,
    .savedAroundCalls = {},
    .savedAroundCallsCount = 0,
    .shadowSpace = 32,
};


constexpr bool contains(const auto& list, std::size_t count, HostReg reg) {
    for (std::size_t i = 0; i < count; ++i)
        if (list[i] == reg) return true;
    return false;
}

// The table's promises: ten distinct registers, none of them rax, rcx, rdx, rsp or an argument
// register, and every V register either callee-saved or saved around calls.
constexpr bool valid(const RegisterPlan& plan) {
    std::array<HostReg, 10> all{};
    for (std::size_t i = 0; i < 7; ++i) all[i] = plan.v[i];
    for (std::size_t i = 0; i < 3; ++i) all[7 + i] = plan.r[i];
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == rax || all[i] == rcx || all[i] == rdx || all[i] == rsp) return false;
        if (contains(plan.arguments, plan.arguments.size(), all[i])) return false;
        for (std::size_t j = i + 1; j < all.size(); ++j)
            if (all[i] == all[j]) return false;
    }
    for (HostReg v : plan.v)
        if (!contains(plan.calleeSaved, plan.calleeSavedCount, v) &&
            !contains(plan.savedAroundCalls, plan.savedAroundCallsCount, v))
            return false;
    return true;
}

static_assert(valid(kSystemV));
static_assert(valid(kWindows));

}  // namespace plans

#if defined(_WIN64)
inline constexpr const RegisterPlan& kPlan = plans::kWindows;
#else
inline constexpr const RegisterPlan& kPlan = plans::kSystemV;
#endif

inline constexpr Reg V0{kPlan.v[0]};
inline constexpr Reg V1{kPlan.v[1]};
inline constexpr Reg V2{kPlan.v[2]};
inline constexpr Reg V3{kPlan.v[3]};
inline constexpr Reg V4{kPlan.v[4]};
inline constexpr Reg V5{kPlan.v[5]};
inline constexpr Reg V6{kPlan.v[6]};
inline constexpr Reg R0{kPlan.r[0]};
inline constexpr Reg R1{kPlan.r[1]};
inline constexpr Reg R2{kPlan.r[2]};

inline constexpr Reg kStatePointer = V6;
inline constexpr Reg kCycleCounter = R0;

}  // namespace psx::rec::emit
