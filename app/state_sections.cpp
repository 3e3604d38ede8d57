#include "app/state_sections.hpp"

#include <array>
#include <cstdlib>
#include <optional>

#include "app/card_state.hpp"
#include "app/game.hpp"
#include "app/gpu_state_section.hpp"
#include "devices/gte/gte.hpp"
#include "state/card_section.hpp"
#include "state/cd_sections.hpp"
#include "state/core_sections.hpp"
#include "state/device_sections.hpp"
#include "state/field_list_sections.hpp"

namespace psx::state {
namespace {

// A row over a section value: save writes it, stage reads it with every check of the section
// (Read: game, reader, message -> optional value), and the staged copy's commit puts it into the
// machine.
template <class Value, SaveFunction Save, auto Read, auto Commit>
constexpr SectionEntry rowOf(std::string_view name) {
    return {name, Save, [](Game& game, SectionReader& in, std::string& error) -> std::unique_ptr<StagedSection> {
                std::optional<Value> value = Read(game, in, error);
                if (!value) return nullptr;
                return std::make_unique<StagedValue<Value>>(std::move(*value), Commit);
            }};
}

// A value that is captured whole and read without the machine.
template <class Value, auto Capture, auto Commit>
constexpr SectionEntry row(std::string_view name) {
    return rowOf<Value,
                 [](Game& game, std::vector<std::uint8_t>& out, std::string&) {
                     Capture(game).write(out);
                     return true;
                 },
                 [](Game&, SectionReader& in, std::string& error) { return Value::read(in, error); }, Commit>(name);
}

Gte* gteOf(Game& game) { return dynamic_cast<Gte*>(game.core.gte.get()); }

constexpr SectionEntry kCpu = row<CpuSection, [](Game& g) { return CpuSection::capture(g.core); },
                                  [](Game& g, const CpuSection& s) { s.applyTo(g.core); }>("cpu");
constexpr SectionEntry kRam = row<RamSection, [](Game& g) { return RamSection::capture(g.core); },
                                  [](Game& g, const RamSection& s) { s.applyTo(g.core); }>("ram");
constexpr SectionEntry kImages = row<ImagesSection, [](Game& g) { return ImagesSection::capture(g.core); },
                                     [](Game& g, const ImagesSection& s) { s.applyTo(g.core); }>("images");
constexpr SectionEntry kScratchpad =
    row<ScratchpadSection, [](Game& g) { return ScratchpadSection::capture(g.core); },
        [](Game& g, const ScratchpadSection& s) { s.applyTo(g.core); }>("scratchpad");
constexpr SectionEntry kGte = row<GteSection, [](Game& g) { return GteSection::capture(gteOf(g)); },
                                  [](Game& g, const GteSection& s) { s.applyTo(gteOf(g)); }>("gte");
// A saved host turn is due at most one field period after the saved clock: a later deadline
// would hold back every field, and with them the guest's waits for one.
std::optional<TimingSection> readTiming(Game& game, SectionReader& in, std::string& error) {
    std::optional<TimingSection> section = TimingSection::read(in, error);
    const std::uint64_t period = game.hostTurns.period;
    if (section && period != 0 && section->hostTurnDeadline > section->clockCycles &&
        section->hostTurnDeadline - section->clockCycles > period) {
        error = vantor::log::safe_format(
            "the timing section carries a host-turn deadline {} cycles past its clock, more than one field period "
            "({})",
            section->hostTurnDeadline - section->clockCycles, period);
        return std::nullopt;
    }
    return section;
}

constexpr SectionEntry kTiming =
    rowOf<TimingSection,
          [](Game& g, std::vector<std::uint8_t>& out, std::string&) {
              TimingSection::capture(g.timing, g.hostTurns.deadline).write(out);
              return true;
          },
          readTiming,
          [](Game& g, const TimingSection& s) {
              s.applyTo(g.timing);
              g.hostTurns.deadline = s.hostTurnDeadline;
          }>("timing");
constexpr SectionEntry kDma = row<DmaSection, [](Game& g) { return DmaSection::capture(g.core.dma); },
                                  [](Game& g, const DmaSection& s) { s.applyTo(g.core.dma); }>("dma");
constexpr SectionEntry kHle =
    row<HleSection, [](Game& g) { return HleSection::capture(g.biosHle, g.interrupts); },
        [](Game& g, const HleSection& s) { s.applyTo(g.biosHle, g.interrupts); }>("hle");
constexpr SectionEntry kSio = row<SioSection, [](Game& g) { return SioSection::capture(g.padPort, g.padPort1Word); },
                                  [](Game& g, const SioSection& s) {
                                      s.applyTo(g.padPort);
                                      g.padPort1Word = s.buttons;
                                      if (g.pad) g.pad->restoreButtons(s.buttons);
                                  }>("sio");

constexpr SectionEntry kCdc =
    rowOf<CdcSection,
          [](Game& g, std::vector<std::uint8_t>& out, std::string&) {
              CdcSection::capture(g.controller).write(out);
              return true;
          },
          [](Game& g, SectionReader& in, std::string& error) { return CdcSection::read(in, g.controller, error); },
          [](Game& g, const CdcSection& s) { s.applyTo(g.controller); }>("cdc");
constexpr SectionEntry kCd = row<CdSection, [](Game& g) { return CdSection::capture(g.stock); },
                                 [](Game& g, const CdSection& s) { s.applyTo(g.stock); }>("cd");

SpuFieldRun fieldRunOf(const host::SpuClock& clock) {
    return {.pendingKeys = clock.latches,
            .active = clock.inField,
            .started = clock.hasWindow,
            .start = clock.fieldStart,
            .length = static_cast<std::uint32_t>(clock.fieldClocks),
            .ran = static_cast<std::uint32_t>(clock.ran),
            .remainder = static_cast<std::uint32_t>(clock.toNextSample)};
}

// The records a load decodes the SPU and MDEC streams into, kept from one load to the next so
// that a load does not allocate (and map) the SPU's sound RAM afresh; a staged section points
// into them until it applies, and loads run on one thread at a time.
thread_local std::unique_ptr<spu::Spu> stagedSpu;
thread_local std::unique_ptr<mdec::Mdec> stagedMdec;

void commitSpu(Game& game, const SpuSection& s) {
    host::SpuClock& clock = game.spuClock;
    *clock.spu = *s.record;
    clock.latches = s.run.pendingKeys;
    clock.inField = s.run.active;
    clock.hasWindow = s.run.started;
    clock.fieldStart = s.run.start;
    clock.fieldClocks = static_cast<std::int32_t>(s.run.length);
    clock.ran = static_cast<std::int32_t>(s.run.ran);
    clock.toNextSample = static_cast<std::int32_t>(s.run.remainder);
    // The line as the loaded record drives it, without an edge: the interrupt the saved machine
    // raised is in the loaded interrupt controller already.
    constexpr std::uint32_t kSpuLineBit = 1u << 9;
    clock.deviceLines = s.record->IRQAsserted ? clock.deviceLines | kSpuLineBit : clock.deviceLines & ~kSpuLineBit;
}

constexpr SectionEntry kSpu =
    rowOf<SpuSection,
          [](Game& g, std::vector<std::uint8_t>& out, std::string& error) {
              return SpuSection::write(*g.spuClock.spu, fieldRunOf(g.spuClock), out, error);
          },
          [](Game& g, SectionReader& in, std::string& error) {
              return SpuSection::read(in, *g.spuClock.spu, stagedSpu, error);
          },
          commitSpu>("vuvoru.spu");
constexpr SectionEntry kMdec =
    rowOf<MdecSection,
          [](Game& g, std::vector<std::uint8_t>& out, std::string& error) {
              return MdecSection::write(*g.mdecState, out, error);
          },
          [](Game& g, SectionReader& in, std::string& error) {
              return MdecSection::read(in, *g.mdecState, stagedMdec, error);
          },
          [](Game& g, const MdecSection& s) { *g.mdecState = *s.record; }>("vuvoru.mdec");

constexpr std::array<SectionEntry, 15> kTable{
    kCpu, kRam, kImages, kScratchpad, kGte, SectionEntry{"gpu", saveGpu, stageGpu}, kSpu,
    kMdec, kCdc, kTiming, kDma, kHle, kSio, SectionEntry{"card", saveCard, stageCard}, kCd,
};

}  // namespace

std::span<const SectionEntry> sectionTable() { return kTable; }

}  // namespace psx::state
