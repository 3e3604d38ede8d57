/*
 * Turns a machine into an image of named sections and puts one back. The section table supplies
 * the common rows, and a title with a native state port adds its own section after them. Loading
 * parses the image, checks that its sections suit this title, stages each part, runs the title's
 * image check and the persist step, and only then applies anything to the machine. Failures return
 * false or an empty optional with the reason in the error string. The file functions wrap the
 * image functions with checks of the path and the Core.
 */
#include "app/machine_state.hpp"

#include <memory>

#include "app/game.hpp"
#include "app/host_field_clock.hpp"
#include "app/state_sections.hpp"
#include "state/core_sections.hpp"
#include "state/image.hpp"
#include "state/native_state_port.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/in_between_replay.hpp"

namespace psx::state {
namespace {

using vantor::log::safe_format;

// The first byte of the title payload, ahead of the version; a load accepts no other value.
constexpr std::uint8_t kTitleEnvelope = 1;

// Null for a title that keeps no native state, which callers take as having no title section.
NativeStatePort* nativePort(Game& game) { return game.runtime->nativeState(game.core); }

Game* gameOf(Core& core) { return dynamic_cast<Game*>(core.game); }

// The title envelope and the port's own decode; the port keeps what it decoded in its staging.
bool stageTitle(NativeStatePort& port, std::span<const std::uint8_t> payload, std::string& error) {
    // The payload starts with one envelope byte and a 32-bit version, as saveSections writes them;
    // the port reads on from there with the same reader.
    SectionReader in(payload);
    const std::uint8_t envelope = in.readU8();
    const std::uint32_t version = in.readU32();
    if (!in.ok || envelope != kTitleEnvelope) {
        error = safe_format("the title section envelope is {}, this build writes 1", unsigned{envelope});
        return false;
    }
    // Both ends are included: a port whose oldest version is 2 and current version is 4 takes 2, 3
    // and 4 and refuses 1 and 5. The file's version goes on to load, so the port can decode an
    // older layout.
    if (version < port.oldestVersion() || version > port.version()) {
        error = safe_format("the file's title state is section '{}' version {}; this title writes version {}",
                            port.name(), version, port.version());
        return false;
    }
    std::string message;
    if (!port.load(in, version, message)) {
        error = "the title's native state refused to load: " + message;
        return false;
    }
    return true;
}

// The title's check of the code images the machine will have once the file applies: the images
// section staged already, so it reads again.
bool checkTitleImages(NativeStatePort& port, const ParsedImage& image, std::string& error) {
    // The section is dereferenced unchecked, so this may run only after applyImage has found and
    // staged the table's rows.
    SectionReader in(*image.find("images"));
    const std::optional<ImagesSection> images = ImagesSection::read(in, error);
    if (!images) return false;
    std::string message;
    if (!port.checkImages(images->residencies, message)) {
        error = "the title's native state refused to load: " + message;
        return false;
    }
    return true;
}

}  // namespace

// Hands each section to the taker in table order, the title's last, and stops at the first
// failure. Sections already taken are not withdrawn, so the caller has to drop a partial result.
bool saveSections(Game& game, const SectionTaker& take, std::string& error) {
    error.clear();
    // Kept from one save to the next, so that a save does not allocate (and map) the megabytes of
    // its largest sections afresh; saves of the machine run on one thread at a time.
    thread_local std::vector<std::uint8_t> payload;
    for (const SectionEntry& row : sectionTable()) {
        // Clearing keeps the capacity. The same buffer carries the next section, so a taker must
        // copy what it wants to keep before it returns.
        payload.clear();
        if (!row.save(game, payload, error)) return false;
        if (!take(row.name, payload)) {
            error = safe_format("section '{}' could not be appended", row.name);
            return false;
        }
    }
    NativeStatePort* port = nativePort(game);
    if (port == nullptr) return true;
    // Replaces the last row's bytes with the title's header, in the order stageTitle reads it
    // back.
    payload.assign(1, kTitleEnvelope);
    putU32(payload, port->version());
    std::string message;
    if (!port->save(payload, message)) {
        error = "the title's native state refused to save: " + message;
        return false;
    }
    if (!take(kTitleSectionName, payload)) {
        error = "the title section could not be appended";
        return false;
    }
    return true;
}

// The writer copies nothing out until every section is in: on failure the half-built image goes
// away with it.
std::optional<std::vector<std::uint8_t>> buildImage(Game& game, std::string& error) {
    ImageWriter writer;
    const auto append = [&](std::string_view name, std::span<const std::uint8_t> payload) {
        return writer.append(name, payload);
    };
    if (!saveSections(game, append, error)) return std::nullopt;
    return std::move(writer.bytes);
}

// The title section must be present exactly when the title has a port; either mismatch is refused
// before anything is staged.
std::optional<ApplyReport> applyImage(Game& game, std::span<const std::uint8_t> bytes, std::string& error) {
    error.clear();
    std::optional<ParsedImage> image = ImageReader::parse(bytes, error);
    if (!image) return std::nullopt;
    NativeStatePort* port = nativePort(game);
    const auto title = image->find(kTitleSectionName);
    if (port == nullptr && title) {
        error = "this file carries a title state section and this title declares none "
                "(GameRuntime::nativeState(Core &) returns null); loading it would resume a guest whose native "
                "owners are at their power-on values";
        return std::nullopt;
    }
    if (port != nullptr && !title) {
        error = safe_format("this title owns native state (section '{}' version {}) and this file carries no title "
                            "section; loading it would desync on the first field",
                            port->name(), port->version());
        return std::nullopt;
    }
    const std::span<const SectionEntry> table = sectionTable();
    // Every row is looked up before staging begins, which is what lets the staging loop
    // dereference its lookups without a test.
    for (const SectionEntry& row : table) {
        if (!image->find(row.name)) {
            error = safe_format("the file carries {} sections and none of them is '{}', which this machine needs",
                                image->sections.size(), row.name);
            return std::nullopt;
        }
    }
    if (port != nullptr && !stageTitle(*port, *title, error)) return std::nullopt;
    // From here a refusal drops what the title staged, so nothing of the refused file lingers.
    const auto refuse = [port] {
        if (port != nullptr) port->discard();
        return std::nullopt;
    };

    // Every section decodes and passes its checks before any of them touches the machine.
    std::vector<std::unique_ptr<StagedSection>> staged;
    staged.reserve(table.size());
    // Rows are staged from the last to the first. The persist and apply loops walk the staged
    // list, so they follow this reversed order too.
    for (auto row = table.rbegin(); row != table.rend(); ++row) {
        SectionReader in(*image->find(row->name));
        std::unique_ptr<StagedSection> copy = row->stage(game, in, error);
        if (!copy) return refuse();
        staged.push_back(std::move(copy));
    }
    if (port != nullptr && !checkTitleImages(*port, *image, error)) return refuse();
    std::vector<std::string> notes;
    // Persisting is the last step that can refuse, and it finishes for all sections before the
    // first one is applied.
    for (const std::unique_ptr<StagedSection>& copy : staged)
        if (!copy->persist(game, notes, error)) return refuse();
    // No refusal is possible from here on. The title's native state goes in after the machine's
    // sections, so it is applied over a machine that already holds the file's state.
    for (const std::unique_ptr<StagedSection>& copy : staged) copy->apply(game);
    if (port != nullptr) port->apply(game.core);
    // A Start or Cross pressed before the load belongs to the machine the file replaced.
    if (game.fieldOwner != nullptr) game.fieldOwner->startOrCross = false;

    // The field count is read after the sections are applied, so it describes the loaded machine
    // and not the one it replaced.
    ApplyReport report{.sections = image->names,
                       .imageSize = bytes.size(),
                       .fields = game.timing.fieldsElapsed(),
                       .notes = std::move(notes)};
    // These notices come last, when both the machine and the title's state are in place; a title
    // without a replay state gets only the first, if it has a port.
    if (port != nullptr) port->restored(game.core);
    if (game::InBetweenReplay* replay = game.runtime->replayState(game.core)) replay->machineStateLoaded();
    return report;
}

bool saveFile(Core& core, const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no path given";
        return false;
    }
    Game* game = gameOf(core);
    if (game == nullptr) {
        error = "no machine surrounds this Core";
        return false;
    }
    // The image is complete in memory before the path is written, so a machine that refuses to
    // save leaves an existing file as it was.
    const auto image = buildImage(*game, error);
    if (!image) return false;
    if (!host::write_file(path, image->data(), image->size(), error)) return false;
    vantor::log::logf(vantor::log::kInfo, "state", "saved {}: {} bytes, {} sections, field {}", path, image->size(),
                      nativePort(*game) != nullptr ? 16 : 15, game->timing.fieldsElapsed());
    return true;
}

std::optional<ApplyReport> loadFile(Core& core, const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "no path given";
        return std::nullopt;
    }
    Game* game = gameOf(core);
    if (game == nullptr) {
        error = "no machine surrounds this Core";
        return std::nullopt;
    }
    const auto bytes = host::read_file(path, kLargestStateFile, error);
    if (!bytes) return std::nullopt;
    // Takes a Game and bytes only, so the path and Core checks above are this function's own part.
    auto report = applyImage(*game, *bytes, error);
    if (!report) return std::nullopt;
    std::string notes;
    // Each note brings its own separator: notes a and b end the log line with "; a; b", and no
    // notes add nothing.
    for (const std::string& note : report->notes) notes += "; " + note;
    vantor::log::logf(vantor::log::kInfo, "state", "loaded {}: {} bytes, {} sections, field {}, {} invalidation ranges{}",
                      path, report->imageSize, report->sections.size(), report->fields, report->invalidationRanges,
                      notes);
    return report;
}

}  // namespace psx::state
