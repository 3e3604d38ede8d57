#include "provision/orvik_titles.hpp"

#include <array>

namespace psx::host {

namespace {

// The genuine executables' digests are not known to this build: identification proves these
// titles by their serial, size and header alone and says so in the log.
constexpr std::array<TitleIdentity, 3> kTitles = {{
    {.displayTitle = "Orvik Ascent",
     .serial = "TVRA_310.41",
     .shortId = "orvik1",
     .executableSize = 0x66000,
     .expectedDigest = {},
     .entry = 0x8005B8E0,
     .globalPointer = 0,
     .textAddress = 0x80010000,
     .textSize = 0x65800,
     .stackAddress = 0x801FFFF0,
     .stackOffset = 0,
     .discEnvVar = "TANDREL_ORVIK_DISC",
     .discFile = "TVRA_310.41"},
    {.displayTitle = "Orvik 2: Tolmar's Gambit",
     .serial = "TVRA_310.52",
     .shortId = "orvik2",
     .executableSize = 0x57800,
     .expectedDigest = {},
     .entry = 0x8005478C,
     .globalPointer = 0,
     .textAddress = 0x80010000,
     .textSize = 0x57000,
     .stackAddress = 0x801FFFF0,
     .stackOffset = 0,
     .discEnvVar = "TANDREL_ORVIK2_DISC",
     .discFile = "TVRA_310.52"},
    {.displayTitle = "Orvik: Season of Embers",
     .serial = "TVRA_310.63",
     .shortId = "orvik3",
     .executableSize = 0x5D000,
     .expectedDigest = {},
     .entry = 0x80059444,
     .globalPointer = 0,
     .textAddress = 0x80010000,
     .textSize = 0x5C800,
     .stackAddress = 0x801FFFF0,
     .stackOffset = 0,
     .discEnvVar = "TANDREL_ORVIK3_DISC",
     .discFile = "TVRA_310.63"},
}};

}  // namespace

std::span<const TitleIdentity> orvik_titles() { return kTitles; }

}  // namespace psx::host
