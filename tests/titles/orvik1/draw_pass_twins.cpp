#include "tests/titles/orvik1/draw_pass_twins.hpp"

#include <deque>
#include <format>
#include <random>
#include <string>
#include <vector>

#include "machine/core.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "tests/support_title/draw_pass_sources.hpp"

namespace draw_pass_twins {

namespace {

using orvik1_twins::GuestTwin;
using orvik1_twins::TwinCall;
using orvik1_twins::TwinPiece;

std::uint32_t between(std::mt19937& random, std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
}

// Lays out chains of packets, each packet's link naming the next and the tail's the end link.
class Chains {
public:
    explicit Chains(TwinCall& call) : call_(call) {}
    void pair(std::uint32_t address, std::uint32_t packets) {
        if (packets == 0) {
            call_.words.emplace_back(address, 0);
            call_.words.emplace_back(address + 4, 0);
            return;
        }
        const std::uint32_t head = next_;
        for (std::uint32_t i = 0; i < packets; ++i, next_ += 16) {
            const std::uint32_t link = i + 1 == packets ? 0xFFFFFF : (next_ + 16) & 0xFFFFFF;
            call_.words.emplace_back(next_, 0x03000000 | link);
            call_.words.emplace_back(next_ + 4, 0x20000000 | i);
        }
        call_.words.emplace_back(address, next_ - 16);
        call_.words.emplace_back(address + 4, head);
    }
    // A pair whose head A and B name each other, with a tail the chain never reaches.
    void circle(std::uint32_t address) {
        const std::uint32_t a = next_, b = a + 16, tail = a + 32;
        next_ += 48;
        call_.words.emplace_back(a, 0x03000000 | (b & 0xFFFFFF));
        call_.words.emplace_back(b, 0x03000000 | (a & 0xFFFFFF));
        call_.words.emplace_back(tail, 0x03FFFFFF);
        call_.words.emplace_back(address, tail);
        call_.words.emplace_back(address + 4, a);
    }

private:
    TwinCall& call_;
    std::uint32_t next_ = kPackets;
};

TwinCall orderingTableCall(std::uint32_t index, std::mt19937& random) {
    const auto packets = [&random] { return random() % 2 == 0 ? 0 : between(random, 1, 4); };
    std::uint32_t buckets = between(random, 1, 48);
    std::string what = std::format("{} random buckets", buckets);
    if (index == 0) buckets = 0, what = "no buckets, a filled front block";
    if (index == 1) what = "empty buckets, a filled front block";
    if (index == 2) what = "filled buckets, an empty front block";
    TwinCall call{.what = what, .registers = {{psx::kRegA0, buckets}}, .words = {}, .gteControl = {}};
    call.words.emplace_back(0x80075820, kPairs);
    call.words.emplace_back(0x8007581C, kFrontPair);
    Chains chains(call);
    for (std::uint32_t i = 0; i < buckets; ++i) chains.pair(kPairs + 8 * i, index == 1 ? 0 : packets());
    chains.pair(kFrontPair, index == 2 ? 0 : index < 2 ? 3 : packets());
    return call;
}

TwinCall depthBinsCall(std::uint32_t index, std::mt19937& random) {
    const auto packets = [&random] { return random() % 2 == 0 ? 0 : between(random, 1, 4); };
    std::uint32_t pairs = between(random, 1, 40);
    std::string what = std::format("{} random pairs", pairs);
    switch (index) {
        case 0: pairs = 0, what = "no main pairs"; break;
        case 1: what = "only empty pairs"; break;
        case 2: what = "only the extra pair"; break;
        case 3: what = "a pair whose chain runs in a circle"; break;
        case 4: what = "an end word below the base"; break;
        default: break;
    }
    TwinCall call{.what = what, .registers = {}, .words = {}, .gteControl = {}};
    call.words.emplace_back(kDepthBinsBaseCell, kPairs);
    call.words.emplace_back(kDepthBinsEndCell, index == 4 ? kPairs - 0x100 : kPairs + 8 * pairs - 8);
    call.words.emplace_back(kDepthBinsExtraCell, kFrontPair);
    Chains chains(call);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        if (index == 3 && i == 2)
            chains.circle(kPairs + 8 * i);
        else
            chains.pair(kPairs + 8 * i, index <= 2 ? 0 : packets());
    }
    chains.pair(kFrontPair, index == 1 ? 0 : index == 2 ? 3 : packets());
    return call;
}

TwinCall builderCall(std::uint32_t index, std::mt19937& random) {
    const std::uint32_t script = index < 4 ? index : between(random, 0, 3);
    TwinCall call{.what = std::format("builder script {}", script), .registers = {}, .words = {}, .gteControl = {}};
    call.words.emplace_back(kBuilderScript, script);
    call.words.emplace_back(0x80075710, kRecords + 88 * between(random, 0, 7));
    return call;
}

const std::vector<std::uint32_t>& words(const std::string& source, std::uint32_t base) {
    static std::deque<std::vector<std::uint32_t>> kept;
    return kept.emplace_back(psx::testing::assembleMips(source, base));
}

}  // namespace

const GuestTwin& orderingTableTwin() {
    using namespace draw_pass_sources;
    static const std::vector<std::uint32_t>& code = words(orderingTableSource(), kOrderingTable);
    static const TwinPiece pieces[] = {{"ordering_table", kOrderingTable, code}};
    static const GuestTwin twin{"orvik1-ordering-table", kOrderingTable, psx::hle::NativeReturn::Void, pieces,
                                orderingTableCall};
    return twin;
}

const GuestTwin& depthBinsLinkTwin() {
    using namespace draw_pass_sources;
    static const std::vector<std::uint32_t>& code = words(depthBinsLinkSource(), kDepthBinsLink);
    static const TwinPiece pieces[] = {{"depth_bins_link", kDepthBinsLink, code}};
    static const GuestTwin twin{"orvik2-depth-bins", kDepthBinsLink, psx::hle::NativeReturn::Value, pieces,
                                depthBinsCall};
    return twin;
}

const GuestTwin& textBuilderTwin() {
    using namespace draw_pass_sources;
    static const std::vector<std::uint32_t>& text = words(builderSource(kTextByte, true), kTextBuilder);
    static const std::vector<std::uint32_t>& digit = words(builderSource(kDigitByte, false), kDigitBuilder);
    static const std::vector<std::uint32_t>& cursor = words(builderSource(kCursorByte, false), kCursorBuilder);
    static const std::vector<std::uint32_t>& fill = words(fillSource(), kFill);
    static const TwinPiece pieces[] = {{"text_builder", kTextBuilder, text},
                                       {"digit_builder", kDigitBuilder, digit},
                                       {"cursor_builder", kCursorBuilder, cursor},
                                       {"fill", kFill, fill}};
    static const GuestTwin twin{"orvik1-text-builder", kTextBuilder, psx::hle::NativeReturn::Void, pieces,
                                builderCall};
    return twin;
}

}  // namespace draw_pass_twins
