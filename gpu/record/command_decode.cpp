#include "gpu/record/command_decode.hpp"

#include <algorithm>
#include <cmath>
#include <format>

#include "gpu/gpu_state.hpp"
#include "gpu/record/command_bits.hpp"

namespace psx::gpu {

using namespace vertex_decode;

namespace {

constexpr float kCopySubLimit = 1.0f;

CommandFlags flagsOf(std::uint32_t word) {
    return CommandFlags{.textured = (word & kTextured) != 0, .gouraud = (word & kGouraud) != 0};
}

std::uint32_t polygonVertexCount(std::uint32_t word) { return (word & kQuadOrPolyline) != 0 ? 4 : 3; }

std::uint32_t polygonWords(std::uint32_t word, std::uint32_t vertices) {
    const CommandFlags flags = flagsOf(word);
    return (flags.gouraud ? vertices : 1) + vertices * (flags.textured ? 2 : 1);
}

// The companion of word i; words past the companions collected have none.
const WordCompanion& companionAt(std::span<const WordCompanion> companions, std::size_t i) {
    static constexpr WordCompanion kAbsent{};
    return i < companions.size() ? companions[i] : kAbsent;
}

float copySub(float precise, std::int32_t value) {
    const float sub = precise - static_cast<float>(value);
    return std::fabs(sub) < kCopySubLimit ? sub : 0.0f;
}

SubPixel copySubOf(const WordCompanion& companion, std::int32_t x, std::int32_t y) {
    if (!companion.present) return {};
    return SubPixel{copySub(companion.x, x), copySub(companion.y, y)};
}

// A default primitive made into the one the builders hand on: no draw state yet but the default
// one.
void setBlank(RecordPrimitive& primitive, std::uint8_t shape, std::uint32_t vertexCount, std::uint32_t word) {
    primitive.shape = shape;
    primitive.vertexCount = vertexCount;
    // A rectangle's bit 28 is part of its size; rectangles are always drawn in one colour.
    primitive.gouraud = shape != kShapeRectangle && (word & kGouraud) != 0;
    primitive.semiTransparent = (word & kSemiTransparent) != 0;
    if (shape != kShapeLine) {
        primitive.textured = (word & kTextured) != 0;
        primitive.modulated = primitive.textured && (word & kRawTexture) == 0;
    }
}

void decodePolygon(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                   RecordPrimitive& primitive) {
    const std::uint32_t first = words[0];
    const CommandFlags flags = flagsOf(first);
    const std::uint32_t count = polygonVertexCount(first);
    setBlank(primitive, kShapePolygon, count, first);
    std::size_t position = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const bool colourFromWord = k == 0 || flags.gouraud;
        const std::size_t positionWord = position + (colourFromWord ? 1 : 0);
        RecordVertex vertex = decodePolygonVertex(words, position, flags, primitive.vertices[0], colourFromWord);
        applyCompanion(vertex, words[positionWord], companionAt(companions, positionWord));
        primitive.vertices[k] = vertex;
    }
    if (flags.textured) {
        const std::uint32_t attributes = texpageAndClut(words);
        primitive.clutAttribute = static_cast<std::uint16_t>(attributes);
        primitive.drawState.setTexpage(static_cast<std::uint16_t>(attributes >> 16));
    }
}

void decodeRectangle(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                     RecordPrimitive& primitive) {
    const std::uint32_t first = words[0];
    setBlank(primitive, kShapeRectangle, 1, first);
    RecordVertex& vertex = primitive.vertices[0];
    setColour(vertex, first);
    setPosition(vertex, words[1]);
    applyCompanion(vertex, words[1], companionAt(companions, 1));
    if (primitive.textured) {
        vertex.u = static_cast<std::uint8_t>(words[2]);
        vertex.v = static_cast<std::uint8_t>(words[2] >> 8);
        primitive.clutAttribute = static_cast<std::uint16_t>((words[2] >> 16) & 0x7FFF);
    }
    constexpr std::uint32_t kFixedSide[] = {0, 1, 8, 16};  // by command bits 27-28
    const std::uint32_t side = kFixedSide[(first >> 27) & 3];
    if (side != 0) {
        primitive.width = primitive.height = side;
    } else {
        const std::uint32_t size = words[primitive.textured ? 3 : 2];
        primitive.width = size & 0x3FF;
        primitive.height = (size >> 16) & 0x1FF;
    }
}

std::int32_t sizeOrWhole(std::uint32_t value, std::int32_t whole) {
    return value == 0 ? whole : static_cast<std::int32_t>(value);
}

// Indices of the vertex words of a command that starts at words[0]; calls visit on each.
template <typename Visit>
void forEachVertexWord(std::uint32_t first, Visit&& visit) {
    const CommandFlags flags = flagsOf(first);
    if (isPolygon(first)) {
        const std::size_t stride = 1 + (flags.textured ? 1 : 0) + (flags.gouraud ? 1 : 0);
        for (std::uint32_t k = 0; k < polygonVertexCount(first); ++k) visit(1 + k * stride);
    } else if (isLine(first)) {
        visit(1);
        visit(flags.gouraud ? 3 : 2);
    } else if (isRectangle(first)) {
        visit(1);
    }
}

}  // namespace

