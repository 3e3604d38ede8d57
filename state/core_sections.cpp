/*
 * Saves and restores the processor side of the machine: registers, main RAM, scratchpad, active
 * code images and the GTE. Register sections are copied by value, while the two memory sections
 * are only views, of the core when captured and of the payload when read, so the memory behind
 * them must outlive their use. Reading decodes into a fresh section and returns nullopt with an
 * error text when a check fails, leaving the core alone until applyTo. RAM's applyTo also drops
 * translated code for both memories, so the scratchpad section relies on the RAM section being
 * applied in the same load.
 */
#include "state/core_sections.hpp"

#include <algorithm>
#include <cstring>

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"
#include "machine/invalidation.hpp"
#include "support/log.hpp"

namespace psx::state {
namespace {

using vantor::log::safe_format;

// Byte lengths stored ahead of the register blocks: 128, 64 and 256. A payload whose length word
// differs fails to decode.
constexpr std::uint32_t kGprBytes = 32 * 4;
constexpr std::uint32_t kCop0Bytes = 16 * 4;
constexpr std::uint32_t kGteBytes = 64 * 4;

// A length word that must hold `expected` with that many bytes behind it; anything else drops
// the reader's ok flag, so the section's decode message reports it.
void expectLength(SectionReader& in, std::uint32_t expected) {
    const std::uint32_t length = in.readU32();
    if (in.ok && (length != expected || in.remaining() < expected)) in.ok = false;
}

template <std::size_t N>
void readWords(SectionReader& in, std::array<std::uint32_t, N>& words) {
    for (std::uint32_t& word : words) word = in.readU32();
}

// Writes the words alone; a caller that wants a length ahead of them writes it first, as
// expectLength looks for it on the way back.
template <std::size_t N>
void putWords(std::vector<std::uint8_t>& out, const std::array<std::uint32_t, N>& words) {
    for (std::uint32_t word : words) putU32(out, word);
}

// Returns a view at the reader's position, without copying and without moving that position. The
// payload has to stay alive until the section has been applied.
std::optional<std::span<const std::uint8_t>> readRaw(SectionReader& in, std::string_view name, std::size_t needed,
                                                     std::string& error) {
    if (in.remaining() < needed) {
        error = safe_format("the {} section is {} bytes; {} were needed", name, in.size, needed);
        return std::nullopt;
    }
    return std::span<const std::uint8_t>(in.data + in.position, needed);
}

// Sign-extends the low 11 bits: the left shift by 21 puts bit 10 in the sign position and the
// arithmetic right shift copies it down. 0x3FF gives 1023, 0x400 gives -1024 and 0x7FF gives -1;
// bits 11 and up are ignored.
float signed11(std::uint32_t bits) {
    return static_cast<float>(static_cast<std::int32_t>((bits & 0x7FF) << 21) >> 21);
}

}  // namespace

// ---- cpu ----

CpuSection CpuSection::capture(const Core& core) {
    CpuSection section;
    std::copy_n(core.regs.begin(), 32, section.gpr.begin());
    section.hi = core.regs[kRegHi];
    section.lo = core.regs[kRegLo];
    section.pc = core.regs[kRegPc];
    section.cop0 = core.cop0;
    section.pendingWork = core.pendingWork;
    return section;
}

// Comes to 217 bytes: the layout byte, 4 + 128 for the general registers, 12 for hi, lo and pc, 4
// + 64 for cop0 and 4 for pendingWork.
void CpuSection::write(std::vector<std::uint8_t>& out) const {
    out.push_back(kLayout);
    putU32(out, kGprBytes);
    putWords(out, gpr);
    for (std::uint32_t word : {hi, lo, pc}) putU32(out, word);
    putU32(out, kCop0Bytes);
    putWords(out, cop0);
    putU32(out, pendingWork);
}

std::optional<CpuSection> CpuSection::read(SectionReader& in, std::string& error) {
    if (!in.expectLayout("cpu", kLayout, error)) return std::nullopt;
    CpuSection section;
    expectLength(in, kGprBytes);
    readWords(in, section.gpr);
    section.hi = in.readU32();
    section.lo = in.readU32();
    section.pc = in.readU32();
    expectLength(in, kCop0Bytes);
    readWords(in, section.cop0);
    section.pendingWork = in.readU32();
    if (!in.finish("cpu", error)) return std::nullopt;
    // Register 0 of a MIPS processor reads as zero, so whatever the payload holds for it is
    // dropped.
    section.gpr[0] = 0;
    return section;
}

void CpuSection::applyTo(Core& core) const {
    std::copy(gpr.begin(), gpr.end(), core.regs.begin());
    core.regs[kRegHi] = hi;
    core.regs[kRegLo] = lo;
    core.regs[kRegPc] = pc;
    core.cop0 = cop0;
    core.pendingWork = pendingWork;
    // Not part of the section; it is cleared so that the value from before the load does not
    // survive next to the new pc.
    core.dispatchPc = 0;
}

// ---- ram and scratchpad ----

RamSection RamSection::capture(const Core& core) { return {core.ram}; }

// From pointers, so that the bytes go in one copy rather than one at a time.
void RamSection::write(std::vector<std::uint8_t>& out) const {
    out.insert(out.end(), bytes.data(), bytes.data() + bytes.size());
}

std::optional<RamSection> RamSection::read(SectionReader& in, std::string& error) {
    const auto bytes = readRaw(in, "ram", kRamSize, error);
    if (!bytes) return std::nullopt;
    return RamSection{*bytes};
}

void RamSection::applyTo(Core& core) const {
    // memcpy rather than std::copy, which the address sanitizer's builds move a byte at a time.
    std::memcpy(core.ram.data(), bytes.data(), bytes.size());
    invalidateGuestRange(core, packRange(0, kRamSize), InvalidationSource::Savestate);
    // ScratchpadSection::applyTo only copies bytes, so translated code over the scratchpad has to
    // be dropped here.
    invalidateGuestRange(core, packRange(kScratchpadBase, kScratchpadBase + kScratchpadSize),
                         InvalidationSource::Savestate);
}

// The section looks at the core's own memory and is no snapshot: if the machine runs between
// capture and write, the later bytes are written.
ScratchpadSection ScratchpadSection::capture(const Core& core) { return {core.scratchpad}; }

void ScratchpadSection::write(std::vector<std::uint8_t>& out) const {
    out.insert(out.end(), bytes.data(), bytes.data() + bytes.size());
}

std::optional<ScratchpadSection> ScratchpadSection::read(SectionReader& in, std::string& error) {
    const auto bytes = readRaw(in, "scratchpad", kScratchpadSize, error);
    if (!bytes) return std::nullopt;
    return ScratchpadSection{*bytes};
}

void ScratchpadSection::applyTo(Core& core) const { std::copy(bytes.begin(), bytes.end(), core.scratchpad.begin()); }

// ---- images ----

ImagesSection ImagesSection::capture(Core& core) { return {core.codeImages().exportActive()}; }

void ImagesSection::write(std::vector<std::uint8_t>& out) const {
    out.push_back(kLayout);
    putU32(out, static_cast<std::uint32_t>(residencies.size()));
    for (const ImageRecord& record : residencies) {
        putBlob(out, {reinterpret_cast<const std::uint8_t*>(record.label.data()), record.label.size()});
        putU64(out, record.digestPrefix);
        putU32(out, static_cast<std::uint32_t>(record.ranges.size()));
        for (std::uint64_t range : record.ranges) {
            putU32(out, rangeLow(range));
            putU32(out, rangeHigh(range));
        }
    }
}

std::optional<ImagesSection> ImagesSection::read(SectionReader& in, std::string& error) {
    if (!in.expectLayout("images", kLayout, error)) return std::nullopt;
    const std::uint32_t count = in.readU32();
    // Tested before the loop, so a damaged count cannot make the vector grow without limit. The
    // range count inside each record gets the same test.
    if (count > kMaxEntries) {
        error = safe_format("images: {} residencies is past any machine's", count);
        return std::nullopt;
    }
    ImagesSection section;
    std::vector<std::uint8_t> label;
    // Stops at the first failed read; the record being filled at that point is discarded with the
    // section when finish reports the failure.
    for (std::uint32_t i = 0; i < count && in.ok; ++i) {
        ImageRecord record;
        in.readBlob(label);
        record.label.assign(label.begin(), label.end());
        record.digestPrefix = in.readU64();
        const std::uint32_t ranges = in.readU32();
        if (ranges > kMaxEntries) {
            error = safe_format("images: a residency of {} ranges is malformed", ranges);
            return std::nullopt;
        }
        for (std::uint32_t r = 0; r < ranges && in.ok; ++r) {
            // Read in a statement of its own because C++ does not fix the order in which arguments
            // are evaluated; two reads inside the packRange call could swap low and high.
            const std::uint32_t low = in.readU32();
            record.ranges.push_back(packRange(low, in.readU32()));
        }
        section.residencies.push_back(std::move(record));
    }
    if (!in.finish("images", error)) return std::nullopt;
    return section;
}

void ImagesSection::applyTo(Core& core) const { core.codeImages().importActive(residencies); }

// ---- gte ----

GteSection GteSection::capture(const Gte* gte) {
    GteSection section;
    if (gte == nullptr) return section;
    std::copy(gte->context.regs[0].begin(), gte->context.regs[0].end(), section.registers.begin());
    // Bank 1, the control registers, goes to indexes 32 to 63; applyTo splits the array at the
    // same point.
    std::copy(gte->context.regs[1].begin(), gte->context.regs[1].end(), section.registers.begin() + 32);
    section.flags = gte->context.FLAGS;
    return section;
}

// Has no layout byte: the length word, 256, comes first and is what read checks.
void GteSection::write(std::vector<std::uint8_t>& out) const {
    putU32(out, kGteBytes);
    putWords(out, registers);
    putU32(out, flags);
}

std::optional<GteSection> GteSection::read(SectionReader& in, std::string& error) {
    GteSection section;
    expectLength(in, kGteBytes);
    readWords(in, section.registers);
    section.flags = in.readU32();
    if (!in.finish("gte", error)) return std::nullopt;
    return section;
}

void GteSection::applyTo(Gte* gte) const {
    if (gte == nullptr) return;
    // A screen-XY entry the file leaves as it is keeps its precise companion; a changed one
    // gets the whole-pixel companion a register write gives.
    for (std::uint32_t slot = 0; slot < 3; ++slot) {
        // Must run before the copies below, while the context still holds the old words to compare
        // with. X is in the low half and Y in the high half: a changed word 0x00100020 gives X 32
        // and Y 16.
        const std::uint32_t word = registers[12 + slot];
        if (word != gte->context.regs[0][12 + slot]) gte->resetScreenCompanion(slot, signed11(word), signed11(word >> 16));
    }
    std::copy_n(registers.begin(), 32, gte->context.regs[0].begin());
    std::copy_n(registers.begin() + 32, 32, gte->context.regs[1].begin());
    gte->context.FLAGS = flags;
    gte->clearControl7Companion();
    gte->makeCurrent();
}

}  // namespace psx::state
