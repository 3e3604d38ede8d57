#include "debug/commands/writable_path.hpp"

#include "debug/commands/scratch_path.hpp"

#include <format>

namespace psx::debug {

std::optional<std::string> writable_path(const ReplySink& reply, std::string_view head, std::string_view given) {
    auto path = scratch_path(given);
    if (!path) {
        reply(std::format("{} REFUSED: {}", head, path.error()));
        return std::nullopt;
    }
    return path->string();
}

}  // namespace psx::debug
