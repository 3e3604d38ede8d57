// The CD track texts that chdman writes into a CHD: "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE
// FRAMES:1234" ("CHTR") and the same with " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0" ("CHT2").

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "config/number_text.hpp"
#include "devices/cd/disc.hpp"

namespace psx::cd {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the fields in their fixed order; each token must start with its key and carry a value.
class FieldReader {
public:
    explicit FieldReader(std::string_view text) : rest(text) {}

    // Consumes the token even when it does not match, so a failed call cannot be retried with
    // another key. "FRAMES:1234" read with "FRAMES:" gives "1234"; "FRAMES:" alone is refused. The
    // result is a view into the caller's text.
    std::optional<std::string_view> next(std::string_view key) {
        std::size_t begin = 0;
        while (begin < rest.size() && isBlank(rest[begin])) ++begin;
        std::size_t end = begin;
        while (end < rest.size() && !isBlank(rest[end])) ++end;
        const std::string_view token = rest.substr(begin, end - begin);
        rest.remove_prefix(end);
        if (token.size() <= key.size() || !token.starts_with(key)) return std::nullopt;
        return token.substr(key.size());
    }

    std::optional<std::int32_t> number(std::string_view key) {
        const std::optional<std::string_view> value = next(key);
        if (!value) return std::nullopt;
        return parseDecimal(*value);
    }

private:
    static std::optional<std::int32_t> parseDecimal(std::string_view text) {
        const bool negative = text.starts_with('-');
        if (negative) text.remove_prefix(1);
        const std::optional<std::uint64_t> magnitude = psx::host::parse_unsigned(text, 10);
        if (!magnitude) return std::nullopt;
        // The negative range reaches one further: 2147483648 is accepted with a minus sign and
        // refused without. The negation below is done in 64 bits so that it cannot overflow.
        const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
        if (*magnitude > limit) return std::nullopt;
        return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                                  : static_cast<std::int64_t>(*magnitude));
    }

    std::string_view rest;
};

}  // namespace

bool parseTrackMetadata(std::string_view text, bool extended, std::int32_t& runningLba, TrackRecord& out,
                        TrackType* type) {
    FieldReader fields(text);
    // The reads must keep the order of the text, since each one consumes a token.
    const std::optional<std::int32_t> track = fields.number("TRACK:");
    const std::optional<std::string_view> typeName = fields.next("TYPE:");
    const std::optional<std::string_view> subtype = fields.next("SUBTYPE:");
    const std::optional<std::int32_t> frames = fields.number("FRAMES:");
    if (!track || !typeName || !subtype || !frames) return false;
    std::int32_t gap = 0, postgap = 0;
    bool storedGap = false;
    if (extended) {
        const std::optional<std::int32_t> pregapField = fields.number("PREGAP:");
        const std::optional<std::string_view> pregapType = fields.next("PGTYPE:");
        const std::optional<std::string_view> pregapSub = fields.next("PGSUB:");
        const std::optional<std::int32_t> postgapField = fields.number("POSTGAP:");
        if (!pregapField || !pregapType || !pregapSub || !postgapField) return false;
        gap = *pregapField;
        postgap = *postgapField;
        // A leading 'V' means that the pregap's frames are stored in the image and counted in
        // FRAMES.
        storedGap = pregapType->starts_with('V');
    }
    if (*track < 1 || *track > kMaxTracks || *frames <= 0 || gap < 0 || postgap < 0) return false;
    if ((*typeName != "AUDIO" && *typeName != "MODE2_RAW") || *subtype != "NONE") return false;
    // The stored pregap is subtracted from FRAMES below. Equal counts pass and leave a track of 0
    // frames, which Disc::validTable refuses.
    if (storedGap && *frames < gap) return false;

    const std::int32_t storedPregap = storedGap ? gap : 0;
    // Track 1 gets 150 unstored frames whatever PREGAP says; a stored pregap comes on top of them.
    const std::int32_t pregap = *track == 1 ? 150 : (storedGap ? 0 : gap);
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    // For track 2 with runningLba 1000, FRAMES 500, PREGAP 150 and no postgap, a stored pregap
    // gives start 1150, 350 frames and next LBA 1500; an unstored one gives start 1150, 500 frames
    // and next LBA 1650. The sums are 64-bit so that the limit check sees an overflow.
    const std::int64_t start = std::int64_t{runningLba} + pregap + storedPregap;
    const std::int64_t nextLba = start + postgap + (std::int64_t{*frames} - storedPregap);
    if (start >= kLimit || nextLba >= kLimit) return false;

    // Nothing is written before this point, so a refused text leaves the record and the running
    // LBA as they were.
    out = {};
    out.number = static_cast<std::uint8_t>(*track);
    out.start = static_cast<std::int32_t>(start);
    out.frames = *frames - storedPregap;
    out.pregap = pregap;
    out.storedPregap = storedPregap;
    out.postgap = postgap;
    runningLba = static_cast<std::int32_t>(nextLba);
    // TYPE was checked above to be one of two names, so anything but AUDIO is MODE2_RAW here.
    if (type) *type = *typeName == "AUDIO" ? TrackType::Audio : TrackType::Mode2Raw;
    return true;
}

}  // namespace psx::cd
