// Loads arbitrary save states into one booted machine of the synthetic title. An input is either
// a whole image (first byte even) or a list of edits to a state the machine saved at start-up
// (first byte odd): each edit picks a section, a place in its payload, and sets a byte there or
// cuts the payload, so that inputs get past the container into every section's checks. The edits
// work on that state as an image of the version without a check value, which any edit would
// otherwise fail. A place may count from the payload's end, so that the parts behind the
// megabytes of RAM and VRAM in the ram and gpu sections (the gpu section's tap, windows and
// presenter) are reached too. A load that is refused must leave the machine as it was, byte for
// byte; after one that is taken the machine is put back as it was saved, so every input meets
// the same machine. The saved machine holds host packets, so the gpu section's host-packet stream
// is there to be damaged. Only the bytes an input changed are put back into the edited image,
// only the sections it changed are loaded again after a taken load (the others were loaded from
// the saved bytes already), and the machine is compared with its state section by section, so
// that an input costs little more than its load.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/game.hpp"
#include "app/machine_state.hpp"
#include "app/state_sections.hpp"
#include "app/watchdog.hpp"
#include "state/core_sections.hpp"
#include "state/image.hpp"
#include "support/cvar_registry.hpp"
#include "support/log.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Where one section lies in an image.
struct Placement {
    std::size_t header = 0;
    std::size_t payload = 0;
    std::size_t length = 0;
};

struct Machine {
    synthetic::SessionRig rig{1 << 20};
    psx::Game* game = nullptr;
    // The machine after its first fields as a save gives it, in an image without a check value.
    Bytes unchecked;
    std::vector<Placement> placements;  // of the sections in `unchecked`
    // The edited image and its sections, kept from input to input so that their megabytes are
    // allocated and copied once: only `image` from `changedFrom` up to `changedTo` differs from
    // `unchecked`, and the edited image is a leading part of it.
    Bytes image;
    std::size_t changedFrom = SIZE_MAX;
    std::size_t changedTo = 0;
    std::vector<Placement> edited;
    // Bit i: the input changed section i, in the order of the section table.
    std::uint32_t touched = 0;
    // The section table's raw-memory sections, and the buffer the others are saved into when the
    // machine is compared with its state.
    std::size_t ramIndex = SIZE_MAX;
    std::size_t scratchpadIndex = SIZE_MAX;
    Bytes saved;
};

void require(bool holds, const char* what) {
    if (holds) return;
    vantor::log::logf(vantor::log::kError, "fuzz", "{}", what);
    std::abort();
}

Bytes build(psx::Game& game) {
    std::string error;
    auto image = psx::state::buildImage(game, error);
    require(image.has_value(), "the machine could not be saved");
    return std::move(*image);
}

// Host packets of a table the title never walks: every input then carries a stream with each of
// its lists, companions included, and every taken load brings them back.
void holdHostPackets(psx::Core& core) {
    const std::vector<std::uint32_t> triangle{0x20FF0000, 0x00100010, 0x00100020, 0x00200010};
    const std::vector<psx::Gp0Companion> companions(triangle.size(),
                                                    psx::Gp0Companion{.x = 16.5f, .y = 16.25f, .present = true});
    core.hostPackets.insertAfter(core, 0x801F0000, 0x801F0010, triangle, companions, 0x80010000);
    core.hostPackets.insertBefore(core, 0x801F0000, 0x801F0020, triangle);
    core.hostPackets.replace(core, 0x801F0000, 0x801F0030, triangle);
    core.hostPackets.move(core, 0x801F0000, 0x801F0030, 8);
}

// The image's sections behind the header of the version without a check value.
Bytes uncheckedOf(const Bytes& image) {
    Bytes unchecked(image.begin(), image.begin() + psx::state::kUncheckedImageHeaderSize);
    unchecked[8] = psx::state::kUncheckedImageVersion;
    unchecked.insert(unchecked.end(), image.begin() + psx::state::kImageHeaderSize, image.end());
    return unchecked;
}

