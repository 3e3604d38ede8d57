// The ordering-table walk behind the plain stand-in services: every node's words reach the GPU in
// list order as the game wrote them, the list ends at either end link, and a list that loops ends
// instead of running forever, logged where a GPU fault would be latched.

#include "app/plain_gpu_dma.hpp"

#include <gtest/gtest.h>

#include <format>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/game_hardware.hpp"
#include "machine/precise_shadow.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

struct Sent {
    std::uint32_t word, address;
    bool operator==(const Sent&) const = default;
};

class RecordingGpu final : public psx::GpuPort {
public:
    void writeGp0(std::uint32_t word, const psx::Gp0Origin& origin) override {
        sent.push_back({word, origin.guestAddress});
        origins.push_back(origin);
        calls.push_back("word");
    }
    void writeGp1(std::uint32_t, std::uint64_t) override {}
    std::uint32_t readGpuRead() override { return 0; }
    std::uint32_t readGpuStat(std::uint64_t) override { return 0; }
    void noteRecordStartLine(std::uint64_t fields) override { calls.push_back(std::format("start line {}", fields)); }
    void openTableWalk(std::uint32_t address) override { calls.push_back(std::format("open 0x{:08X}", address)); }
    void closeTableWalk() override { calls.push_back("close"); }
    psx::DisplayInfo displayInfo() const override { return {}; }
    std::vector<Sent> sent;
    std::vector<psx::Gp0Origin> origins;
    std::vector<std::string> calls;
};

struct WalkMachine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    RecordingGpu gpu;
    psx::host::PlainGpuDma dma;

    // A node at address: its header links to `link`, its words follow.
    void node(std::uint32_t address, std::uint32_t link, std::initializer_list<std::uint32_t> words) {
        hw->core.write32(address, static_cast<std::uint32_t>(words.size()) << 24 | link,
                         psx::InvalidationSource::Debugger);
        std::uint32_t at = address + 4;
        for (const std::uint32_t word : words) {
            hw->core.write32(at, word, psx::InvalidationSource::Debugger);
            at += 4;
        }
    }
};

TEST(PlainGpuDma, SendsEveryNodesWordsInListOrderUpToEitherEnd) {
    for (const std::uint32_t end : {0xFFFFFFu, 0u}) {
        WalkMachine m;
        m.node(0x80040000, 0x040100, {0x11, 0x12});
        m.node(0x80040100, 0x040080, {});
        m.node(0x80040080, end, {0x21});
        m.node(0x80040200, 0xFFFFFF, {0x99});  // after the end: never reached
        m.dma.walkOrderingTable(m.hw->core, m.gpu, 0x00040000);
        EXPECT_EQ(m.gpu.sent, (std::vector<Sent>{{0x11, 0x80040004}, {0x12, 0x80040008}, {0x21, 0x80040084}}))
            << "end link 0x" << std::hex << end;
    }
}

TEST(PlainGpuDma, AListThatLoopsEndsWithAWarningNamingWhereItLoops) {
    struct Case {
        const char* name;
        std::uint32_t backTo;  // where the third node links
    };
    for (const Case& c : {Case{"back to the head", 0x040000}, Case{"back to the second node", 0x040100},
                          Case{"to itself", 0x040200}}) {
        WalkMachine m;
        m.node(0x80040000, 0x040100, {0x1});
        m.node(0x80040100, 0x040200, {0x2});
        m.node(0x80040200, c.backTo, {0x3});
        const std::string log =
            machine_test::captureLog("", [&] { m.dma.walkOrderingTable(m.hw->core, m.gpu, 0x80040000); });
        EXPECT_NE(log.find("[dma:warn] draw list 0x800402"), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find(", refused by gpu/ordering_table:OrderingTableCursor::advance: node 0x8004"),
                  std::string::npos)
            << c.name << "\n" << log;
        EXPECT_NE(log.find("nodes; no recorded writer of 0x8004"), std::string::npos) << c.name << "\n" << log;
        // Every node is sent, none more than twice before the loop is found.
        ASSERT_GE(m.gpu.sent.size(), 3u) << c.name;
        EXPECT_LE(m.gpu.sent.size(), 6u) << c.name;
        EXPECT_EQ(m.gpu.sent[0], (Sent{0x1, 0x80040004})) << c.name;
        EXPECT_EQ(m.gpu.sent[2], (Sent{0x3, 0x80040204})) << c.name;
        EXPECT_EQ(m.gpu.calls.back(), "close") << c.name << ": the chain run closes however the walk ends";
    }
}

// The walk is one chain run of the frame record: the field count is noted before it, the run
// opens at the head and closes after the last word; every word names its node and carries the
// vertex shadow's record of it.
TEST(PlainGpuDma, AWalkIsOneChainRunWhoseWordsNameTheirNodeAndCompanion) {
    WalkMachine m;
    m.node(0x80040000, 0x040100, {0x11, 0x12});
    m.node(0x80040100, 0xFFFFFF, {0x21});
    psx::PreciseShadow& shadow = m.hw->core.preciseShadow;
    shadow.setEnabled(true);
    psx::PrecisePayload payload;
    payload.x = 7.75f;
    payload.provenance = 0x80031000;
    shadow.setWord(0x80040008, 0x12, payload);
    shadow.setWord(0x80040104, 0x99, payload);  // made for a value the word no longer holds
    const std::uint64_t fields = m.hw->core.game->timing.fieldsElapsed();

    m.dma.walkOrderingTable(m.hw->core, m.gpu, 0x00040000);
    EXPECT_EQ(m.gpu.calls, (std::vector<std::string>{std::format("start line {}", fields), "open 0x80040000", "word",
                                                     "word", "word", "close"}));
    ASSERT_EQ(m.gpu.origins.size(), 3u);
    EXPECT_EQ(m.gpu.origins[0].nodeAddress, 0x80040000u);
    EXPECT_EQ(m.gpu.origins[1].nodeAddress, 0x80040000u);
    EXPECT_EQ(m.gpu.origins[2].nodeAddress, 0x80040100u);
    EXPECT_FALSE(m.gpu.origins[0].companion.present);
    EXPECT_TRUE(m.gpu.origins[1].companion.present);
    EXPECT_EQ(m.gpu.origins[1].companion.x, 7.75f);
    EXPECT_EQ(m.gpu.origins[1].companion.writerPc, 0x80031000u);
    EXPECT_FALSE(m.gpu.origins[2].companion.present);
}

}  // namespace
