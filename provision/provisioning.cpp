/*
 * Makes sure a title's executable lies at a given path, taking it from the disc if need be.
 * provision_executable first judges what is there, through isRefusedCopy, and leaves it unless it
 * is proven wrong. Otherwise extractFromDisc reads and identifies the disc's file, and only
 * identified bytes are written over the path. Each failure is logged and ends as Missing.
 */
#include "provision/provisioning.hpp"

#include <span>
#include <string>
#include <system_error>

#include "devices/cd/disc.hpp"
#include "provision/exe_identity.hpp"
#include "provision/saved_disc.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

// The disc, with its read-ahead workers, lives only as long as the extraction.
ExeIdentity extractFromDisc(const TitleIdentity& title) {
    cd::Disc disc;
    disc.forTitle(SavedDisc(title));
    return extract_executable_from_disc(disc, title);
}

// A regular file at the path that is provably not the title's executable: an extraction that was
// cut short, or a file that was damaged or swapped since.
bool isRefusedCopy(const TitleIdentity& title, const std::filesystem::path& path, std::string& why) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    // With a record size of 0x66000, a copy cut off at 0x65000 bytes comes back as
    // IdentityMismatch without being read. The path's file name must be the title's serial, or the
    // verdict is UnsupportedSerial and the file is left alone.
    const ExeIdentity verdict = read_and_identify_executable(path, std::span(&title, 1));
    // Only these two verdicts prove the content wrong. A file that could not be read is not proven
    // wrong, so it is not overwritten.
    if (verdict.kind != ExeVerdict::NotPsxExe && verdict.kind != ExeVerdict::IdentityMismatch) return false;
    why = verdict.message;
    return true;
}

}  // namespace

ProvisionResult provision_executable(const TitleIdentity& title, const std::filesystem::path& path) {
    const std::string pathText = path.string();
    const bool present = path_exists(pathText);
    std::string refusal;
    // Whatever exists and is not refused counts as there, even a directory; `refusal` is filled
    // only when the copy was refused.
    if (present && !isRefusedCopy(title, path, refusal)) return ProvisionResult::AlreadyThere;
    if (present)
        logf(kWarn, "provision", "{} is not {}'s executable ({}): extracting it again from the disc", pathText,
             title.displayTitle, refusal);

    if (title.discFile.empty()) {
        logf(kWarn, "provision", "{} is missing and {} names no executable on its disc", pathText, title.displayTitle);
        return ProvisionResult::Missing;
    }
    const ExeIdentity verdict = extractFromDisc(title);
    // Tested before the write, so a failed extraction leaves a refused copy as it was.
    if (verdict.kind != ExeVerdict::Identified) {
        logf(kWarn, "provision", "{} is missing and {}'s disc did not supply it: {}", pathText, title.displayTitle,
             verdict.message);
        return ProvisionResult::Missing;
    }
    std::string error;
    if (!write_file(pathText, verdict.bytes.data(), verdict.bytes.size(), error)) {
        logf(kError, "provision", "{}", error);
        return ProvisionResult::Missing;
    }
    logf(kInfo, "provision", "extracted {} from {}'s disc to {}", title.discFile, title.displayTitle, pathText);
    return ProvisionResult::Extracted;
}

}  // namespace psx::host