std::uint32_t commandWordCount(std::uint32_t firstWord) {
    const std::uint32_t opcode = opcodeOf(firstWord);
    const CommandFlags flags = flagsOf(firstWord);
    if (isPolygon(firstWord)) return polygonWords(firstWord, 3);
    if (isLine(firstWord)) return flags.gouraud ? 4 : 3;
    if (isRectangle(firstWord)) {
        const bool variableSize = (firstWord & (kQuadOrPolyline | kGouraud)) == 0;
        return 2 + (flags.textured ? 1 : 0) + (variableSize ? 1 : 0);
    }
    if (opcode >= 0x80 && opcode <= 0x9F) return 4;
    if (opcode >= 0xA0 && opcode <= 0xDF) return 3;
    if (opcode == 0x02) return 3;
    return 1;
}

std::uint32_t fullCommandWordCount(std::uint32_t firstWord) {
    if (isPolygon(firstWord)) return polygonWords(firstWord, polygonVertexCount(firstWord));
    return commandWordCount(firstWord);
}

void applyStateCommand(DrawState& state, DrawFlags& flags, std::span<const std::uint32_t> words) {
    if (words.empty()) return;
    const std::uint32_t w = words[0];
    switch (opcodeOf(w)) {
        case 0xE1:
            state.setTexpage(static_cast<std::uint16_t>(w));
            state.texDepth = std::min(state.texDepth, 2);
            if (flags.texDisableAllowChange) flags.texDisable = (w & 0x800) != 0;
            flags.flipX = (w & 0x1000) != 0;
            flags.flipY = (w & 0x2000) != 0;
            flags.drawToDisplay = (w & 0x400) != 0;
            state.skipField = flags.drawToDisplay ? -1 : flags.shownField;
            return;
        case 0xE2:
            state.windowMaskX = w & 0x1F;
            state.windowMaskY = (w >> 5) & 0x1F;
            state.windowOffsetX = (w >> 10) & 0x1F;
            state.windowOffsetY = (w >> 15) & 0x1F;
            return;
        case 0xE3:
            state.areaX0 = static_cast<std::int32_t>(w & 0x3FF);
            state.areaY0 = static_cast<std::int32_t>((w >> 10) & 0x3FF);
            return;
        case 0xE4:
            state.areaX1 = static_cast<std::int32_t>(w & 0x3FF);
            state.areaY1 = static_cast<std::int32_t>((w >> 10) & 0x3FF);
            return;
        case 0xE5:
            state.offsetX = signExtend11(w);
            state.offsetY = signExtend11(w >> 11);
            return;
        case 0xE6:
            state.maskSet = (w & 1) != 0;
            state.maskCheck = (w & 2) != 0;
            return;
        default: break;
    }
    if (isPolygon(w) && (w & kTextured) != 0 && words.size() >= commandWordCount(w)) {
        const auto texpage = static_cast<std::uint16_t>(texpageAndClut(words) >> 16);
        state.setTexpage(texpage);
        state.texDepth = std::min(state.texDepth, 2);
        if (flags.texDisableAllowChange) flags.texDisable = (texpage & 0x800) != 0;
    }
}

std::array<RecordVertex, 2> decodeLineVertices(std::span<const std::uint32_t> words,
                                               std::span<const WordCompanion> companions) {
    const bool gouraud = (words[0] & kGouraud) != 0;
    std::array<RecordVertex, 2> vertices{};
    setColour(vertices[0], words[0]);
    setPosition(vertices[0], words[1]);
    applyCompanion(vertices[0], words[1], companionAt(companions, 1));
    const std::size_t endWord = gouraud ? 3 : 2;
    setColour(vertices[1], gouraud ? words[2] : words[0]);
    setPosition(vertices[1], words[endWord]);
    applyCompanion(vertices[1], words[endWord], companionAt(companions, endWord));
    return vertices;
}

RecordVertex decodePolylineVertex(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                                  std::optional<std::size_t> colourWord, std::size_t positionWord,
                                  const RecordVertex& previous) {
    RecordVertex vertex;
    if (colourWord) {
        setColour(vertex, words[*colourWord]);
    } else {
        // A flat poly-line's vertex has no word of its own but the position, so it carries the
        // previous vertex's depth on where the position has no companion.
        copyColour(vertex, previous);
        vertex.depth = previous.depth;
        vertex.extra = previous.extra;
    }
    setPosition(vertex, words[positionWord]);
    const WordCompanion& companion = companionAt(companions, positionWord);
    if (companion.present) takeCompanion(vertex, words[positionWord], companion);
    return vertex;
}

RecordPrimitive makeLineEntry(std::uint32_t commandWord, const RecordVertex& v0, const RecordVertex& v1) {
    RecordPrimitive primitive;
    setBlank(primitive, kShapeLine, 2, commandWord);
    primitive.vertices[0] = v0;
    primitive.vertices[1] = v1;
    return primitive;
}

