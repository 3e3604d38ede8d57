#pragma once
// Guest programs for tests, written as R3000A assembly and assembled when the test runs. Delay
// slots are explicit (.set noreorder); the program is linked at the given address so that J and
// JAL targets and %hi/%lo pairs are right.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace psx::testing {

inline constexpr std::uint32_t kDefaultProgramBase = 0x80010000;

// The words of the program's .text section. On an assembler or linker error the current test
// fails with the tool's messages and the result is empty.
std::vector<std::uint32_t> assembleMips(std::string_view source, std::uint32_t base = kDefaultProgramBase);

// A listing of the words as loaded at base, one instruction a line, for failure messages; runs of
// zero words are left out. On a tool error the listing says so and holds the words in hex.
std::string disassembleMips(std::span<const std::uint32_t> words, std::uint32_t base = kDefaultProgramBase);

}  // namespace psx::testing
