#pragma once
// The host fonts the outline tests draw with: under TANDREL_ASSET_DIR when it is set, else under
// the source tree (the bootstrap copies them there; they are not in git).

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace outline_test {

inline std::optional<std::string> fontPath(const std::string& name) {
    const char* assets = std::getenv("TANDREL_ASSET_DIR");
    const std::filesystem::path root = assets != nullptr && *assets != 0 ? std::filesystem::path(assets) : TANDREL_SOURCE_DIR;
    const std::filesystem::path path = root / "assets/rml/fonts" / name;
    if (!std::filesystem::exists(path)) return std::nullopt;
    return path.string();
}

}  // namespace outline_test
