#pragma once
// A GPU device with a record tap attached, driven by GP0 and GP1 words as a machine drives it,
// for the tests of the tap, the canvas and the tap's state.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <variant>

#include "gpu/gpu_device.hpp"
#include "present/record/record_tap.hpp"
#include "tests/present/decode_fixture.hpp"

namespace present_test {

// A drawing area over all of VRAM, so only the commands decide what is drawn.
constexpr std::uint32_t kWholeAreaTopLeft = 0xE3000000;
constexpr std::uint32_t kWholeAreaBottomRight = 0xE4000000 | (511u << 10) | 1023;

class TapRig {
public:
    TapRig() {
        auto tap = std::make_unique<psx::present::RecordTap>();
        tap_ = tap.get();
        device.attachRecordTap(std::move(tap));
        gp0({kWholeAreaTopLeft, kWholeAreaBottomRight});
    }

    void gp0(std::span<const std::uint32_t> words, const psx::Gp0Origin& origin = {}) {
        for (const std::uint32_t w : words) device.writeGp0(w, origin);
    }
    void gp0(std::initializer_list<std::uint32_t> words, const psx::Gp0Origin& origin = {}) {
        gp0(std::span(words.begin(), words.size()), origin);
    }
    void gp1(std::uint32_t word, std::uint64_t time = 0) { device.writeGp1(word, time); }

    // Hands the record in progress over, as the presenter does once per frame.
    psx::present::FrameRecord take() {
        psx::present::FrameRecord slot;
        device.takeRecord(slot);
        return slot;
    }

    psx::present::RecordTap& tap() { return *tap_; }
    const psx::present::FrameRecord& record() const { return tap_->record(); }
    std::size_t entries() const { return record().entries.size(); }
    template <class T>
    const T& entry(std::size_t i) const {
        return std::get<T>(record().entries.at(i).value);
    }
    const psx::present::RecordPrimitive& primitive(std::size_t i) const { return entry<psx::present::RecordPrimitive>(i); }

    psx::gpu::GpuDevice device;

private:
    psx::present::RecordTap* tap_ = nullptr;
};

}  // namespace present_test
