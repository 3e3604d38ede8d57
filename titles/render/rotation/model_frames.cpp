/*
 * Decodes packed vertex frames out of guest memory and can blend two of them on the GTE.
 * readModelVertices takes an animation record, has readModelFrame decode frame A and, when the
 * blend byte asks for it, frame B, then runs one interpolation per vertex. Stream addresses come
 * from guest data, so readModelFrame reads through CheckedReads, and a read that misses guest
 * storage turns the whole frame into a logged refusal with an empty result.
 */
#include "titles/render/rotation/model_frames.hpp"

#include <cstring>

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/render/redraw/gte_state_scope.hpp"

namespace psx::game {

namespace {

constexpr std::uint32_t kInterpolate = 0x4A980011;  // INTPL with the shift flag
constexpr std::uint32_t kRegIr0 = 8;
constexpr std::uint32_t kRegIr1 = 9;
constexpr std::uint32_t kRegMac1 = 25;
constexpr std::uint32_t kRegFarRed = 21;

// Shifts on 32-bit words; right shifts arithmetic.
std::int32_t shl(std::int32_t v, int n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << n); }

// No frame holds more vertices than RAM holds base words.
constexpr std::uint32_t kMaxVertices = kRamSize / 4;

// Reads of guest data through pointers that guest data holds: a read outside guest storage
// reads 0 and marks the reader failed, instead of ending the process at the unmapped report.
class CheckedReads {
public:
    explicit CheckedReads(Core& core) : core_(core) {}

    template <class T>
    T read(std::uint32_t address) {
        const std::uint8_t* host = core_.hostPointer(address, sizeof(T));
        if (host == nullptr) {
            ok_ = false;
            return 0;
        }
        T value;
        std::memcpy(&value, host, sizeof value);
        return value;
    }
    bool ok() const { return ok_; }

private:
    Core& core_;
    // Once false it stays false, so one check after several reads covers them all.
    bool ok_ = true;
};

// Logged at the 1st, 2nd, 4th, 8th ... refusal, so a damaged model cannot flood the log.
std::uint64_t refusals = 0;

std::vector<ModelVertex> refuse(std::uint32_t header, std::uint32_t count) {
    if (vantor::log::dueToLog(refusals))
        vantor::log::logf(vantor::log::kWarn, "rotation",
                          "model frame at 0x{:08X} of {} vertices reads outside guest storage ({} so far)", header,
                          count, refusals);
    return {};
}

}  // namespace

std::vector<ModelVertex> readModelFrame(Core& core, std::uint32_t deltaTable, std::uint32_t header,
                                        std::uint32_t code, std::uint32_t count) {
    // Without this bound an absurd count would reach the reserve and the loop below.
    if (count > kMaxVertices) return refuse(header, count);
    CheckedReads guest(core);
    const std::uint32_t streamBase = guest.read<std::uint32_t>(header + 32);
    std::uint32_t baseWords = guest.read<std::uint32_t>(header + 12);
    if (!guest.ok()) return refuse(header, count);
    // The code word packs the halfword start (low 16 bits), the byte start relative to it in
    // 2-byte units (9 bits) and the first vertex's form (bit 25). Code 0x02030010 gives halfPos =
    // streamBase + 0x20, bytePos 6 beyond that, and mode 1.
    std::uint32_t halfPos = streamBase + 2 * (code & 0xFFFF);
    std::uint32_t bytePos = halfPos + 2 * ((code >> 16) & 0x1FF);
    std::uint32_t mode = (code >> 25) & 1;
    std::int32_t p = 0, q = 0, r = 0;
    std::vector<ModelVertex> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto v = guest.read<std::int32_t>(baseWords);
        baseWords += 4;
        if ((mode & 1) == 0) {
            const auto k = guest.read<std::uint8_t>(bytePos++);
            // Bits 1 to 7 of k pick a table word (k = 5 reads offset 8) and bit 0 is left for the
            // next vertex's form. The sum is unsigned so that it wraps, then splits into signed
            // fields of 11, 11 and 10 bits, the last doubled: s = 0x00200801 adds 1 to p and takes
            // 2 from q and 2 from r.
            const auto s =
                static_cast<std::int32_t>(guest.read<std::uint32_t>(deltaTable + 2 * (k & 0xFE)) + static_cast<std::uint32_t>(v));
            p += s >> 21;
            q -= shl(s, 11) >> 21;
            r -= shl(s, 22) >> 21;
            mode = k;
        } else {
            const auto h = guest.read<std::int16_t>(halfPos);
            // With bit 1 set the vertex is absolute: two halfwords replace p, q and r and the base
            // word goes unused, though baseWords has already moved past it. Otherwise both h and v
            // are deltas.
            if ((h & 2) != 0) {
                const auto g = guest.read<std::int16_t>(halfPos + 2);
                p = g >> 5;
                q = ((h >> 11) & 0x1E) | (shl(g, 26) >> 21);
                r = (shl(h, 20) >> 20) & ~3;
                halfPos += 4;
            } else {
                p += (h >> 9) + (v >> 21);
                q -= (shl(h, 21) >> 25) + (shl(v, 11) >> 21);
                r -= ((shl(h, 26) >> 25) & ~7) + (shl(v, 22) >> 21);
                halfPos += 2;
            }
            mode = static_cast<std::uint16_t>(h);
        }
        // Checked before the push, so a vertex built from the zeros of a failed read never gets
        // out.
        if (!guest.ok()) return refuse(header, count);
        out.push_back({p, q, r});
    }
    return out;
}

