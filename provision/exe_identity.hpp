#pragma once
// Whether an executable is exactly a title's boot executable: its serial (the file's name) picks
// the catalog record, then its size, its PS-X EXE header, six header values and its SHA-256 must
// all be what the record expects. The one verdict serves provisioning, the first-run setup, the
// boot of an explicit path and the title selector's probe. Nothing here throws; callers log.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "provision/title_identity.hpp"

namespace psx::cd {
struct Disc;
}

namespace psx::host {

enum class ExeVerdict : std::uint8_t {
    Identified = 0,
    UnsupportedSerial = 1,
    Unreadable = 2,
    NotPsxExe = 3,
    IdentityMismatch = 4,
};

struct ExeIdentity {
    ExeVerdict kind = ExeVerdict::UnsupportedSerial;
    const TitleIdentity* record = nullptr;  // the record whose serial matched
    std::string message;
    std::uint64_t index = 0;  // the record's position in the records searched
    std::vector<std::uint8_t> bytes;  // the executable, kept only when identified by a reader
};

enum class ProbeStatus : std::uint8_t { Available = 0, NotProvisioned = 1, Refused = 2 };

// One title as the selector sees it.
struct ProbedTitle {
    const TitleIdentity* title = nullptr;
    std::uint64_t index = 0;
    std::filesystem::path path;  // where its provisioned executable lives
    std::vector<std::uint8_t> bytes;  // the proven executable; empty unless available
    ProbeStatus status = ProbeStatus::NotProvisioned;
    std::string reason;  // empty when available
};

ExeIdentity check_exe_identity(std::string_view serial, std::span<const std::uint8_t> bytes,
                               std::span<const TitleIdentity> records);

// A kind 4 verdict for the record: its serial + " identity mismatch: " + detail.
ExeIdentity identity_mismatch(std::span<const TitleIdentity> records, const TitleIdentity& record,
                              std::string_view detail);

// The path's file name is the serial looked up; a file of the wrong size is never read.
ExeIdentity read_and_identify_executable(const std::filesystem::path& path, std::span<const TitleIdentity> records);

// Reads the record's disc file from the disc's file system and identifies it against the record.
ExeIdentity extract_executable_from_disc(cd::Disc& disc, const TitleIdentity& record);

// One entry per record, in catalog order.
std::vector<ProbedTitle> probe_catalog(const std::filesystem::path& assetDirectory,
                                       std::span<const TitleIdentity> records);

// "0x" and upper-case digits without leading zeros.
std::string format_hex32(std::uint32_t value);

}  // namespace psx::host
