#include "devices/cd/disc_host.hpp"

#include <fstream>
#include <optional>

#include "app/chd_drop_in.hpp"
#include "platform/environment.hpp"

namespace psx::cd {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

std::optional<std::string> dotenvValue(std::string_view name) {
    std::ifstream file(".env");
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || trimmed(std::string_view(line).substr(0, equals)) != name) continue;
        return std::string(trimmed(std::string_view(line).substr(equals + 1)));
    }
    return std::nullopt;
}

class WorkingDirectoryHost final : public DiscHost {
public:
    std::string setting(std::span<const std::string_view> names) const override {
        for (std::string_view name : names) {
            const std::optional<std::string> value = platform::env_lookup(name);
            if (value && !value->empty()) return *value;
        }
        for (std::string_view name : names)
            if (std::optional<std::string> value = dotenvValue(name)) return *value;
        return {};
    }

    bool findDropIn(char* buffer, std::size_t size) const override {
        return psx::host::find_chd_drop_in(buffer, size);
    }
};

const WorkingDirectoryHost kWorkingDirectoryHost;
const DiscHost* g_host = nullptr;

}  // namespace

const DiscHost& discHost() { return g_host ? *g_host : kWorkingDirectoryHost; }

void setDiscHost(const DiscHost* host) { g_host = host; }

}  // namespace psx::cd
