#include "devices/cd/disc_host.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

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
        std::error_code error;
        std::string found;
        int count = 0;
        std::filesystem::directory_iterator it(".", error), end;
        for (; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            if (!it->is_regular_file(ignored) || it->path().extension() != ".chd") continue;
            found = it->path().filename().string();
            ++count;
        }
        if (error || count != 1 || found.size() + 1 > size) return false;
        std::memcpy(buffer, found.c_str(), found.size() + 1);
        return true;
    }
};

const WorkingDirectoryHost kWorkingDirectoryHost;
const DiscHost* g_host = nullptr;

}  // namespace

const DiscHost& discHost() { return g_host ? *g_host : kWorkingDirectoryHost; }

void setDiscHost(const DiscHost* host) { g_host = host; }

}  // namespace psx::cd
