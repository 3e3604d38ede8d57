/*
 * Converts the CD-ROM controller and the stock CD library model to and from state payloads. Each
 * section goes through two stages on both sides: capture then write when saving, read then applyTo
 * when loading. The payload has no field names, so read must take the fields in the order and
 * widths in which write puts them. Controller values are range-checked in one place after
 * decoding, before a section is returned, which is what lets applyTo assign without checks.
 * Host-side fields of the controller are not in the payload and are carried over from the live
 * record when a section is applied.
 */
#include "state/cd_sections.hpp"

#include <algorithm>

#include "state/payload_codec.hpp"
#include "support/log.hpp"

namespace psx::state {
namespace {

using vantor::log::safe_format;

// The bounds the controller indexes its FIFOs and its ring with: a value past one would read or
// write outside the record on the next register access.
std::optional<std::string> cdcFault(const cd::Cdc& c) {
    const auto outside = [](const char* field, std::int64_t value, std::int64_t high) {
        return safe_format("the cdc section carries {} {}, outside 0..{}", field, value, high);
    };
    // Head and tail are slot indexes, so they must stay below kResponseSlots. The counts checked
    // further down may equal their capacity, because a full FIFO is a valid state.
    if (c.responseHead < 0 || c.responseHead >= cd::kResponseSlots || c.responseTail < 0 ||
        c.responseTail >= cd::kResponseSlots)
        return safe_format("the cdc section carries queue cursors ({},{}) outside the 0..{} ring",
                           static_cast<std::uint32_t>(c.responseHead), static_cast<std::uint32_t>(c.responseTail),
                           cd::kResponseSlots - 1);
    if (c.owedCount > cd::kMaxOwedCompletions)
        return safe_format("the cdc section owes {} read completions; the model holds {}", unsigned{c.owedCount},
                           cd::kMaxOwedCompletions);
    if (c.paramCount < 0 || c.paramCount > cd::kParamFifoBytes)
        return outside("parameter FIFO count", c.paramCount, cd::kParamFifoBytes);
    if (c.paramsTaken > cd::kParamFifoBytes)
        return outside("latched parameter count", c.paramsTaken, cd::kParamFifoBytes);
    if (c.dataSize < 0 || c.dataSize > cd::kDataFifoBytes)
        return outside("data FIFO size", c.dataSize, cd::kDataFifoBytes);
    // Tested after dataSize, which serves as its upper bound. With 12 bytes in the FIFO, positions
    // 0 to 12 pass, and 12 means that the whole FIFO has been read.
    if (c.dataPos < 0 || c.dataPos > c.dataSize) return outside("data FIFO read position", c.dataPos, c.dataSize);
    for (std::size_t slot = 0; slot < c.responses.size(); ++slot) {
        const std::int32_t count = c.responses[slot].count;
        // The limit is what the section stores of a response, not the size of the entry's own
        // array, so a loaded length cannot cover bytes that were not saved.
        if (count < 0 || count > CdcSection::kResponseBytesSaved)
            return safe_format("the cdc section carries response {} length {}, outside 0..{}", slot, count,
                               CdcSection::kResponseBytesSaved);
    }
    if (c.responseReadPos < 0 || c.responseReadPos > CdcSection::kResponseBytesSaved)
        return outside("response read position", c.responseReadPos, CdcSection::kResponseBytesSaved);
    return std::nullopt;
}

}  // namespace

// ---- cdc ----

CdcSection CdcSection::capture(const cd::Cdc& live) { return {.controller = live}; }

void CdcSection::write(std::vector<std::uint8_t>& out) const {
    const cd::Cdc& c = controller;
    out.push_back(kDeviceLayout);
    putU32(out, c.indexRegister);
    putArray(out, c.paramFifo);
    // Signed fields travel as their 32-bit pattern: -1 is stored as 0xFFFFFFFF, and the cast in
    // read turns it back into -1.
    putU32(out, static_cast<std::uint32_t>(c.paramCount));
    putArray(out, c.dataFifo);
    putU32(out, static_cast<std::uint32_t>(c.dataSize));
    putU32(out, static_cast<std::uint32_t>(c.dataPos));
    out.push_back(c.interruptEnable);
    out.push_back(c.stat);
    putU32(out, c.headLba);
    putU32(out, static_cast<std::uint32_t>(c.targetLba));
    putArray(out, c.latchedHeaderBytes);
    putBool(out, c.headerLatched);
    out.push_back(c.mode);
    out.push_back(c.filterFile);
    out.push_back(c.filterChannel);
    putU32(out, c.reading);
    putBool(out, c.firstSector);
    putBool(out, c.dataEnabled);
    putBool(out, c.sectorPending);
    putBool(out, c.eventArmed);
    putU64(out, c.eventDeadline);
    putBool(out, c.seqActive);
    out.push_back(c.command);
    out.push_back(c.seqState);
    out.push_back(c.currentParam);
    putArray(out, c.params);
    out.push_back(c.paramsTaken);
    putU64(out, c.seqDue);
    out.push_back(c.owedCount);
    // The deadlines are gathered into one byte array, eight bytes apiece, so that they go out as a
    // single field. Entries past owedCount are included, which keeps the field the same size
    // however many are owed.
    std::vector<std::uint8_t> owed;
    for (std::uint64_t due : c.owedDue) putU64(owed, due);
    putArray(out, owed);
    putU32(out, static_cast<std::uint32_t>(c.responseHead));
    putU32(out, static_cast<std::uint32_t>(c.responseTail));
    putU32(out, static_cast<std::uint32_t>(c.responseReadPos));
    putU64(out, c.responsesPresented);
    putBool(out, c.irqPending);
    for (const cd::CdResponse& response : c.responses) {
        out.push_back(response.type);
        putArray(out, std::span(response.bytes).first<kResponseBytesSaved>());
        putU32(out, static_cast<std::uint32_t>(response.count));
    }
}

std::optional<CdcSection> CdcSection::read(SectionReader& in, const cd::Cdc& live, std::string& error) {
    if (!in.expectLayout("cdc", kDeviceLayout, error)) return std::nullopt;
    CdcSection section{.controller = live};
    cd::Cdc& c = section.controller;
    // Any non-zero byte counts as true, so a flag never depends on the exact byte stored.
    const auto flag = [&in] { return in.readU8() != 0; };
    c.indexRegister = in.readU32();
    readArray(in, c.paramFifo);
    // A stored word of 0x80000000 or more turns negative here, which is why cdcFault tests the
    // signed counts and cursors below zero as well as above their limit.
    c.paramCount = static_cast<std::int32_t>(in.readU32());
    readArray(in, c.dataFifo);
    c.dataSize = static_cast<std::int32_t>(in.readU32());
    c.dataPos = static_cast<std::int32_t>(in.readU32());
    c.interruptEnable = in.readU8();
    c.stat = in.readU8();
    c.headLba = in.readU32();
    c.targetLba = static_cast<std::int32_t>(in.readU32());
    readArray(in, c.latchedHeaderBytes);
    c.headerLatched = flag();
    c.mode = in.readU8();
    c.filterFile = in.readU8();
    c.filterChannel = in.readU8();
    c.reading = in.readU32();
    c.firstSector = flag();
    c.dataEnabled = flag();
    c.sectorPending = flag();
    c.eventArmed = flag();
    c.eventDeadline = in.readU64();
    c.seqActive = flag();
    c.command = in.readU8();
    c.seqState = in.readU8();
    c.currentParam = in.readU8();
    readArray(in, c.params);
    c.paramsTaken = in.readU8();
    c.seqDue = in.readU64();
    c.owedCount = in.readU8();
    // Must match the byte array that write builds: eight bytes for each deadline. A second reader
    // over this local buffer then splits it into 64-bit values.
    std::array<std::uint8_t, 8 * cd::kMaxOwedCompletions> owed{};
    readArray(in, owed);
    SectionReader owedIn(owed);
    for (std::uint64_t& due : c.owedDue) due = owedIn.readU64();
    c.responseHead = static_cast<std::int32_t>(in.readU32());
    c.responseTail = static_cast<std::int32_t>(in.readU32());
    c.responseReadPos = static_cast<std::int32_t>(in.readU32());
    c.responsesPresented = in.readU64();
    c.irqPending = flag();
    for (cd::CdResponse& response : c.responses) {
        response.type = in.readU8();
        // The section began as a copy of the live controller, so without this the bytes from index
        // 16 up would still be those of the live response.
        response.bytes = {};
        readArray(in, std::span(response.bytes).first<kResponseBytesSaved>());
        response.count = static_cast<std::int32_t>(in.readU32());
    }
    // Decoding is settled before the ranges are judged, so a payload that did not decode is
    // reported as such and not as a bad field value.
    if (!in.finish("cdc", error)) return std::nullopt;
    if (const auto fault = cdcFault(c)) {
        error = *fault;
        return std::nullopt;
    }
    return section;
}

void CdcSection::applyTo(cd::Cdc& live) const {
    // Taken before the assignment below, which replaces the whole record, host-side fields
    // included, with the copy held since read or capture. The lines after it put the live values
    // back. A field added to the controller but not to the payload needs a line here too if the
    // live value is to survive a load.
    const cd::Cdc kept = live;
    live = controller;
    live.hostPaced = kept.hostPaced;
    live.owedHold = kept.owedHold;
    live.clockContext = kept.clockContext;
    live.clockNow = kept.clockNow;
    live.disc = kept.disc;
    live.xa = kept.xa;
    live.rawSectorSource = kept.rawSectorSource;
    live.positionSource = kept.positionSource;
}

// ---- cd ----

CdSection CdSection::capture(const cd::StockCdState& stock) {
    return {.answer = stock.latchedResult,
            .answerPresent = stock.latchedValid,
            .targetLba = stock.position,
            .readContinues = stock.readyLoopReading,
            .readInProgress = stock.readyLoopBusy};
}

void CdSection::write(std::vector<std::uint8_t>& out) const {
    out.push_back(kDeviceLayout);
    putArray(out, answer);
    // Written as exactly 0 or 1; read folds other non-zero bytes to 1 in the same way.
    out.push_back(answerPresent != 0 ? 1 : 0);
    putU32(out, static_cast<std::uint32_t>(targetLba));
    putU32(out, readContinues);
    putU32(out, readInProgress);
}

std::optional<CdSection> CdSection::read(SectionReader& in, std::string& error) {
    if (!in.expectLayout("cd", kDeviceLayout, error)) return std::nullopt;
    CdSection section;
    readArray(in, section.answer);
    section.answerPresent = in.readU8() != 0 ? 1 : 0;
    // Without an answer the eight bytes carry no meaning, so they are zeroed and two payloads that
    // differ only there load alike.
    if (section.answerPresent == 0) section.answer = {};
    section.targetLba = static_cast<std::int32_t>(in.readU32());
    section.readContinues = in.readU32();
    section.readInProgress = in.readU32();
    if (!in.finish("cd", error)) return std::nullopt;
    // The word is captured and written as it stands, so this rule is enforced when loading, not
    // when saving.
    if (section.readInProgress != 0) {
        error = "the cd section claims a native stock read is IN PROGRESS; that is only true while the guest is "
                "inside the read call, and a state cannot be taken there";
        return std::nullopt;
    }
    return section;
}

void CdSection::applyTo(cd::StockCdState& stock) const {
    stock.latchedResult = answer;
    stock.latchedValid = answerPresent;
    stock.position = targetLba;
    stock.readyLoopReading = readContinues;
    // A section that came from read has 0 here, since anything else was refused, so a load leaves
    // the busy mark clear.
    stock.readyLoopBusy = readInProgress;
}

}  // namespace psx::state
