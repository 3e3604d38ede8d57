// The first title's terrain drawer on the synthetic level inside the synthetic executable: what
// each sector is there for happens, the packets are well formed for the ordering-table walk, a
// draw inside a redraw scope leaves the machine as it was, and a draw leaves the bytes and word
// records it was pinned with.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <format>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "gpu/ordering_table.hpp"
#include "machine/core.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "machine/host_packets.hpp"
#include "machine/precise_shadow.hpp"
#include "present/record/record_tap.hpp"
#include "tests/support_title/orvik1_terrain_level.hpp"
#include "tests/titles/orvik1/title1_fixture.hpp"
#include "tests/titles/render/cycle_latch.hpp"
#include "titles/orvik/render/terrain/terrain_scratchpad.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/render/terrain/terrain_tables.hpp"
#include "titles/render/redraw/guest_redraw.hpp"

namespace {

namespace level = synthetic::orvik1_terrain;
using orvik1::terrain::kTerrainTables;
using orvik1::terrain::TerrainTables;

constexpr std::uint32_t kReturn = 0x8003FF00;  // zero filler of the executable: never run
constexpr psx::GuestBudget kBudget{10'000'000, 10'000};
constexpr std::uint32_t kDrawer = orvik1::facts::kTerrainViewport.record.native.entry;

// A packet of the ordering table: its address, length and GP0 command.
struct Packet {
    std::uint32_t address = 0;
    std::uint32_t words = 0;
    std::uint8_t command = 0;
};

struct TerrainLevel : title1_test::Title1 {
    level::Level sectors;

    TerrainLevel() {
        boot();
        sectors = level::writeLevel(core());
    }

    bool draw(std::uint32_t selector = level::kSelectorAll) {
        core().regs[psx::kRegRa] = kReturn;
        const psx::ExecutionResult result =
            psx::dispatchGuestWithArguments(core(), kDrawer, std::array{selector}, kBudget);
        return result.kind == psx::ExitKind::GuestReturn;
    }

    // Every packet of every bucket, from the last bucket to the first as the game links them.
    std::vector<Packet> packets() {
        std::vector<Packet> out;
        for (std::uint32_t bucket = level::kBuckets; bucket-- > 0;) {
            std::uint32_t p = word(level::kOrderingTable + 8 * bucket + 4);
            for (std::size_t guard = 0; p != 0 && guard < 100000; ++guard) {
                const std::uint32_t tag = word(p);
                out.push_back({p, tag >> 24, static_cast<std::uint8_t>(word(p + 4) >> 24)});
                p = (tag & 0xFFFFFF) == 0 ? 0 : 0x80000000 | (tag & 0xFFFFFF);
            }
        }
        return out;
    }

    // The buckets joined into one list, as the game's ordering-table routine finishes it.
    std::uint32_t joinBuckets() {
        std::uint32_t head = 0, last = 0;
        for (std::uint32_t bucket = level::kBuckets; bucket-- > 0;) {
            const std::uint32_t first = word(level::kOrderingTable + 8 * bucket + 4);
            if (first == 0) continue;
            if (last != 0) poke(last, (word(last) & 0xFF000000) | (first & 0xFFFFFF));
            if (head == 0) head = first;
            last = word(level::kOrderingTable + 8 * bucket);
        }
        if (last != 0) poke(last, word(last) | 0xFFFFFF);
        return head;
    }
};

// The GP0 length of each command the terrain writes, and whether it is a polygon.
std::uint32_t commandWords(std::uint8_t command) {
    switch (command & 0xFC) {
        case 0x30: return 6;   // Gouraud triangle
        case 0x34: return 9;   // textured Gouraud triangle
        case 0x38: return 8;   // Gouraud quad
        case 0x3C: return 12;  // textured Gouraud quad
        case 0xE0: return 2;   // draw mode and a no-op
        default: return 0;
    }
}

TEST(Title1TerrainLevel, EachSectorDoesWhatItIsThereFor) {
    TerrainLevel t;
    ASSERT_TRUE(t.draw()) << level::describe(t.sectors);
    const std::uint32_t work = kTerrainTables[TerrainTables::kWorkArea];
    const std::uint32_t visibility = kTerrainTables[TerrainTables::kVisibility];
    const std::array<std::uint8_t, 5> seen{0xFF, 0xFF, 0xFF, 0, 0xFF};
    for (std::uint32_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(t.core().read8(visibility + i), seen[i]) << level::describe(t.sectors) << "sector " << i;
    const std::uint32_t animated = t.sectors.headers[4];
    EXPECT_EQ(t.word(animated + 24), 0xFFFFFFFFu) << "every animation kind ran";
    EXPECT_GT(t.word(orvik::terrain_scratchpad::kOversizedCursor), work + 0x2000) << "the near quad's pieces were cut";

    std::uint32_t polygons = 0, textured = 0;
    for (const Packet& p : t.packets()) {
        if (p.words == 0) continue;  // the cut's empty nodes
        ASSERT_EQ(p.words, commandWords(p.command))
            << std::format("packet 0x{:08X} command 0x{:02X}\n", p.address, p.command) << level::describe(t.sectors);
        if (p.command >= 0x30 && p.command < 0x40) ++polygons;
        if ((p.command & 0x04) != 0 && p.command < 0x40) ++textured;
    }
    EXPECT_GT(polygons, t.sectors.polygons) << "the splits draw more than the level holds";
    EXPECT_GT(textured, 0u);
    EXPECT_GT(t.word(orvik1::facts::kPacketCursor), level::kPacketBuffer) << "the cursor is written back";
}

// The far pass puts its packets 64 buckets and more beyond their depth; nothing else reaches 128.
TEST(Title1TerrainLevel, TheSelectorAndTheFarSwitchChooseWhatIsDrawn) {
    struct Case {
        const char* what;
        std::uint32_t selector;
        std::uint32_t farOff;
        bool near, far;  // packets below bucket 128, and from 128 on
    };
    const Case cases[] = {
        {"every sector", level::kSelectorAll, 0, true, true},
        {"selector 0 lists every sector", 0, 0, true, true},
        {"a selector list that starts with 0xFF", 1, 0, false, false},
        {"far sectors switched off", level::kSelectorAll, 1, true, false},
    };
    for (const Case& c : cases) {
        TerrainLevel t;
        const std::uint32_t lists = t.word(kTerrainTables[TerrainTables::kLevel] + 8);
        constexpr std::uint32_t kEmptyList = 0x8007F7F0;
        t.core().poke8(kEmptyList, 0xFF);
        t.poke(lists + 4, kEmptyList);
        t.poke(orvik1::facts::kFarSectorsOff, c.farOff);
        ASSERT_TRUE(t.draw(c.selector)) << c.what;
        bool near = false, far = false;
        for (std::uint32_t bucket = 0; bucket < level::kBuckets; ++bucket)
            if (t.word(level::kOrderingTable + 8 * bucket + 4) != 0) (bucket < 128 ? near : far) = true;
        EXPECT_EQ(near, c.near) << c.what;
        EXPECT_EQ(far, c.far) << c.what;
    }
}

TEST(Title1TerrainLevel, ItsPacketsWalkIntoAFrameRecord) {
    TerrainLevel t;
    ASSERT_TRUE(t.draw());
    std::vector<Packet> polygons;
    for (const Packet& p : t.packets())
        if (p.words != 0 && p.command >= 0x30 && p.command < 0x40) polygons.push_back(p);
    const std::uint32_t head = t.joinBuckets();

    psx::gpu::GpuDevice device;
    device.attachRecordTap(std::make_unique<psx::present::RecordTap>());
    render_test::CycleLatch services;
    psx::gpu::walkOrderingTable(t.core(), device, head, services);
    psx::present::FrameRecord record;
    device.takeRecord(record);
    EXPECT_TRUE(services.nodes.empty()) << services.what;

    std::vector<const psx::gpu::RecordPrimitive*> primitives;
    for (const psx::gpu::RecordEntry& entry : record.entries)
        if (const psx::gpu::RecordPrimitive* primitive = entry.primitive()) primitives.push_back(primitive);
    ASSERT_EQ(primitives.size(), polygons.size());
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        EXPECT_EQ(primitives[i]->nodeAddress & 0x1FFFFF, polygons[i].address & 0x1FFFFF) << i;
        EXPECT_EQ(primitives[i]->vertexCount, (polygons[i].command & 0x08) != 0 ? 4u : 3u) << i;
        EXPECT_EQ(primitives[i]->textured, (polygons[i].command & 0x04) != 0) << i;
        EXPECT_TRUE(primitives[i]->gouraud) << i;
    }
}

// Every part of the machine a scoped draw writes or could leave behind: guest memory with the
// vertex shadow's word records, the CPU and GTE registers, the call stack and the host's edits of
// the ordering tables.
struct MachineSnapshot {
    std::vector<std::uint8_t> ram, scratchpad;
    std::array<std::uint32_t, psx::kRegisterCount> regs{};
    std::array<std::uint32_t, 16> cop0{};
    decltype(psx::Gte::context.regs) gteRegisters{};
    float depthScale = 0, depthOffset = 0;
    psx::GuestCallStack callStack;
    psx::HostPackets::Lists hostPackets;
    // (word index, payload bytes) of every word record the shadow holds for its word's value.
    std::vector<std::pair<std::uint32_t, std::array<std::uint8_t, sizeof(psx::PrecisePayload)>>> shadow;

    explicit MachineSnapshot(psx::Core& core)
        : ram(core.ram.begin(), core.ram.end()),
          scratchpad(core.scratchpad.begin(), core.scratchpad.end()),
          regs(core.regs),
          cop0(core.cop0),
          callStack(core.callStack),
          hostPackets(core.hostPackets.lists()) {
        const psx::Gte& gte = static_cast<psx::Gte&>(*core.gte);
        gteRegisters = gte.context.regs;
        depthScale = gte.depthScale;
        depthOffset = gte.depthOffset;
        for (std::uint32_t index = 0; index < psx::PreciseShadow::kWordCount; ++index) {
            if (!core.preciseShadow.wordValid(index)) continue;
            const std::uint32_t address =
                index < 0x80000 ? 0x80000000 + 4 * index : 0x1F800000 + 4 * (index - 0x80000);
            const std::optional<psx::PrecisePayload> payload = core.preciseShadow.lookup(address, core.read32(address));
            if (!payload) continue;
            auto& [at, bytes] = shadow.emplace_back(index, std::array<std::uint8_t, sizeof(psx::PrecisePayload)>{});
            std::memcpy(bytes.data(), &*payload, bytes.size());
        }
    }
};

void expectSameMachine(const MachineSnapshot& before, const MachineSnapshot& after) {
    EXPECT_TRUE(before.ram == after.ram) << "RAM";
    EXPECT_TRUE(before.scratchpad == after.scratchpad) << "scratchpad";
    EXPECT_EQ(before.regs, after.regs);
    EXPECT_EQ(before.cop0, after.cop0);
    EXPECT_EQ(before.gteRegisters, after.gteRegisters);
    EXPECT_EQ(before.depthScale, after.depthScale);
    EXPECT_EQ(before.depthOffset, after.depthOffset);
    EXPECT_EQ(before.callStack.depth, after.callStack.depth);
    EXPECT_EQ(before.callStack.entries, after.callStack.entries);
    EXPECT_TRUE(before.hostPackets == after.hostPackets) << "the host's ordering-table edits";
    EXPECT_EQ(before.shadow.size(), after.shadow.size()) << "word records of the vertex shadow";
    EXPECT_TRUE(before.shadow == after.shadow) << "word records of the vertex shadow";
}

// With the vertex shadow on, as a scaled picture runs: the draw writes companions inside the
// scope, over a record the level already had, and none of it outlives the close.
TEST(Title1TerrainLevel, ADrawInsideARedrawScopeLeavesTheMachineAsItWas) {
    TerrainLevel t;
    psx::Core& core = t.core();
    core.preciseShadow.setEnabled(true);
    // A record of a word the draw writes over: the first packet's first vertex.
    const std::uint32_t overwritten = level::kPacketBuffer + 8;
    const std::uint32_t overwrittenValue = core.read32(overwritten);
    core.preciseShadow.setWord(overwritten, overwrittenValue, {.x = 1.5f, .provenance = 0x80001234});
    core.hostPackets.insertBefore(core, level::kOrderingTable, level::kOrderingTable + 8, std::array{0x01000000u});
    const MachineSnapshot before(core);
    ASSERT_EQ(before.shadow.size(), 1u);

    std::uint32_t drawnPackets = 0;
    {
        psx::game::GuestRedraw redraw(core);
        ASSERT_TRUE(redraw.callGuest(kDrawer, std::array{level::kSelectorAll}));
        drawnPackets = static_cast<std::uint32_t>(t.packets().size());
        const MachineSnapshot inside(core);
        EXPECT_GT(inside.shadow.size(), 10u) << "the draw wrote its companions";
        EXPECT_NE(core.read32(overwritten), overwrittenValue) << "the draw wrote over the recorded word";
    }
    EXPECT_GT(drawnPackets, 0u) << "the scope drew the level";
    expectSameMachine(before, MachineSnapshot(core));

    // And the same draw outside the scope draws the same packets.
    ASSERT_TRUE(t.draw());
    EXPECT_EQ(t.packets().size(), drawnPackets);
}

std::uint64_t fnv1a(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

// The whole of what a draw leaves, as one number: RAM, the scratchpad, the registers and every
// word record of the vertex shadow with its word and payload (the writer's tag among them).
std::uint64_t digestOf(const MachineSnapshot& m) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    hash = fnv1a(hash, m.ram.data(), m.ram.size());
    hash = fnv1a(hash, m.scratchpad.data(), m.scratchpad.size());
    hash = fnv1a(hash, m.regs.data(), sizeof m.regs);
    for (const auto& [index, payload] : m.shadow) {
        hash = fnv1a(hash, &index, sizeof index);
        hash = fnv1a(hash, payload.data(), payload.size());
    }
    return hash;
}

// Pinned from the drawer that stored every packet and vertex word on its own: the way a frame's
// stores are gathered must not change a byte or a record of what it leaves.
TEST(Title1TerrainLevel, ADrawLeavesThePinnedBytesAndRecords) {
    struct Case {
        const char* name;
        level::LevelOptions options;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {"the level", {}, 0x27F199419D3D3EA3},
        {"the level scaled to 2,000 polygons", {.fieldSectors = 20, .splitEvery = 7}, 0xBABBCB7645FF990E},
    };
    for (const Case& c : cases) {
        title1_test::Title1 t;
        t.boot();
        const level::Level built = level::writeLevel(t.core(), c.options);
        t.core().preciseShadow.setEnabled(true);
        t.core().regs[psx::kRegRa] = kReturn;
        ASSERT_EQ(psx::dispatchGuestWithArguments(t.core(), kDrawer, std::array{level::kSelectorAll}, kBudget).kind,
                  psx::ExitKind::GuestReturn)
            << c.name;
        const MachineSnapshot after(t.core());
        EXPECT_GT(after.shadow.size(), built.polygons) << c.name << ": the draw recorded its vertices";
        EXPECT_EQ(digestOf(after), c.digest) << c.name << std::format(": 0x{:016X}", digestOf(after));
    }
}

}  // namespace
