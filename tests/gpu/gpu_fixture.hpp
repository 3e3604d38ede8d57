#pragma once
// A machine's GPU device that has taken its turn, with short ways to feed it and to look at
// the one GPU record.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <initializer_list>

#include "gpu/gpu_device.hpp"
#include "gpu/gpu_ports.hpp"
#include "gpu/gpu_state.hpp"

namespace psx::gpu::test {

// The name of a parameterised case, made from its description: letters and digits kept,
// everything else an underscore. Without it the names would print the case's bytes, pointer
// included, and change from build to build.
inline std::string caseName(std::string_view what) {
    std::string name(what);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class GpuFixture : public ::testing::Test {
protected:
    GpuFixture() { device.vram(); }

    // Through the device: the draw budget is refilled before every word.
    void gp0(std::initializer_list<std::uint32_t> words) {
        for (std::uint32_t w : words) device.writeGp0(w, Gp0Origin{});
    }
    void gp1(std::uint32_t word) { device.writeGp1(word, machineTime); }
    std::uint32_t gpuRead() { return device.readGpuRead(); }
    std::uint32_t gpuStat() { return device.readGpuStat(machineTime); }

    // Straight to the port, keeping whatever budget the record holds.
    void rawGp0(std::uint32_t word) { writePort(kGp0Address, word); }

    std::uint16_t& pixel(std::uint32_t x, std::uint32_t y) { return state().GPURAM[y & 0x1FF][x & 0x3FF]; }
    static GpuState& state() { return processState(); }

    GpuDevice device;
    std::uint64_t machineTime = 0;
};

}  // namespace psx::gpu::test
