#include "devices/cd/disc_host.hpp"

#include <vector>

#include "config/dotenv.hpp"
#include "devices/cd/chd_drop_in.hpp"

namespace psx::cd {

namespace {

class WorkingDirectoryHost final : public DiscHost {
public:
    // Through the one lookup that remembers the names, so that the environment audit counts a
    // title's disc variable as title-supplied rather than unknown.
    std::string setting(std::span<const std::string_view> names) const override {
        return psx::config::read_dotenv(names);
    }

    bool findDropIn(char* buffer, std::size_t size) const override {
        return psx::host::find_chd_drop_in(buffer, size);
    }
};

const WorkingDirectoryHost kWorkingDirectoryHost;
const DiscHost* g_host = nullptr;

}  // namespace

void declare_disc_variables(std::span<const char* const> titleVariables) {
    std::vector<std::string_view> names{kGenericDiscVariable};
    for (const char* name : titleVariables) {
        if (name != nullptr) names.emplace_back(name);
    }
    psx::config::remember_title_variables(names);
}

const DiscHost& discHost() { return g_host ? *g_host : kWorkingDirectoryHost; }

void setDiscHost(const DiscHost* host) { g_host = host; }

}  // namespace psx::cd
