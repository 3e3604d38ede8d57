/*
 * Settles whether some bytes are exactly the boot executable a catalog record describes.
 * check_exe_identity does the judging: serial, size, PS-X EXE header, six header values, then the
 * digest where the record has one. The two readers, one for a path and one for a disc, fetch the
 * bytes, pass them to it and move them into the verdict only when it says Identified.
 * probe_catalog runs the path reader for each record and reduces the verdict to a status and a
 * reason. Verdicts and probe entries point into the caller's records, so those must outlive them.
 */
#include "provision/exe_identity.hpp"

#include <format>
#include <optional>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "devices/cd/disc.hpp"
#include "provision/psx_exe.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"
#include "support/sha2.hpp"

namespace psx::host {

namespace {

using vantor::log::kInfo;
using vantor::log::logf;

// Which titles have been identified without a digest in this process, so that the log says it
// once per title and not on every probe of the selector.
void noteDigestUnknown(const TitleIdentity& record) {
    // Function statics shared by all callers in the process; the mutex guards the set because
    // probes may come from more than one thread.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> noted;
    {
        const std::lock_guard lock(mutex);
        // emplace reports whether the serial was new, so test and insertion are one step under the
        // lock. The lock is released before the line is logged.
        if (!noted.emplace(record.serial).second) return;
    }
    logf(kInfo, "boot",
         "the SHA-256 of {}'s executable {} is not known to this build: it was identified by its serial, size and "
         "header",
         record.displayTitle, record.serial);
}

// Pointer distance from the start of the span, so `record` must be an element of `records` itself;
// a copy of it would give a meaningless index.
std::uint64_t positionOf(std::span<const TitleIdentity> records, const TitleIdentity& record) {
    return static_cast<std::uint64_t>(&record - records.data());
}

// Exact, case-sensitive match. The first record wins if a serial occurs twice, and null means no
// record has it.
const TitleIdentity* findSerial(std::span<const TitleIdentity> records, std::string_view serial) {
    for (const TitleIdentity& record : records)
        if (record.serial == serial) return &record;
    return nullptr;
}

ExeIdentity unsupportedSerial(std::string_view serial) {
    return {.kind = ExeVerdict::UnsupportedSerial,
            .record = nullptr,
            .message = std::format("unsupported executable serial {}", serial),
            .index = 0,
            .bytes = {}};
}

// Shared by the path reader, which knows the size before reading, and check_exe_identity, so both
// word the refusal alike.
ExeIdentity sizeMismatch(std::span<const TitleIdentity> records, const TitleIdentity& record, std::uint64_t actual) {
    return identity_mismatch(records, record,
                             std::format("expected {} bytes, got {}", record.executableSize, actual));
}

// Compared in this order; the first difference is the one reported.
struct HeaderField {
    std::string_view name;
    // Pointers to members pair a record's field with the header's, so one loop compares them all
    // and a further value needs just a row in the table below.
    std::uint32_t TitleIdentity::*expected;
    std::uint32_t PsxExeHeader::*parsed;
};

constexpr HeaderField kHeaderFields[] = {
    {"entry", &TitleIdentity::entry, &PsxExeHeader::entry},
    {"global pointer", &TitleIdentity::globalPointer, &PsxExeHeader::gp},
    {"text address", &TitleIdentity::textAddress, &PsxExeHeader::textAddress},
    {"text size", &TitleIdentity::textSize, &PsxExeHeader::textSize},
    {"stack address", &TitleIdentity::stackAddress, &PsxExeHeader::stackBase},
    {"stack offset", &TitleIdentity::stackOffset, &PsxExeHeader::stackOffset},
};

}  // namespace

std::string format_hex32(std::uint32_t value) { return std::format("0x{:X}", value); }

ExeIdentity identity_mismatch(std::span<const TitleIdentity> records, const TitleIdentity& record,
                              std::string_view detail) {
    return {.kind = ExeVerdict::IdentityMismatch,
            .record = &record,
            .message = std::format("{} identity mismatch: {}", record.serial, detail),
            .index = positionOf(records, record),
            .bytes = {}};
}

ExeIdentity check_exe_identity(std::string_view serial, std::span<const std::uint8_t> bytes,
                               std::span<const TitleIdentity> records) {
    const TitleIdentity* record = findSerial(records, serial);
    if (record == nullptr) return unsupportedSerial(serial);
    // The size is settled before the header is parsed or a digest computed, so a file of the wrong
    // length costs neither.
    if (bytes.size() != record->executableSize) return sizeMismatch(records, *record, bytes.size());

    const ParsedExe parsed = parse_psx_exe(bytes);
    if (!parsed.header)
        return {.kind = ExeVerdict::NotPsxExe,
                .record = record,
                .message = std::format("{} is not a PS-X EXE: {}", record->serial, parsed.refusal),
                .index = positionOf(records, *record),
                .bytes = {}};
    for (const HeaderField& field : kHeaderFields) {
        const std::uint32_t expected = record->*field.expected;
        // Reads as (*parsed.header).*(field.parsed): the optional is opened first, then the member
        // is picked. The refusal above guarantees that it holds a header.
        const std::uint32_t found = *parsed.header.*field.parsed;
        if (expected != found)
            return identity_mismatch(records, *record,
                                     std::format("{} expected {}, got {}", field.name, format_hex32(expected),
                                                 format_hex32(found)));
    }

    // A record without a digest is still identified, on serial, size and header alone; the only
    // trace is the log line.
    if (record->expectedDigest.empty()) {
        noteDigestUnknown(*record);
    } else {
        const std::string digest = sha256_hex(sha256_digest(bytes));
        // Compared as text, so a record's digest must be spelled just as sha256_hex spells it,
        // letter case included.
        if (digest != record->expectedDigest)
            return identity_mismatch(records, *record,
                                     std::format("SHA-256 expected {}, got {}", record->expectedDigest, digest));
    }
    return {.kind = ExeVerdict::Identified,
            .record = record,
            .message = std::format("{} selected {}", record->serial, record->displayTitle),
            .index = positionOf(records, *record),
            .bytes = {}};
}

ExeIdentity read_and_identify_executable(const std::filesystem::path& path, std::span<const TitleIdentity> records) {
    // Only the last path component counts: "assets/TVRA_310.41" looks up "TVRA_310.41". An unknown
    // name is refused before the file system is touched.
    const std::string serial = path.filename().string();
    const TitleIdentity* record = findSerial(records, serial);
    if (record == nullptr) return unsupportedSerial(serial);

    const auto unreadable = [&](std::string message) {
        return ExeIdentity{.kind = ExeVerdict::Unreadable,
                           .record = record,
                           .message = std::move(message),
                           .index = positionOf(records, *record),
                           .bytes = {}};
    };
    std::error_code error;
    // The error_code overload reports a missing file through `error` instead of throwing, and that
    // becomes the Unreadable verdict.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return unreadable(std::format("cannot read {}: {}", path.string(), error.message()));
    if (size != record->executableSize) return sizeMismatch(records, *record, size);

    std::string readError;  // the verdict names the file, not the reason
    std::optional<std::vector<std::uint8_t>> bytes = read_file(path.string(), record->executableSize, readError);
    if (!bytes) return unreadable(std::format("cannot read {}", path.string()));

    ExeIdentity verdict = check_exe_identity(serial, *bytes, records);
    // Moved only after the check has finished with them; other verdicts leave `bytes` empty, so a
    // refused file can't be used by mistake.
    if (verdict.kind == ExeVerdict::Identified) verdict.bytes = std::move(*bytes);
    return verdict;
}

ExeIdentity extract_executable_from_disc(cd::Disc& disc, const TitleIdentity& record) {
    // A span over the one record keeps the check from matching another title. It also makes the
    // verdict's index 0, which is not the title's place in the catalog.
    const std::span<const TitleIdentity> one(&record, 1);
    const std::string name(record.discFile);
    std::vector<std::uint8_t> bytes;
    // The empty name is tested first, so a record that names no disc file never reaches the disc.
    if (name.empty() || !disc.readFile(name.c_str(), bytes))
        return {.kind = ExeVerdict::Unreadable,
                .record = &record,
                .message = std::format("cannot read '{}' from the disc", name),
                .index = 0,
                .bytes = {}};
    ExeIdentity verdict = check_exe_identity(record.serial, bytes, one);
    if (verdict.kind == ExeVerdict::Identified) verdict.bytes = std::move(bytes);
    return verdict;
}

std::vector<ProbedTitle> probe_catalog(const std::filesystem::path& assetDirectory,
                                       std::span<const TitleIdentity> records) {
    std::vector<ProbedTitle> probed;
    probed.reserve(records.size());
    for (const TitleIdentity& record : records) {
        ProbedTitle entry{.title = &record,
                          .index = positionOf(records, record),
                          .path = title_executable_path(record, assetDirectory),
                          .bytes = {},
                          .status = ProbeStatus::NotProvisioned,
                          .reason = {}};
        // The reader looks the record up again by the path's file name, so the path has to end in
        // this title's serial to be judged against it.
        ExeIdentity verdict = read_and_identify_executable(entry.path, records);
        switch (verdict.kind) {
            case ExeVerdict::Identified:
                entry.status = ProbeStatus::Available;
                entry.bytes = std::move(verdict.bytes);
                break;
            case ExeVerdict::Unreadable:
                // The status stays at the NotProvisioned it was built with; only the reason is
                // filled in.
                entry.reason = "Not provisioned";
                break;
            case ExeVerdict::UnsupportedSerial:
            case ExeVerdict::NotPsxExe:
            case ExeVerdict::IdentityMismatch:
                entry.status = ProbeStatus::Refused;
                // One general text for the three refusals; the verdict's own message, with the
                // differing value, is dropped here.
                entry.reason = std::format("Identity mismatch: the provisioned executable is not {}", record.serial);
                break;
        }
        probed.push_back(std::move(entry));
    }
    return probed;
}

}  // namespace psx::host
