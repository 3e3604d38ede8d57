/*
 * Generates the guest calls that exercise four routines and ties each routine to its instruction
 * words and its call generator. A generator takes a call index and a random engine: low indices
 * walk a fixed table of edge cases, later ones draw their inputs. What comes back is a list of
 * registers and guest words to set before the routine runs. The accessors at the end build a twin
 * on first use; its spans point into the arrays above, which therefore need static storage.
 */
#include "tests/support_title/orvik1_twins/twins.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <format>

#include "machine/core.hpp"

namespace orvik1_twins {

namespace {

constexpr std::uint32_t kRandWords[] = {
#include "rand.inc"
};
constexpr std::uint32_t kLevelTransitionWords[] = {
#include "level_transition_update.inc"
};
constexpr std::uint32_t kFrameRoutine1Words[] = {
#include "frame_routine_1.inc"
};
constexpr std::uint32_t kFrameRoutine2Words[] = {
#include "frame_routine_2.inc"
};
constexpr std::uint32_t kFrameRoutine3Words[] = {
#include "frame_routine_3.inc"
};
constexpr std::uint32_t kLoadStepWords[] = {
#include "load_step.inc"
};
constexpr std::uint32_t kCdLoaderWords[] = {
#include "cd_loader.inc"
};
constexpr std::uint32_t kArchiveTransferWords[] = {
#include "archive_transfer.inc"
};
constexpr std::uint32_t kCdPositionWords[] = {
#include "cd_position.inc"
};
constexpr std::uint32_t kTableSquareRootWords[] = {
#include "table_square_root.inc"
};

constexpr std::uint32_t kSeed = 0x80075AC0;
constexpr std::uint32_t kGameState = 0x800757D8;
constexpr std::uint32_t kLoadStage = 0x80075864;
constexpr std::uint32_t kStageWord = 0x8007576C;
constexpr std::uint32_t kTally = 0x800756B0;
constexpr std::uint32_t kLoaderWords[] = {0x80076B94, 0x80076B9C, 0x80076BB8, 0x8007588C, 0x800756E0, 0x80076B98};

// The list must not be empty, since size() - 1 would wrap. A value listed more than once is drawn
// that much more often, which the tables in randomStory use as weights.
std::uint32_t pick(std::mt19937& random, std::span<const std::uint32_t> values) {
    return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
}
std::uint32_t between(std::mt19937& random, std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
}

// ---- rand ----

TwinCall randCall(std::uint32_t index, std::mt19937& random) {
    static constexpr std::uint32_t kEdgeSeeds[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 12345, 0x41C67EA6, 2};
    const std::uint32_t seed = index < std::size(kEdgeSeeds) ? kEdgeSeeds[index] : static_cast<std::uint32_t>(random());
    return {std::format("seed 0x{:08X}", seed), {}, {{kSeed, seed}}, {}};
}

// ---- level transition ----

struct Row {
    // The defaults let a story give just {12} for a row that sets a stage and nothing else: word
    // 0, state 1, tally 0.
    std::int32_t stage;
    std::uint32_t word = 0;
    std::uint32_t state = 1;
    std::uint32_t tally = 0;
};

struct LoadStory {
    const char* what;
    Row start;
    std::vector<Row> script;
};

// Turns a story into guest words alone, with no registers. The log count and the taken count are
// zeroed so that nothing carries over from an earlier call.
TwinCall loadCall(const LoadStory& story) {
    TwinCall call{story.what, {}, {}, {}};
    call.words = {{kGameState, story.start.state},
                  {kLoadStage, static_cast<std::uint32_t>(story.start.stage)},
                  {kStageWord, story.start.word},
                  {kTally, story.start.tally},
                  {kCallLog, 0},
                  {kLoadScriptTaken, 0},
                  {kLoadScriptRows, static_cast<std::uint32_t>(story.script.size())}};
    // Row i takes four words at kLoadScript + 16 i, so row 2 starts at 0x801F0230. Scripts must
    // fit in kLoadScriptCapacity rows, as those built here do, to match the row count written
    // above.
    for (std::size_t i = 0; i < story.script.size() && i < kLoadScriptCapacity; ++i) {
        const std::uint32_t at = kLoadScript + 16 * static_cast<std::uint32_t>(i);
        const Row& row = story.script[i];
        call.words.insert(call.words.end(), {{at, static_cast<std::uint32_t>(row.stage)},
                                             {at + 4, row.word},
                                             {at + 8, row.state},
                                             {at + 12, row.tally}});
    }
    return call;
}

// Fills the whole script with stage 5 and the words 1 to 16, so each row differs from the one
// before in the stage-5 word alone.
std::vector<Row> stageFiveProgress() {
    std::vector<Row> rows;
    for (std::uint32_t word = 1; word <= kLoadScriptCapacity; ++word) rows.push_back({5, word});
    return rows;
}

// A story's position is its call index: the 17 stories take indices 0 to 16, and adding one moves
// the start of the random calls. The list is static because callers get a reference to it.
const std::vector<LoadStory>& loadStories() {
    static const std::vector<LoadStory> stories = {
        {"tally set at stage 11: no load step", {11, 0, 1, 1}, {{12}}},
        {"tally set at stage 12: no load step", {12, 0, 1, 1}, {{13}}},
        {"tally set at stage 10: steps until stage 11", {10, 0, 1, 1}, {{11, 0, 1, 1}, {12}}},
        {"a step that keeps the key ends after it", {3}, {{3}, {4}}},
        {"stage 5 to 6 from a small stage-5 word", {5, 0x10}, {{6}, {7}}},
        {"stage 5 to 6 from a large stage-5 word", {5, 0x1000}, {{6}, {7}}},
        {"the stage-5 word grows", {5, 0}, {{5, 1}, {5, 2}, {5, 2}, {5, 3}}},
        {"the stage-5 word wraps its 32 bits", {5, 0xFFFFFFFF}, {{5, 0}, {6}}},
        {"progress until the game leaves its loading state", {2}, {{3}, {4, 0, 2}, {5}}},
        {"progress up to stage 12", {9}, {{10}, {11}, {12}, {13}}},
        {"a step to stage 11 that sets the tally is the last", {9}, {{10}, {11, 0, 1, 1}, {12}}},
        {"at stage 11 without the tally the steps go on", {10}, {{11}, {12}, {13}}},
        {"not loading: one step all the same", {3, 0, 2}, {{4, 0, 2}, {5, 0, 2}}},
        {"from a negative stage", {-1}, {{0}, {1}, {1}}},
        {"a stage that falls back", {4}, {{2}, {3}}},
        {"a script that ends", {0}, {{1}, {2}}},
        {"a whole script of progress", {5, 0}, stageFiveProgress()},
    };
    return stories;
}

LoadStory randomStory(std::mt19937& random) {
    static constexpr std::uint32_t kWords[] = {0, 1, 2, 255, 256, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
    static constexpr std::uint32_t kStates[] = {1, 1, 1, 1, 2};
    static constexpr std::uint32_t kTallies[] = {0, 0, 0, 1};
    // 0xFFFFFFFF becomes -1 once cast to a signed step. Half the draws advance the stage by one;
    // the others step back, stay or skip a stage.
    static constexpr std::uint32_t kMoves[] = {0xFFFFFFFF, 0, 1, 1, 1, 2};
    const auto word = [&] { return random() % 4 == 0 ? static_cast<std::uint32_t>(random()) : pick(random, kWords); };
    // The start stage runs from -1 to 13. Initialisers in braces are evaluated left to right, so
    // the draws keep a fixed order and the same engine state gives the same story.
    LoadStory story{"random", {static_cast<std::int32_t>(between(random, 0, 14)) - 1, word(), pick(random, kStates),
                               pick(random, kTallies)}, {}};
    std::int32_t stage = story.start.stage;
    const std::uint32_t rows = between(random, 0, kLoadScriptCapacity);
    for (std::uint32_t i = 0; i < rows; ++i) {
        // Moves add up: from stage 4, draws of 1, 1 and -1 give rows at 5, 6 and 5.
        stage += static_cast<std::int32_t>(pick(random, kMoves));
        story.script.push_back({stage, word(), pick(random, kStates), pick(random, kTallies)});
    }
    return story;
}

TwinCall levelTransitionCall(std::uint32_t index, std::mt19937& random) {
    const std::vector<LoadStory>& stories = loadStories();
    if (index < stories.size()) return loadCall(stories[index]);
    return loadCall(randomStory(random));
}

// ---- CD loader ----

struct Read {
    std::uint32_t base, destination, length, offset, archive;
};

TwinCall cdCall(const Read& read, std::mt19937& random) {
    // v0 starts random, so a return value left unset does not look like a steady result. kStack +
    // 16 is the slot of a fifth argument in the MIPS o32 convention.
    TwinCall call{std::format("base {} dest 0x{:08X} len {} offset 0x{:X} archive {}", read.base, read.destination,
                              read.length, read.offset, read.archive),
                  {{psx::kRegA0, read.base},
                   {psx::kRegA0 + 1, read.destination},
                   {psx::kRegA0 + 2, read.length},
                   {psx::kRegA0 + 3, read.offset},
                   {psx::kRegV0, static_cast<std::uint32_t>(random())}},
                  {{kArchiveSize, read.archive}, {kStack + 16, static_cast<std::uint32_t>(random())}, {kCallLog, 0}},
                  {}};
    // Words a refused or partial read must leave as they were.
    for (std::uint32_t address : kLoaderWords) call.words.push_back({address, static_cast<std::uint32_t>(random())});
    return call;
}

TwinCall cdLoaderCall(std::uint32_t index, std::mt19937& random) {
    constexpr std::uint32_t kDestination = 0x80100000;
    constexpr std::uint32_t kWhole = 0x100000;
    constexpr std::uint32_t kBase = kArchiveBaseSector;
    // Lengths sit on and around multiples of the 2048-byte sector. In a 4096-byte archive, length
    // 2048 at offset 2048 stops exactly at the end and 2049 goes one byte past. The last row
    // starts at sector 255 (0x7F800 / 2048) and its 3000 bytes run into sector 256, so it needs
    // 257 sectors, which is kArchiveReachSectors.
    static constexpr Read kEdges[] = {
        {kBase, kDestination, 0, 0, kWhole},          {kBase, kDestination, 1, 0, kWhole},
        {kBase, kDestination, 2047, 0, kWhole},       {kBase, kDestination, 2048, 0, kWhole},
        {kBase, kDestination, 2049, 0, kWhole},       {kBase, kDestination + 3, 4096, 2048, kWhole},
        {kBase, kDestination, 6145, 0x8000, kWhole},  {kBase, kDestination, 2048, 2048, 4096},
        {kBase, kDestination, 2049, 2048, 4096},      {kBase, kDestination, 1, 4096, 4096},
        {kBase, kDestination, 0, 4096, 4096},         {kBase, kDestination + 1, 3000, 0x7F800, kWhole},
    };
    if (index < std::size(kEdges)) return cdCall(kEdges[index], random);
    static constexpr std::uint32_t kLengths[] = {0, 1, 2, 2047, 2048, 2049, 4095, 4096, 4097, 6144};
    const std::uint32_t length = random() % 2 == 0 ? pick(random, kLengths) : between(random, 0, 3 * 2048 + 1);
    // Offsets are whole sectors up to 0x20000. At offset 8192 and length 3000, a shortened archive
    // has from 4096 to 11192 bytes: up to 8192 it holds none of the read, at 11192 all of it.
    const std::uint32_t offset = 2048 * between(random, 0, 64);
    // Mostly whole reads; now and then the archive ends inside the read or before it.
    const std::uint32_t archive =
        random() % 5 != 0 ? kWhole : between(random, offset > 4096 ? offset - 4096 : 0, offset + length);
    const Read read{kBase, kDestination + between(random, 0, 0x40000), length, offset, archive};
    return cdCall(read, random);
}

// ---- table square root ----

TwinCall tableSquareRootCall(std::uint32_t index, std::mt19937& random) {
    // From 0x3F on the values come in pairs on either side of a power of four, such as 0x3F and
    // 0x40, until the last, the largest non-negative value.
    static constexpr std::uint32_t kEdgeValues[] = {0,          1,          2,          3,          0x3F,
                                                    0x40,       0xFF,       0x100,      0x3FF,      0x400,
                                                    0x00FFFFFF, 0x01000000, 0x3FFFFFFF, 0x40000000, 0x7FFFFFFF};
    // Any non-negative value: a random word brought down by a random shift reaches every count.
    const std::uint32_t value = index < std::size(kEdgeValues) ? kEdgeValues[index]
                                                              : (static_cast<std::uint32_t>(random()) >> 1) >>
                                                                    between(random, 0, 30);
    TwinCall call{std::format("value 0x{:08X}", value),
                  {{psx::kRegA0, kSquareRootTable}, {psx::kRegA1, value}, {psx::kRegA2, kSquareRootResult}},
                  {},
                  {}};
    // A table of roots, one signed halfword per mantissa m of 64..255 (512 sqrt m, so that the
    // root comes out with 12 fraction bits); some calls get random entries, negative ones too.
    const bool randomEntries = index % 3 == 2;
    // Two mantissas share a word, the even one in the low half, so mantissa m is the halfword at
    // offset 2 (m - 64). Pair 18 holds 100 and 101 at offset 72, and the entry for 100 is 10 x 512
    // = 5120. The largest, for 255, is 8176 and fits a signed halfword.
    for (std::uint32_t pair = 0; pair < kSquareRootEntries / 2; ++pair) {
        std::uint32_t halves[2];
        for (std::uint32_t h = 0; h < 2; ++h) {
            const std::uint32_t mantissa = 64 + 2 * pair + h;
            halves[h] = randomEntries ? static_cast<std::uint16_t>(random())
                                      : static_cast<std::uint32_t>(std::lround(std::sqrt(mantissa) * 512.0));
        }
        call.words.emplace_back(kSquareRootTable + 4 * pair, halves[0] | halves[1] << 16);
    }
    // A marker in all five result words, so that one left unwritten can be told from a zero.
    for (std::uint32_t i = 0; i < 5; ++i) call.words.emplace_back(kSquareRootResult + 4 * i, 0xA5A5A5A5);
    return call;
}

// ---- depth bins link ----

// Chains of 16-byte packets from a pool, each ended by the link 0xFFFFFF.
constexpr TwinPiece kRandPieces[] = {{"rand", 0x8006272C, kRandWords}};
constexpr TwinPiece kLevelTransitionPieces[] = {
    {"level_transition_update", 0x8002DF9C, kLevelTransitionWords},
    {"per-frame routine 1", 0x8004A7EC, kFrameRoutine1Words},
    {"per-frame routine 2", 0x80037BD4, kFrameRoutine2Words},
    {"per-frame routine 3", 0x8002DA74, kFrameRoutine3Words},
    {"load step", 0x80015370, kLoadStepWords},
};
constexpr TwinPiece kCdLoaderPieces[] = {
    {"cd_loader", 0x80016500, kCdLoaderWords},
    {"archive transfer", kArchiveTransferStandIn, kArchiveTransferWords},
    {"cd position", 0x80064094, kCdPositionWords},
};
constexpr TwinPiece kTableSquareRootPieces[] = {{"table_square_root", kTableSquareRootAddress, kTableSquareRootWords}};

}  // namespace

const GuestTwin& randTwin() {
    static const GuestTwin twin{"rand", 0x8006272C, psx::hle::NativeReturn::Value, kRandPieces, randCall};
    return twin;
}

const GuestTwin& levelTransitionTwin() {
    static const GuestTwin twin{"level_transition_update", 0x8002DF9C, psx::hle::NativeReturn::Value,
                                kLevelTransitionPieces, levelTransitionCall};
    return twin;
}

const GuestTwin& cdLoaderTwin() {
    static const GuestTwin twin{"cd_loader", 0x80016500, psx::hle::NativeReturn::Value, kCdLoaderPieces,
                                cdLoaderCall};
    return twin;
}

const GuestTwin& tableSquareRootTwin() {
    static const GuestTwin twin{"table_square_root", kTableSquareRootAddress, psx::hle::NativeReturn::Value,
                                kTableSquareRootPieces, tableSquareRootCall};
    return twin;
}

}  // namespace orvik1_twins