Machine& machine() {
    static Machine* m = [] {
        auto* made = new Machine;
        require(made->rig.ready(), "the synthetic title's disc could not be made");
        require(made->rig.session->boot(), "the synthetic title did not boot");
        for (int i = 0; i < 30; ++i) made->rig.session->step();
        made->game = made->rig.session->game();
        holdHostPackets(made->game->core);
        made->unchecked = uncheckedOf(build(*made->game));
        std::string error;
        auto parsed = psx::state::ImageReader::parse(made->unchecked, error);
        require(parsed.has_value(), "the machine's own state does not parse");
        for (const psx::state::ImageSection& section : parsed->sections)
            made->placements.push_back({.header = section.offset - psx::state::kSectionHeaderSize,
                                        .payload = section.offset,
                                        .length = section.length});
        require(made->placements.size() == psx::state::sectionTable().size() && made->placements.size() <= 32,
                "the machine's state holds other sections than the section table");
        const std::span<const psx::state::SectionEntry> table = psx::state::sectionTable();
        for (std::size_t index = 0; index < table.size(); ++index) {
            const auto* name = reinterpret_cast<const char*>(made->unchecked.data() + made->placements[index].header);
            require(table[index].name == name, "the machine's state holds its sections out of the table's order");
            if (table[index].name == "ram") made->ramIndex = index;
            if (table[index].name == "scratchpad") made->scratchpadIndex = index;
        }
        require(made->ramIndex != SIZE_MAX && made->scratchpadIndex != SIZE_MAX,
                "the section table holds no main RAM or scratchpad");
        made->image = made->unchecked;
        return made;
    }();
    return *m;
}

// Whether the machine saves every section as it did at start-up. The sections that are raw
// memory (main RAM, the scratchpad) are compared where they lie in the machine, as the bytes their
// save would copy, so that the megabytes are read once rather than copied and then read; every
// other section is saved onto the end of one kept buffer, emptied once per comparison rather than
// once per section (each emptying and refilling marks its megabytes anew for the address
// sanitizer), and compared as a whole.
bool unchanged(Machine& m) {
    const std::span<const psx::state::SectionEntry> table = psx::state::sectionTable();
    std::string error;
    m.saved.clear();
    for (std::size_t index = 0; index < table.size(); ++index) {
        const Placement& place = m.placements[index];
        const std::uint8_t* was = m.unchecked.data() + place.payload;
        std::span<const std::uint8_t> now;
        if (index == m.ramIndex) {
            now = psx::state::RamSection::capture(m.game->core).bytes;
        } else if (index == m.scratchpadIndex) {
            now = psx::state::ScratchpadSection::capture(m.game->core).bytes;
        } else {
            const std::size_t from = m.saved.size();
            require(table[index].save(*m.game, m.saved, error), "the machine could not be saved");
            now = std::span<const std::uint8_t>(m.saved).subspan(from);
        }
        if (now.size() != place.length || !std::equal(now.begin(), now.end(), was)) return false;
    }
    return true;
}

void putLength(Bytes& image, std::size_t at, std::size_t length) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

// One edit of an input: 4 bytes, section (bit 7: the place counts back from the end), 16-bit
// place, value; a value of 0 at an odd place cuts the payload there.
struct Edit {
    std::size_t index;
    std::size_t place;  // in the section's payload
    std::uint8_t value;
    bool cut() const { return value == 0 && (place & 1) != 0; }
};

// The edit at `at` over sections of these placements, or none for a section without a payload.
std::optional<Edit> editAt(std::span<const std::uint8_t> edits, std::size_t at, std::span<const Placement> sections) {
    const std::size_t index = (edits[at] & 0x7F) % sections.size();
    const std::size_t length = sections[index].length;
    if (length == 0) return std::nullopt;
    const std::size_t offset = (edits[at + 1] | std::size_t{edits[at + 2]} << 8) % length;
    return Edit{.index = index,
                .place = (edits[at] & 0x80) != 0 ? length - 1 - offset : offset,
                .value = edits[at + 3]};
}

