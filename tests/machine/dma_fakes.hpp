/*
 * Lets DMA tests drive a machine through guest register writes while they control what the devices
 * supply. The fakes hand out words from a queue or a running number and record what they receive;
 * port methods that play no part answer fixed values. Machine connects its own CD, SPU and BIOS
 * fakes to the hardware, while the GPU fake comes from a factory and belongs to the machine. A
 * test prepares RAM and the fakes, calls start, and then reads registers, RAM and the recordings.
 */
#pragma once
// Small stand-ins for the devices the DMA controller talks to, and a machine wired to them.

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "machine/gpu_dma.hpp"
#include "log_capture.hpp"
#include "support/log.hpp"

namespace dma_test {

class FakeCd final : public psx::CdPort {
public:
    std::deque<std::uint32_t> fifo;
    std::vector<std::uint32_t> requests;  // n of every dmaRead
    bool latch = false;
    std::uint32_t lba = 0;
    std::uint32_t overAnswer = 0;  // words it claims beyond what it was asked for

    std::uint8_t readRegister(std::uint32_t) override { return 0; }
    void writeRegister(std::uint32_t, std::uint8_t) override {}
    // Fills all n words, first from the queue and then with zeros, but answers only how many came
    // from the queue. With 20 queued and n = 50 it writes 20 words and 30 zeros and answers 20,
    // plus overAnswer.
    std::uint32_t dmaRead(std::uint32_t* words, std::uint32_t n) override {
        requests.push_back(n);
        std::uint32_t fromFifo = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (fifo.empty()) {
                words[i] = 0;
                continue;
            }
            words[i] = fifo.front();
            fifo.pop_front();
            ++fromFifo;
        }
        return fromFifo + overAnswer;
    }
    bool nextEventTime(std::uint64_t&) override { return false; }
    bool poll() override { return false; }
    // Answers and clears the latch in one step, so a set latch is reported once.
    bool takeInterruptLatch() override { return std::exchange(latch, false); }
    std::uint8_t indexRegister() const override { return 0; }
    std::uint32_t headLba() const override { return lba; }
};

class FakeSpu final : public psx::SpuPort {
public:
    std::vector<std::uint32_t> written;
    // Keeps the size of each dmaWrite call, which is lost in written, where the words of all calls
    // are joined.
    std::vector<std::uint32_t> writeChunks;
    // Counts on across calls, so a lost, repeated or swapped word is visible in what the transfer
    // stored.
    std::uint32_t nextReadWord = 0x5000;
    std::uint32_t overAnswer = 0;  // words a read claims beyond what it was asked for

    std::uint16_t readRegister(std::uint32_t) override { return 0; }
    void writeRegister(std::uint32_t, std::uint16_t) override {}
    std::uint32_t dmaWrite(const std::uint32_t* words, std::uint32_t count) override {
        writeChunks.push_back(count);
        written.insert(written.end(), words, words + count);
        return count;
    }
    std::uint32_t dmaRead(std::uint32_t* words, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) words[i] = nextReadWord++;
        return count + overAnswer;
    }
};

class FakeBios final : public psx::BiosPort {
public:
    struct Event {
        std::uint32_t eventClass, spec;
    };
    std::vector<Event> events;

    void deliverInterrupts(psx::Core&) override {}
    void deliverEvent(std::uint32_t eventClass, std::uint32_t spec) override { events.push_back({eventClass, spec}); }
};

class FakeGpu final : public psx::GpuPort {
public:
    struct Gp0 {
        std::uint32_t word;
        psx::Gp0Origin origin;
    };
    std::vector<Gp0> gp0;
    std::vector<std::uint64_t> recordStartLines;
    std::uint32_t nextReadWord = 0x7000;

    void writeGp0(std::uint32_t word, const psx::Gp0Origin& origin) override { gp0.push_back({word, origin}); }
    void writeGp1(std::uint32_t, std::uint64_t) override {}
    std::uint32_t readGpuRead() override { return nextReadWord++; }
    std::uint32_t readGpuStat(std::uint64_t) override { return 0; }
    void noteRecordStartLine(std::uint64_t fieldCount) override { recordStartLines.push_back(fieldCount); }
    psx::DisplayInfo displayInfo() const override { return {}; }
};

inline std::unique_ptr<psx::GpuPort> makeFakeGpu(psx::Core&) { return std::make_unique<FakeGpu>(); }

constexpr std::uint32_t kMadr = 0x1F801080;  // + 0x10 x channel
constexpr std::uint32_t kBcr = 0x1F801084;
constexpr std::uint32_t kChcr = 0x1F801088;
constexpr std::uint32_t kDicr = 0x1F8010F4;
constexpr std::uint32_t kStart = 1u << 24;

// A powered-on machine with a fake CD controller, SPU, BIOS and GPU; guest accesses go through
// the memory API, so the bus decoding is part of every test.
class Machine {
public:
    // Core is bound to the machine that hw has just made, which relies on hw being declared before
    // it.
    Machine() : hw(psx::makeGameHardware(nullptr, makeFakeGpu)), core(hw->core) {
        hw->cd = &cd;
        hw->spu = &spu;
        hw->bios = &bios;
    }

    // The cast holds because the constructor passes makeFakeGpu as the factory.
    FakeGpu& gpu() { return static_cast<FakeGpu&>(*core.gpu()); }

    void write(std::uint32_t address, std::uint32_t value) {
        core.write32(address, value, psx::InvalidationSource::MappedStore);
    }
    std::uint32_t read(std::uint32_t address) { return core.read32(address); }
    std::uint32_t ramWord(std::uint32_t physical) { return core.read32(physical); }
    void setRamWord(std::uint32_t physical, std::uint32_t value) { core.poke32(physical, value); }

    // MADR and BCR, then the CHCR write that starts the channel.
    void start(std::uint32_t channel, std::uint32_t madr, std::uint32_t bcr, std::uint32_t chcr) {
        write(kMadr + 0x10 * channel, madr);
        write(kBcr + 0x10 * channel, bcr);
        // Channels are 16 bytes apart, so channel 3 has its CHCR at 0x1F8010B8. The start bit is
        // added here, and callers pass only the mode bits.
        write(kChcr + 0x10 * channel, chcr | kStart);
    }

    std::uint64_t dmaDrops() { return core.executor().invalidations(psx::InvalidationSource::Dma); }

    // The hardware keeps plain pointers to these fakes. Declared before hw, they are destroyed
    // after it, so the pointers stay valid for its whole life.
    FakeCd cd;
    FakeSpu spu;
    FakeBios bios;
    std::unique_ptr<psx::GameHardware> hw;
    psx::Core& core;
};

using machine_test::captureLog;
using machine_test::countOf;

}  // namespace dma_test
