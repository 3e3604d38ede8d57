/*
 * Turns the scratch path checks into a command's answer: a good place is returned, a refusal goes
 * to the reply sink, and the caller has only to stop on an empty result.
 */
#include "debug/commands/writable_path.hpp"

#include <expected>
#include <format>
#include <string>

namespace psx::debug {
namespace {

std::optional<ScratchPlace> taken(const ReplySink& reply, std::string_view head,
                                  std::expected<ScratchPlace, std::string> place) {
    // Moved, so the held directory goes along to the caller.
    if (place) return std::move(*place);
    reply(std::format("{} REFUSED: {}", head, place.error()));
    return std::nullopt;
}

}  // namespace

std::optional<ScratchPlace> writable_file(const ReplySink& reply, std::string_view head, std::string_view given) {
    return taken(reply, head, scratch_file(given));
}

std::optional<ScratchPlace> writable_directory(const ReplySink& reply, std::string_view head, std::string_view given) {
    return taken(reply, head, scratch_directory(given));
}

}  // namespace psx::debug
