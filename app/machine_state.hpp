#pragma once
// A whole machine as one "PSXSTATE" image: the fifteen machine sections and, when the title
// keeps native state, a "title" section. A load that refuses the image changes nothing, the
// memory card's file included.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace psx {
class Core;
struct Game;
}  // namespace psx

namespace psx::state {

struct ApplyReport {
    std::vector<std::string> sections;  // the image's section names, in file order
    std::uint64_t imageSize = 0;
    std::uint64_t fields = 0;             // display fields of the loaded machine
    std::uint32_t invalidationRanges = 2;  // RAM and the scratchpad
    std::vector<std::string> notes;        // what the load wrote outside the machine
};

// Takes one section's payload, which lasts only for the call; false refuses it.
using SectionTaker = std::function<bool(std::string_view name, std::span<const std::uint8_t> payload)>;
// The payload of every section an image of the machine holds, in the image's order; false with
// the message when one cannot be saved or is refused.
bool saveSections(Game& game, const SectionTaker& take, std::string& error);
std::optional<std::vector<std::uint8_t>> buildImage(Game& game, std::string& error);
std::optional<ApplyReport> applyImage(Game& game, std::span<const std::uint8_t> image, std::string& error);

// The largest file a load reads. A sound image is the machine's memories (main RAM, VRAM, sound
// RAM, a memory card: under 4 MiB) with small device records and the title's own section; a
// larger file is refused before anything is allocated for it.
inline constexpr std::uint64_t kLargestStateFile = 64u << 20;

// State files, replaced as a whole (write_file).
bool saveFile(Core& core, const std::string& path, std::string& error);
std::optional<ApplyReport> loadFile(Core& core, const std::string& path, std::string& error);

}  // namespace psx::state