// The saved state with the input's edits. The image keeps its full size and the edited image is
// its first `length` bytes, so that a cut and its putting back grow and zero nothing. Bytes go
// in with memcpy rather than std::copy, which the address sanitizer turns into its own slower
// move.
std::span<const std::uint8_t> edited(Machine& m, std::span<const std::uint8_t> edits) {
    if (m.changedFrom < m.changedTo)
        std::memcpy(m.image.data() + m.changedFrom, m.unchecked.data() + m.changedFrom, m.changedTo - m.changedFrom);
    m.changedFrom = SIZE_MAX;
    m.changedTo = 0;
    const auto changed = [&](std::size_t from, std::size_t to) {
        m.changedFrom = std::min(m.changedFrom, from);
        m.changedTo = std::max(m.changedTo, to);
    };
    std::size_t length = m.unchecked.size();
    m.edited.assign(m.placements.begin(), m.placements.end());
    m.touched = 0;
    for (std::size_t at = 0; at + 4 <= edits.size(); at += 4) {
        const std::optional<Edit> edit = editAt(edits, at, m.edited);
        if (!edit) continue;
        m.touched |= std::uint32_t{1} << edit->index;
        Placement& section = m.edited[edit->index];
        const std::size_t from = section.payload + edit->place;
        if (!edit->cut()) {
            m.image[from] = edit->value;
            changed(from, from + 1);
            continue;
        }
        const std::size_t cut = section.length - edit->place;
        std::memmove(m.image.data() + from, m.image.data() + from + cut, length - from - cut);
        length -= cut;
        // Everything from the length word on moves or changes, up to the image's end.
        changed(section.header + psx::state::kSectionNameField, m.unchecked.size());
        section.length = edit->place;
        putLength(m.image, section.header + psx::state::kSectionNameField, edit->place);
        for (std::size_t later = edit->index + 1; later < m.edited.size(); ++later) {
            m.edited[later].header -= cut;
            m.edited[later].payload -= cut;
        }
    }
    return std::span<const std::uint8_t>(m.image).first(length);
}

// The sections an input changed loaded again from the saved state, in the order a load applies
// them.
void putBack(Machine& m) {
    const std::span<const psx::state::SectionEntry> table = psx::state::sectionTable();
    std::string error;
    std::vector<std::string> notes;
    for (std::size_t index = table.size(); index-- > 0;) {
        if ((m.touched >> index & 1) == 0) continue;
        const Placement& place = m.placements[index];
        psx::state::SectionReader in(m.unchecked.data() + place.payload, place.length);
        const std::unique_ptr<psx::state::StagedSection> staged = table[index].stage(*m.game, in, error);
        require(staged != nullptr && staged->persist(*m.game, notes, error), "the machine's own state does not load");
        staged->apply(*m.game);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The machine presents no frames between inputs; the watchdog would take that for a hang.
    vantor::cvar::VarBase* watchdog = vantor::cvar::find("TANDREL_WATCHDOG");
    require(watchdog != nullptr && watchdog->parse("0", vantor::cvar::Layer::Runtime), "the watchdog stays on");
    // A crash must reach the fuzzer, which keeps the input that caused it.
    psx::host::leave_faults_to_the_fuzzer();
    machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Machine& m = machine();
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const bool edits = (data[0] & 1) != 0;
    const std::span<const std::uint8_t> image = edits ? edited(m, rest) : rest;
    std::string error;
    if (psx::state::applyImage(*m.game, image, error)) {
        // Every input starts from the same machine, so that a saved input reproduces alone.
        if (edits)
            putBack(m);
        else
            require(psx::state::applyImage(*m.game, m.unchecked, error).has_value(),
                    "the machine's own state does not load");
    } else {
        require(!error.empty(), "a refused load gave no reason");
        require(unchanged(m), "a refused load changed the machine");
    }
    return 0;
}
