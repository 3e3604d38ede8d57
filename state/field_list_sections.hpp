#pragma once
// The SPU and the MDEC as state sections, each over its device's field-list stream:
// "vuvoru.spu" (layout 1: the "SPU" stream as a blob, then the field run that paces the SPU
// within a display field) and "vuvoru.mdec" (the "MDEC" stream as the whole payload). Reading
// decodes the stream into a copy of the machine's record made in the caller's staging record,
// bounded as the device bounds a load, so a refused payload leaves the record as it was; applying
// copies the record in.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/mdec/mdec.hpp"
#include "devices/spu/state.hpp"
#include "machine/section_reader.hpp"

namespace psx::state {

// The span of guest cycles of one display field over which register writes catch the SPU up.
struct SpuFieldRun {
    // Key-on low, key-on high, key-off low, key-off high written since the SPU last advanced.
    std::array<std::uint16_t, 4> pendingKeys{};
    bool active = false;
    bool started = false;
    std::uint64_t start = 0;
    std::uint32_t length = 0;     // below 2^31
    std::uint32_t ran = 0;        // below 2^31
    std::uint32_t remainder = 0;  // of the last SPU advance, at most one sample period
};

// `staging` is the record a read decodes into: made at the first read, then kept by the caller
// for the next one, which first copies the live record over it again.
struct SpuSection {
    static constexpr std::uint8_t kLayout = 1;
    spu::Spu* record = nullptr;  // the staging record
    SpuFieldRun run;

    // The SPU's own "SPU" stream, the blob the section carries, appended to `out`; false with the
    // message, and `out` as it was, when it cannot be made.
    static bool stream(spu::Spu& record, std::vector<std::uint8_t>& out, std::string& error);
    // False with the message when the SPU's stream cannot be made.
    static bool write(spu::Spu& record, const SpuFieldRun& run, std::vector<std::uint8_t>& out, std::string& error);
    static std::optional<SpuSection> read(SectionReader& in, const spu::Spu& live,
                                          std::unique_ptr<spu::Spu>& staging, std::string& error);
};

struct MdecSection {
    mdec::Mdec* record = nullptr;  // the staging record

    static bool write(mdec::Mdec& record, std::vector<std::uint8_t>& out, std::string& error);
    static std::optional<MdecSection> read(SectionReader& in, const mdec::Mdec& live,
                                           std::unique_ptr<mdec::Mdec>& staging, std::string& error);
};

}  // namespace psx::state
