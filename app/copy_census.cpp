/*
 * Keeps a fixed hash table of copy counts per call site and writes it out as text. arm_census
 * turns counting on and registers dump_census with atexit; between the two, count may run on many
 * threads at once, using only atomics. Totals are kept apart from the slots, so copies that find
 * no slot still show in them and in the dropped counters.
 */
#include "app/copy_census.hpp"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/debug_knobs.hpp"

namespace psx::host {

namespace {

// Initialised at compile time, so copies made by static constructors already find a valid, unarmed
// table.
constinit CopyCensus g_census{};

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr const char* kDefaultPath = "scratch/raw/memcensus.txt";

bool parse_hex_whole(const char* text, std::size_t length, std::uint64_t& value) {
    if (length == 0) return false;
    value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // Refuses a digit that would push bits out at the top: sixteen digits fit, and a
        // seventeenth is accepted only while the leading ones are zeros.
        if (value >> 60 != 0) return false;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One line of /proc/self/maps: "start-end perms offset device inode   path".
void write_map_line(std::FILE* out, const char* line) {
    const char* fields[5];
    std::size_t lengths[5];
    const char* at = line;
    for (int f = 0; f < 5; ++f) {
        while (is_blank(*at)) ++at;
        fields[f] = at;
        while (*at != '\0' && !is_blank(*at) && *at != '\n') ++at;
        lengths[f] = static_cast<std::size_t>(at - fields[f]);
    }
    while (is_blank(*at)) ++at;
    const char* pathEnd = at + std::strlen(at);
    while (pathEnd > at && (is_blank(pathEnd[-1]) || pathEnd[-1] == '\n' || pathEnd[-1] == '\r')) --pathEnd;

    const char* dash = static_cast<const char*>(std::memchr(fields[0], '-', lengths[0]));
    if (dash == nullptr) return;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (!parse_hex_whole(fields[0], static_cast<std::size_t>(dash - fields[0]), start)) return;
    if (!parse_hex_whole(dash + 1, lengths[0] - static_cast<std::size_t>(dash - fields[0]) - 1, end)) return;
    // Keeps executable mappings that have a path: "r-xp" has 'x' as its third character, "rw-p"
    // does not.
    if (lengths[1] < 3 || fields[1][2] != 'x' || pathEnd == at) return;
    std::fprintf(out, "# map %llx %llx %.*s\n", static_cast<unsigned long long>(start),
                 static_cast<unsigned long long>(end), static_cast<int>(pathEnd - at), at);
}

}  // namespace

// The shift leaves the top 12 bits of the product, 0 to 4095, which is exactly the range of
// kSlots; changing the table's size means changing the shift.
int CopyCensus::home_slot(std::uint64_t site) { return static_cast<int>((site * kGolden) >> 52); }

void CopyCensus::count(std::uint64_t site, std::uint64_t count) {
    calls.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(count, std::memory_order_relaxed);
    const int home = home_slot(site);
    for (int probe = 0; probe < kProbes; ++probe) {
        // Probing wraps at the end of the table: home 4090 with probe 10 gives 4100 % 4096, slot
        // 4.
        CensusSlot& slot = slots[static_cast<std::size_t>((home + probe) % kSlots)];
        std::uint64_t held = slot.site.load(std::memory_order_acquire);
        // A failed exchange puts the winner's site into held, so a thread that loses the race to
        // the same site still counts in this slot. Slots are not released, so a claimed site stays
        // where it is.
        if (held == 0 && slot.site.compare_exchange_strong(held, site, std::memory_order_acq_rel)) held = site;
        if (held != site) continue;
        slot.calls.fetch_add(1, std::memory_order_relaxed);
        slot.bytes.fetch_add(count, std::memory_order_relaxed);
        return;
    }
    // All kProbes slots belong to other sites; the copy is already in the totals and is added to
    // the dropped ones as well.
    droppedCalls.fetch_add(1, std::memory_order_relaxed);
    droppedBytes.fetch_add(count, std::memory_order_relaxed);
}

void CopyCensus::write(std::FILE* out, std::FILE* maps) const {
    int sites = 0;
    for (const CensusSlot& slot : slots) sites += slot.site.load(std::memory_order_relaxed) != 0 ? 1 : 0;
    const auto value = [](const std::atomic<std::uint64_t>& word) {
        return static_cast<unsigned long long>(word.load(std::memory_order_relaxed));
    };
    std::fprintf(out, "# memcensus calls=%llu bytes=%llu sites=%d/%d dropped_calls=%llu dropped_bytes=%llu\n",
                 value(calls), value(bytes), sites, kSlots, value(droppedCalls), value(droppedBytes));
    std::fputs("# BLIND TO: compiler-inlined copies (no call to wrap), copies made INSIDE a shared object\n"
               "# (--wrap only rewrites references from this link), and anything outside the armed window.\n",
               out);
    for (const CensusSlot& slot : slots) {
        if (slot.site.load(std::memory_order_relaxed) == 0) continue;
        std::fprintf(out, "%016llx %llu %llu\n", value(slot.site), value(slot.calls), value(slot.bytes));
    }
    if (maps == nullptr) return;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) write_map_line(out, line);
}

CopyCensus& copy_census() { return g_census; }

void arm_census() {
    if (!config::memcensus()) return;
    g_census.armed.store(1, std::memory_order_relaxed);
    std::atexit(dump_census);
}

void dump_census() {
    // Does nothing when never armed or already written, so a direct call followed by the one at
    // exit writes one table.
    if (g_census.armed.load(std::memory_order_relaxed) != 1 || g_census.dumped.load(std::memory_order_relaxed) != 0)
        return;
    g_census.dumped.store(1, std::memory_order_relaxed);
    // Disarmed before the file is opened, so copies made while writing do not change the table
    // being printed.
    g_census.armed.store(0, std::memory_order_relaxed);
    const std::string chosen = config::memcensus_out();
    std::FILE* out = std::fopen(chosen.empty() ? kDefaultPath : chosen.c_str(), "w");
    if (out == nullptr) return;
    // The map is optional: if it cannot be opened, write gets null and leaves out the "# map"
    // lines.
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    g_census.write(out, maps);
    if (maps != nullptr) std::fclose(maps);
    std::fclose(out);
}

}  // namespace psx::host