RecordFill makeFillEntry(std::span<const std::uint32_t> words, const DrawState& state) {
    const std::uint32_t colour = words[0];
    return RecordFill{
        .x = static_cast<std::int32_t>(words[1] & 0x3F0),
        .y = static_cast<std::int32_t>((words[1] >> 16) & 0x1FF),
        .width = static_cast<std::int32_t>(((words[2] & 0x3FF) + 15) & ~15u),
        .height = static_cast<std::int32_t>((words[2] >> 16) & 0x1FF),
        .color = static_cast<std::uint16_t>(((colour >> 3) & 0x1F) | ((colour >> 11) & 0x1F) << 5 |
                                            ((colour >> 19) & 0x1F) << 10),
        .skipField = state.skipField,
    };
}

RecordCopy makeCopyEntry(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                         const DrawState& state) {
    RecordCopy copy;
    copy.srcX = static_cast<std::int32_t>(words[1] & 0x3FF);
    copy.srcY = static_cast<std::int32_t>((words[1] >> 16) & 0x1FF);
    copy.dstX = static_cast<std::int32_t>(words[2] & 0x3FF);
    copy.dstY = static_cast<std::int32_t>((words[2] >> 16) & 0x1FF);
    copy.width = sizeOrWhole(words[3] & 0x3FF, 1024);
    copy.height = sizeOrWhole((words[3] >> 16) & 0x1FF, 512);
    copy.maskSet = state.maskSet;
    copy.maskCheck = state.maskCheck;
    copy.srcSub = copySubOf(companionAt(companions, 1), copy.srcX, copy.srcY);
    copy.dstSub = copySubOf(companionAt(companions, 2), copy.dstX, copy.dstY);
    copy.sizeSub = copySubOf(companionAt(companions, 3), copy.width, copy.height);
    return copy;
}

bool decodePrimitiveInto(std::span<const std::uint32_t> words, std::span<const WordCompanion> companions,
                         RecordPrimitive& primitive) {
    if (words.empty() || words.size() < fullCommandWordCount(words[0])) return false;
    const std::uint32_t first = words[0];
    if (isPolygon(first)) {
        decodePolygon(words, companions, primitive);
        return true;
    }
    if (isLine(first)) {
        if (isPolyline(first)) return false;
        const std::array<RecordVertex, 2> vertices = decodeLineVertices(words, companions);
        primitive = makeLineEntry(first, vertices[0], vertices[1]);
        return true;
    }
    if (!isRectangle(first)) return false;
    decodeRectangle(words, companions, primitive);
    return true;
}

std::optional<RecordPrimitive> decodePrimitive(std::span<const std::uint32_t> words,
                                               std::span<const WordCompanion> companions) {
    std::optional<RecordPrimitive> primitive(std::in_place);
    if (!decodePrimitiveInto(words, companions, *primitive)) primitive.reset();
    return primitive;
}

std::uint32_t texpageAndClut(std::span<const std::uint32_t> words) {
    const std::size_t texpageWord = (words[0] & kGouraud) != 0 ? 5 : 4;
    return (words[texpageWord] >> 16) << 16 | ((words[2] >> 16) & 0x7FFF);
}

std::string describeDrawState(const DrawState& state, const DrawFlags& flags) {
    return std::format(
        "area ({},{})-({},{}) offset ({},{}) page ({},{}) mode {} blend {} window {}/{} {}/{} mask set {} check {} "
        "skip {} texDisable {}/{} flip {}{} dfe {} displaySkip {}",
        state.areaX0, state.areaY0, state.areaX1, state.areaY1, state.offsetX, state.offsetY, state.pageX, state.pageY,
        state.texDepth, state.blend, state.windowMaskX, state.windowMaskY, state.windowOffsetX, state.windowOffsetY,
        state.maskSet, state.maskCheck, state.skipField, flags.texDisable, flags.texDisableAllowChange,
        flags.flipX ? "x" : "-", flags.flipY ? "y" : "-", flags.drawToDisplay, flags.shownField);
}

bool shiftPacketX(std::span<std::uint32_t> packet, std::int16_t delta) {
    // Every command is checked before any word moves, so a refused packet stays as it was.
    for (std::size_t i = 0; i < packet.size(); i += fullCommandWordCount(packet[i])) {
        if (isPolyline(packet[i]) || packet.size() - i < fullCommandWordCount(packet[i])) return false;
    }
    for (std::size_t i = 0; i < packet.size(); i += fullCommandWordCount(packet[i])) {
        forEachVertexWord(packet[i], [&](std::size_t offset) {
            std::uint32_t& word = packet[i + offset];
            const auto x = static_cast<std::uint16_t>(word + static_cast<std::uint32_t>(static_cast<std::int32_t>(delta)));
            word = (word & 0xFFFF0000) | x;
        });
    }
    return true;
}

}  // namespace psx::gpu
