// Loads arbitrary save states into one booted machine of the synthetic title. An input is either
// a whole image (first byte even) or a list of edits to a state the machine saved at start-up
// (first byte odd): each edit picks a section, a place in its payload, and sets a byte there or
// cuts the payload, so that inputs get past the container into every section's checks. A place
// may count from the payload's end, so that the parts behind the megabytes of RAM and VRAM in the
// ram and gpu sections (the gpu section's tap, windows and presenter) are reached too. A load
// that is refused must leave the machine as it was, byte for byte; one that is taken becomes the
// machine that the next refusal is compared with.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "app/machine_state.hpp"
#include "state/image.hpp"
#include "support/cvar_registry.hpp"
#include "support/log.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Machine {
    synthetic::SessionRig rig{1 << 20};
    psx::Game* game = nullptr;
    psx::state::ParsedImage saved;  // the state of the machine after its first fields
    Bytes now;                      // the machine's state as a save gives it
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

Machine& machine() {
    static Machine* m = [] {
        auto* made = new Machine;
        require(made->rig.ready(), "the synthetic title's disc could not be made");
        require(made->rig.session->boot(), "the synthetic title did not boot");
        for (int i = 0; i < 30; ++i) made->rig.session->step();
        made->game = made->rig.session->game();
        made->now = build(*made->game);
        std::string error;
        auto parsed = psx::state::ImageReader::parse(made->now, error);
        require(parsed.has_value(), "the machine's own state does not parse");
        made->saved = std::move(*parsed);
        return made;
    }();
    return *m;
}

// The saved state with the input's edits: 4 bytes each, section (bit 7: the place counts back
// from the end), 16-bit place, value; a value of 0 at an odd place cuts the payload there.
Bytes edited(const Machine& m, std::span<const std::uint8_t> edits) {
    std::vector<Bytes> payloads;
    for (const psx::state::ImageSection& section : m.saved.sections) {
        const auto bytes = *m.saved.find(section.name);
        payloads.emplace_back(bytes.begin(), bytes.end());
    }
    for (std::size_t at = 0; at + 4 <= edits.size(); at += 4) {
        Bytes& payload = payloads[(edits[at] & 0x7F) % payloads.size()];
        if (payload.empty()) continue;
        const std::size_t offset = (edits[at + 1] | std::size_t{edits[at + 2]} << 8) % payload.size();
        const std::size_t place = (edits[at] & 0x80) != 0 ? payload.size() - 1 - offset : offset;
        if (edits[at + 3] == 0 && (place & 1) != 0)
            payload.resize(place);
        else
            payload[place] = edits[at + 3];
    }
    psx::state::ImageWriter writer;
    for (std::size_t i = 0; i < payloads.size(); ++i) writer.append(m.saved.sections[i].name, payloads[i]);
    return writer.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The machine presents no frames between inputs; the watchdog would take that for a hang.
    vantor::cvar::VarBase* watchdog = vantor::cvar::find("TANDREL_WATCHDOG");
    require(watchdog != nullptr && watchdog->parse("0", vantor::cvar::Layer::Runtime), "the watchdog stays on");
    machine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Machine& m = machine();
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const Bytes image = (data[0] & 1) != 0 ? edited(m, rest) : Bytes(rest.begin(), rest.end());
    std::string error;
    if (psx::state::applyImage(*m.game, image, error)) {
        m.now = build(*m.game);
    } else {
        require(!error.empty(), "a refused load gave no reason");
        require(build(*m.game) == m.now, "a refused load changed the machine");
    }
    return 0;
}
