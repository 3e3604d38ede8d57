#pragma once
// A memory card in a scratch file (the card knob points at it) and a machine whose emulated BIOS
// hands its card calls to the card services, with event slots that show which card events a
// call delivered.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hle/bios_hle.hpp"
#include "host/card/bios_card_services.hpp"
#include "host/card/card_image.hpp"
#include "machine/game_hardware.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/scratch_dir.hpp"

namespace card_test {

using machine_test::captureLog;
namespace card = psx::host::card;

// The card file of one test.
struct CardFile {
    ScratchDir dir{"card"};
    std::filesystem::path path = dir / "card.mcr";
    knob_test::RuntimeKnob knob{"TANDREL_CARD", path.string()};

    std::string contents() const { return ScratchDir::contents(path); }
    std::string frameOnDisk(std::uint32_t frame) const { return contents().substr(frame * card::kFrameBytes, card::kFrameBytes); }
};

inline std::string text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

inline card::Frame filledFrame(std::uint8_t value) {
    card::Frame frame;
    frame.fill(value);
    return frame;
}

using FileSizeLimit = ::FileSizeLimit;

// Counts the times a file is replaced by a rename onto its name (every replacing write ends so)
// from the watch's start on. The renames away from the temporary name are watched too: the kernel
// merges a queued event into an identical one just before it, so back-to-back replaces would
// count once.
class ReplaceWatch {
public:
    explicit ReplaceWatch(const std::filesystem::path& file)
        : name_(file.filename().string()), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
    }
    ~ReplaceWatch() { ::close(fd_); }
    ReplaceWatch(const ReplaceWatch&) = delete;
    ReplaceWatch& operator=(const ReplaceWatch&) = delete;

    int replaces() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) return replaces_;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len != 0 && name_ == event->name) ++replaces_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    std::string name_;
    int fd_;
    int replaces_ = 0;
};

// The card calls the BIOS passes on go to the card image; nothing else is served.
class CardServices final : public psx::hle::BiosServices {
public:
    explicit CardServices(psx::host::CardImage& card) : card_(card) {}
    bool cardCallA0(psx::Core& core, std::uint8_t number) override { return psx::host::bios_card_a0(card_, number, core); }
    bool cardCallB0(psx::Core& core, std::uint8_t number) override { return psx::host::bios_card_b0(card_, number, core); }
    psx::hle::ExecutableBoot bootExecutable(psx::Core&, std::span<const std::uint8_t>, std::string_view) override {
        return {};
    }
    bool cdUsesGuestInterrupts() override { return false; }
    std::uint8_t deliverOwedCdCompletion(psx::Core&) override { return 0; }
    bool holdCdCompletions() override { return false; }
    void releaseCdCompletions() override {}

private:
    psx::host::CardImage& card_;
};

inline constexpr std::uint32_t kName = 0x80040000;
inline constexpr std::uint32_t kBuffer = 0x80050000;
inline constexpr std::uint32_t kEntry = 0x80060000;

struct CardMachine : CardFile {
    psx::host::CardImage image;
    CardServices services{image};
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    psx::hle::BiosHle bios{core, &services};
    // Slots for both card event classes, each with the I/O-end and the error spec.
    std::array<std::uint32_t, 4> eventHandles{};

    CardMachine() {
        hw->bios = &bios;
        captureLog("", [&] { psx::host::install_card_device(bios); });
        std::size_t slot = 0;
        for (std::uint32_t eventClass : {0xF4000001u, 0xF0000011u}) {
            for (std::uint32_t spec : {0x0004u, 0x8000u}) {
                eventHandles[slot] = bios.openEvent(eventClass, spec, psx::hle::kEventModeMark, 0);
                bios.eventCall(psx::hle::EventOperation::Enable, eventHandles[slot++]);
            }
        }
    }

    // Serves the call through the BIOS dispatcher; answers v0.
    std::uint32_t call(char vector, std::uint8_t number, std::uint32_t a0 = 0, std::uint32_t a1 = 0,
                       std::uint32_t a2 = 0) {
        core.regs[9] = number;
        core.regs[psx::kRegA0] = a0;
        core.regs[psx::kRegA1] = a1;
        core.regs[psx::kRegA2] = a2;
        EXPECT_TRUE(bios.dispatch(vector, number)) << vector << "0:" << int(number);
        return core.regs[psx::kRegV0];
    }
    std::uint32_t b0(std::uint8_t number, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
        return call('B', number, a0, a1, a2);
    }
    // B0 open of a name put at kName.
    std::uint32_t open(std::string_view name, std::uint32_t mode) {
        putString(kName, name);
        return b0(0x32, kName, mode);
    }

    // "io-end" or "error" when both card event classes came with that spec, "none" when no card
    // event came; clears what it saw.
    std::string takeEvents() {
        std::array<bool, 4> ready{};
        for (std::size_t i = 0; i < ready.size(); ++i)
            ready[i] = bios.eventCall(psx::hle::EventOperation::Test, eventHandles[i]) != 0;
        if (ready == std::array<bool, 4>{true, false, true, false}) return "io-end";
        if (ready == std::array<bool, 4>{false, true, false, true}) return "error";
        if (ready == std::array<bool, 4>{}) return "none";
        return "mixed";
    }

    void putString(std::uint32_t address, std::string_view text) {
        putBytes(address, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        core.write8(address + static_cast<std::uint32_t>(text.size()), 0, psx::InvalidationSource::Debugger);
    }
    void putBytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            core.write8(address + static_cast<std::uint32_t>(i), bytes[i], psx::InvalidationSource::Debugger);
    }
    std::vector<std::uint8_t> guestBytes(std::uint32_t address, std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::size_t i = 0; i < count; ++i) bytes[i] = core.read8(address + static_cast<std::uint32_t>(i));
        return bytes;
    }
    card::Frame frame(std::uint32_t number) {
        card::Frame out;
        EXPECT_TRUE(image.readFrame(number, out)) << number;
        return out;
    }
};

}  // namespace card_test
