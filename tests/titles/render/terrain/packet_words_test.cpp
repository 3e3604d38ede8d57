// A packet gathered in host memory and stored in one go leaves the bytes and companions that the
// same stores, made one by one in the order given, leave: words set twice, a byte set into a
// vertex word, words closed up past the packet's length.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/render/terrain/word_runs.hpp"

namespace {

using render_test::RenderMachine;

constexpr std::uint32_t kPacket = 0x80120000;
constexpr std::uint32_t kWords = 13;

// One step of building a packet, applied to the gathered packet or as a store of its own.
struct Step {
    enum class Kind : std::uint8_t { Word, Vertex, Byte } kind;
    std::uint32_t offset;
    std::uint32_t value;
};

void expectSameAsSteps(std::span<const Step> steps) {
    RenderMachine gathered, stored;
    for (RenderMachine* m : {&gathered, &stored}) {
        m->core.dispatchPc = 0x80045000;
        for (std::uint32_t i = 0; i < kWords + 1; ++i)
            m->writer.writeShadowed(kPacket + 4 * i, 0xAAAA0000 + i, {.x = 1});
        m->core.dispatchPc = 0x80046000;
    }
    orvik::PacketWords out;
    for (const Step& s : steps) {
        const orvik::VertexCompanion companion{.x = static_cast<float>(s.offset), .layer = 64};
        switch (s.kind) {
            case Step::Kind::Word:
                out.set(s.offset, s.value);
                stored.writer.write32(kPacket + s.offset, s.value);
                break;
            case Step::Kind::Vertex:
                out.setVertex(s.offset, s.value, companion);
                stored.writer.writeShadowed(kPacket + s.offset, s.value, companion);
                break;
            case Step::Kind::Byte:
                out.setByte(s.offset, static_cast<std::uint8_t>(s.value));
                stored.writer.write8(kPacket + s.offset, static_cast<std::uint8_t>(s.value));
                break;
        }
    }
    out.store(gathered.writer, kPacket);
    EXPECT_EQ(std::memcmp(gathered.core.ram.data(), stored.core.ram.data(), gathered.core.ram.size()), 0);
    for (std::uint32_t i = 0; i < kWords + 1; ++i) {
        const std::uint32_t at = kPacket + 4 * i;
        const auto a = gathered.core.preciseShadow.lookup(at, gathered.peek(at));
        const auto b = stored.core.preciseShadow.lookup(at, stored.peek(at));
        ASSERT_EQ(a.has_value(), b.has_value()) << "word " << i;
        if (a) EXPECT_EQ(std::memcmp(&*a, &*b, sizeof *a), 0) << "word " << i;
    }
}

TEST(TerrainPacketWords, AGatheredPacketLeavesWhatItsStoresWould) {
    using K = Step::Kind;
    // A textured quad with its semi-transparency byte; the tag comes last.
    const Step quad[] = {{K::Vertex, 8, 0x00100010},  {K::Vertex, 20, 0x00100020}, {K::Vertex, 32, 0x00200010},
                         {K::Vertex, 44, 0x00200020}, {K::Word, 4, 0x3C808080},    {K::Word, 16, 0x00808080},
                         {K::Word, 28, 0x00808080},   {K::Word, 40, 0x00808080},   {K::Byte, 7, 0x3E},
                         {K::Word, 12, 0x11112222},   {K::Word, 24, 0x33334444},   {K::Word, 36, 0x55556666},
                         {K::Word, 48, 0x77778888},   {K::Word, 0, 0x0C000000}};
    // An untextured triangle: its colours and vertices close up over the texture slots, so two
    // vertex words become plain ones and the last, past the packet's end, keeps its companion.
    const Step closedUp[] = {{K::Vertex, 8, 0x00100010},  {K::Vertex, 20, 0x00100020}, {K::Vertex, 32, 0x00200010},
                             {K::Word, 4, 0x34808080},    {K::Word, 16, 0x00404040},   {K::Word, 28, 0x00202020},
                             {K::Word, 12, 0x00404040},   {K::Word, 16, 0x00100020},   {K::Word, 20, 0x00202020},
                             {K::Word, 24, 0x00200010},   {K::Byte, 7, 0x30},          {K::Word, 0, 0x06000000}};
    // A byte into a vertex word drops its companion; a vertex set again over a plain word takes one.
    const Step overwritten[] = {{K::Word, 0, 1}, {K::Vertex, 4, 0x00300030}, {K::Byte, 5, 0x44},
                                {K::Word, 8, 2}, {K::Vertex, 8, 0x00400040}};
    for (const auto& steps : {std::span<const Step>(quad), std::span<const Step>(closedUp),
                              std::span<const Step>(overwritten)}) {
        SCOPED_TRACE(steps.size());
        expectSameAsSteps(steps);
    }
}

}  // namespace
