#pragma once
// Field-list streams for the refusal tests of the state sections: a stream that stores what it
// is given into the fields before it answers, and the damaged copies of a good stream.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/field_stream.hpp"

namespace state_test {

// Stores the bytes it is given into every field it names, exactly as given (no more than the
// field holds), then answers with the given result. A loader must not count on the stream to
// store nothing before it refuses, nor to store only what a command could have set.
class StoringStream final : public psx::state::FieldListStream {
public:
    using Entries = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
    StoringStream(Entries entries, int result) : entries_(std::move(entries)), result_(result) {}

    int section(psx::state::StreamDirection, std::span<const psx::state::StateField> fields,
                std::string_view) override {
        for (const auto& [key, bytes] : entries_)
            for (const psx::state::StateField& field : fields)
                if (field.key == key) std::memcpy(field.data, bytes.data(), std::min<std::size_t>(bytes.size(), field.size));
        return result_;
    }

private:
    Entries entries_;
    int result_;
};

// A damaged copy of a good stream, and what was done to it.
struct Damage {
    std::string what;
    std::vector<std::uint8_t> bytes;
};

// Every damaged copy of a good one-section stream: cut short at every length, once as it is and
// once with the section's size following the cut, and every length byte (of the section's size,
// of each entry's key length and size) changed in turn.
template <class Visit>
void forEachDamage(const std::vector<std::uint8_t>& good, Visit&& visit) {
    constexpr std::size_t kHeader = 36;  // 32-byte name, u32 body size
    for (std::size_t cut = 1; cut < good.size(); ++cut) {
        std::vector<std::uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        visit(Damage{"cut at " + std::to_string(cut), bytes});
        if (cut < kHeader) continue;
        const auto body = static_cast<std::uint32_t>(cut - kHeader);
        std::memcpy(bytes.data() + 32, &body, 4);
        visit(Damage{"cut at " + std::to_string(cut) + ", size following", std::move(bytes)});
    }
    std::vector<std::size_t> lengthBytes = {32, 33, 34, 35};
    for (std::size_t at = kHeader; at < good.size();) {
        const std::size_t keyLength = good[at];
        const std::size_t sizeAt = at + 1 + keyLength;
        std::uint32_t size = 0;
        std::memcpy(&size, good.data() + sizeAt, 4);
        lengthBytes.insert(lengthBytes.end(), {at, sizeAt, sizeAt + 1, sizeAt + 2, sizeAt + 3});
        at = sizeAt + 4 + size;
    }
    for (const std::size_t at : lengthBytes) {
        const std::uint8_t old = good[at];
        for (const std::uint8_t value : {std::uint8_t(old + 1), std::uint8_t(old - 1), std::uint8_t(old ^ 0x80),
                                         std::uint8_t{0}, std::uint8_t{0xFF}}) {
            if (value == old) continue;
            std::vector<std::uint8_t> bytes = good;
            bytes[at] = value;
            visit(Damage{"byte " + std::to_string(at) + " = " + std::to_string(value), std::move(bytes)});
        }
    }
}

}  // namespace state_test
