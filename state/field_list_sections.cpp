#include "state/field_list_sections.hpp"

#include <utility>

#include "devices/spu/state_fields.hpp"
#include "machine/field_stream.hpp"
#include "state/payload_codec.hpp"
#include "support/log.hpp"

namespace psx::state {
namespace {

using vantor::log::safe_format;

constexpr std::uint32_t kBit31 = 0x80000000u;

// A device's record as its stream appended to `out`: the section alone, or the refusal naming
// the device with `out` as it was.
template <class Record, class Save>
bool streamOf(Record& record, Save save, const char* kind, std::vector<std::uint8_t>& out, std::string& error) {
    const std::size_t before = out.size();
    // The stream saves onto the end of the bytes it holds: `out`, moved in and back, not copied.
    MemoryFieldStream stream(std::move(out));
    const bool saved = save(stream, record);
    out = stream.takeBytes();
    if (!saved) {
        out.resize(before);
        error = safe_format("Vuvoru {}_StateAction refused to save", kind);
        return false;
    }
    if (out.size() == before) {
        error = safe_format("Vuvoru {}_StateAction wrote 0 bytes", kind);
        return false;
    }
    return true;
}

// The stream decoded into the staging record, a copy of the live one first; null with the
// device's message.
template <class Record, class Load>
Record* recordOf(const Record& live, std::unique_ptr<Record>& staging, Load load, const char* kind,
                 std::span<const std::uint8_t> bytes, std::string& error) {
    if (bytes.empty()) {
        error = safe_format("Vuvoru {} section is empty", kind);
        return nullptr;
    }
    if (staging)
        *staging = live;
    else
        staging = std::make_unique<Record>(live);
    FieldStreamView in(bytes);
    if (!load(in, *staging)) {
        error = safe_format("Vuvoru {}_StateAction could not read its section ({} bytes offered)", kind, bytes.size());
        return nullptr;
    }
    return staging.get();
}

}  // namespace

bool SpuSection::stream(spu::Spu& record, std::vector<std::uint8_t>& out, std::string& error) {
    return streamOf(record, [](FieldListStream& s, spu::Spu& r) { return spu::saveRecord(s, r); }, "SPU", out, error);
}

bool SpuSection::write(spu::Spu& record, const SpuFieldRun& run, std::vector<std::uint8_t>& out, std::string& error) {
    const std::size_t before = out.size();
    out.push_back(kLayout);
    const std::size_t blob = beginBlob(out);
    if (!stream(record, out, error)) {
        out.resize(before);
        return false;
    }
    endBlob(out, blob);
    for (std::uint16_t mask : run.pendingKeys) putU16(out, mask);
    putBool(out, run.active);
    putBool(out, run.started);
    putU64(out, run.start);
    putU32(out, run.length);
    putU32(out, run.ran);
    putU32(out, run.remainder);
    return true;
}

std::optional<SpuSection> SpuSection::read(SectionReader& in, const spu::Spu& live, std::unique_ptr<spu::Spu>& staging,
                                           std::string& error) {
    if (!in.expectLayout("vuvoru.spu", kLayout, error)) return std::nullopt;
    std::span<const std::uint8_t> stream;
    if (!in.viewBlob(stream)) {
        in.finish("vuvoru.spu", error);
        return std::nullopt;
    }
    SpuSection section;
    section.record = recordOf(live, staging,
                              [](FieldListStream& s, spu::Spu& r) { return spu::loadScratchRecord(s, r); },
                              "SPU", stream, error);
    if (!section.record) return std::nullopt;
    SpuFieldRun& run = section.run;
    for (std::uint16_t& mask : run.pendingKeys) mask = in.readU16();
    run.active = in.readU8() != 0;
    run.started = in.readU8() != 0;
    run.start = in.readU64();
    run.length = in.readU32();
    run.ran = in.readU32();
    run.remainder = in.readU32();
    // The remainder is what the SPU's last advance left of its sample period; the field run
    // adds it to the cycles run, which a larger value would carry past 2^31.
    if (!in.ok || (run.length & kBit31) != 0 || (run.ran & kBit31) != 0 ||
        run.remainder > static_cast<std::uint32_t>(spu::kCyclesPerSample)) {
        error = "vuvoru.spu section: the SPU's field run does not decode";
        return std::nullopt;
    }
    return section;
}

bool MdecSection::write(mdec::Mdec& record, std::vector<std::uint8_t>& out, std::string& error) {
    return streamOf(record, [](FieldListStream& s, mdec::Mdec& r) { return mdec::saveRecord(s, r) != 0; }, "MDEC", out,
                    error);
}

std::optional<MdecSection> MdecSection::read(SectionReader& in, const mdec::Mdec& live,
                                             std::unique_ptr<mdec::Mdec>& staging, std::string& error) {
    MdecSection section;
    section.record = recordOf(live, staging,
                              [](FieldListStream& s, mdec::Mdec& r) { return mdec::loadRecord(s, r) != 0; }, "MDEC",
                              std::span(in.data + in.position, in.size - in.position), error);
    if (!section.record) return std::nullopt;
    return section;
}

}  // namespace psx::state