std::vector<ModelVertex> readModelVertices(Core& core, std::uint32_t deltaTable, std::uint32_t record,
                                           std::uint32_t count) {
    const std::uint8_t* fields = core.hostPointer(record, 20);
    if (fields == nullptr) return refuse(record, count);
    const auto field = [&](std::uint32_t offset) {
        std::uint32_t value;
        std::memcpy(&value, fields + offset, sizeof value);
        return value;
    };
    // The blend byte scaled to the GTE's 4096 = 1.0: 0x80 gives 0x800, one half, and 0xFF gives
    // 4080, so B is never fully reached.
    const std::uint32_t factor = ((field(0) >> 8) & 0xFF) * 16;
    std::vector<ModelVertex> a = readModelFrame(core, deltaTable, field(4), field(12), count);
    // A size other than count means the frame was refused, and that has been logged already.
    if (a.size() != count) return {};
    auto* gte = dynamic_cast<Gte*>(core.gte.get());
    // Without the machine's GTE there is nothing to blend with: frame A stands.
    if (factor == 0 || gte == nullptr) {
        for (ModelVertex& vertex : a) vertex = {vertex.y, vertex.z, vertex.x};
        return a;
    }
    // Read only when a blend is due, so a bad frame B does no harm while the factor is 0.
    const std::vector<ModelVertex> b = readModelFrame(core, deltaTable, field(8), field(16), count);
    if (b.size() != count) return {};
    // Must open before the first register write, because the blend overwrites IR, far colour and
    // MAC registers.
    GteStateScope saved(core);
    gte->writeData(kRegIr0, factor);
    // INTPL computes A + (B - A) * IR0 / 4096: 100 and 200 at 0x800 give 150. It overwrites IR1 to
    // IR3, so those are loaded again for each vertex, while IR0 survives the loop.
    for (std::size_t i = 0; i < a.size(); ++i) {
        gte->writeData(kRegIr1, static_cast<std::uint32_t>(a[i].x));
        gte->writeData(kRegIr1 + 1, static_cast<std::uint32_t>(a[i].y));
        gte->writeData(kRegIr1 + 2, static_cast<std::uint32_t>(a[i].z));
        gte->writeControl(kRegFarRed, static_cast<std::uint32_t>(b[i].x));
        gte->writeControl(kRegFarRed + 1, static_cast<std::uint32_t>(b[i].y));
        gte->writeControl(kRegFarRed + 2, static_cast<std::uint32_t>(b[i].z));
        gte->execute(kInterpolate);
        a[i] = {static_cast<std::int32_t>(gte->readData(kRegMac1 + 1)), static_cast<std::int32_t>(gte->readData(kRegMac1 + 2)),
                static_cast<std::int32_t>(gte->readData(kRegMac1))};
    }
    return a;
}

}  // namespace psx::game
