#pragma once
// What locating a disc image asks of the host: a setting from the process environment or the
// working directory's .env file, and a *.chd file dropped into the working directory.
// The default answers read the real environment and directory; tests put their own in.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace psx::cd {

// Looked up after the title's own disc variable.
inline constexpr std::string_view kGenericDiscVariable = "TANDREL_DISC";

class DiscHost {
public:
    virtual ~DiscHost() = default;
    // The value of the first name set and non-empty in the environment, else of the first name
    // found in ./.env (names in list order), else empty.
    virtual std::string setting(std::span<const std::string_view> names) const = 0;
    // The path of the first "*.chd" file (any letter case) in the working directory,
    // NUL-terminated, when it fits.
    virtual bool findDropIn(char* buffer, std::size_t size) const = 0;
};

// The titles' disc variables and the generic one, made known to the environment audit as the
// titles' own before any disc is looked for; null names are skipped.
void declare_disc_variables(std::span<const char* const> titleVariables);

const DiscHost& discHost();
// Null puts the default back. The host must outlive its use.
void setDiscHost(const DiscHost* host);

}  // namespace psx::cd
