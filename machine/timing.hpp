#pragma once
// Machine timing. (Placeholder declarations; the timing work fills this.)

#include <cstdint>

namespace psx {

struct GameHardware;

class MachineTiming {
public:
    GameHardware* game = nullptr;

    std::uint64_t now() const { return 0; }
    std::uint64_t fieldsElapsed() const { return 0; }
    std::uint32_t readCounter1() { return 0; }
    void writeCounter1(std::uint32_t) {}
    std::uint32_t readCounter2() { return 0; }
    void writeCounter2(std::uint32_t) {}
    void writeCounter2Mode(std::uint32_t) {}
    void writeCounter2Target(std::uint32_t) {}
    std::uint32_t counter2Mode() const { return 0; }
    std::uint32_t counter2Target() const { return 0; }
};

}  // namespace psx
