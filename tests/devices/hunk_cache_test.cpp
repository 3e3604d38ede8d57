/*
 * Checks a cache that decodes CHD hunks on the calling thread while worker threads read ahead. The
 * fixture builds a disc with recognisable sectors and opens it twice, as a libchdr handle for the
 * caller and as a plain descriptor for the workers, then compares returned buffers with the source
 * image. Passing -1 as the descriptor keeps the workers idle, so slot states can be compared
 * exactly. With a real descriptor, tests that look at read-ahead results poll slot snapshots until
 * the workers finish. Each cache is a local variable, destroyed before TearDown closes the handle
 * and descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libchdr/chd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <thread>
#include <vector>

#include "devices/cd/hunk_cache.hpp"
#include "tests/support_disc/suite_disc_test.hpp"

namespace psx::cd {
namespace {

using State = HunkCache::SlotState;
using testing::DiscFixture;

// 2352 bytes of sector data, the part expectHunk compares, plus 96 bytes of subcode.
constexpr std::uint32_t kFrame = 2448;

// Owns one read-only descriptor and closes it at scope exit. Copying is deleted because two owners
// would close the same number twice.
struct OpenFile {
    explicit OpenFile(const std::filesystem::path& path) : descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (descriptor >= 0) ::close(descriptor);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int descriptor;
};

// 100 data sectors in one-frame hunks: hunk h is sector h (chdman pads the track to 4 frames).
class HunkCacheTest : public testing::SuiteDiscTest<HunkCacheTest> {
public:
    static testing::DiscSpec discSpec() {
        testing::DiscSpec spec;
        std::vector<std::uint8_t> filler(150 * 1024);
        // The step of 7 repeats every 256 bytes, so alone it would make all 2048-byte sectors
        // alike. Adding i / 2048 shifts sector n by n, which keeps the 75 sectors distinct and
        // lets a wrongly served hunk show up.
        for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = std::uint8_t(i * 7 + i / 2048);
        spec.files = {{"FILLER.BIN", filler}};
        spec.hunkBytes = kFrame;
        return spec;
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(fixture->ok);
        open(fixture->chd.string());
    }
    void TearDown() override {
        if (chd) chd_close(chd);
        if (descriptor >= 0) ::close(descriptor);
    }
    // Points the libchdr handle and the descriptor at the same path. SetUp calls it for the
    // suite's image and a test may call it again to switch images, so it also closes what was open
    // before.
    void open(const std::string& path) {
        if (chd) chd_close(chd);
        // Cleared first, so that a failed chd_open does not leave TearDown closing the old handle
        // again.
        chd = nullptr;
        ASSERT_EQ(chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE) << path;
        if (descriptor >= 0) ::close(descriptor);
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0) << path;
        bin = fixture->binBytes();
    }

    // The hunk's sector as the source image has it; frames past the track are chdman's padding.
    void expectHunk(const std::uint8_t* buffer, std::uint32_t hunk) const {
        ASSERT_NE(buffer, nullptr) << "hunk " << hunk;
        // For padding the null check above is the whole test. The product is computed as size_t,
        // so a large hunk number cannot wrap in 32 bits.
        if (std::size_t{hunk} * 2352 >= bin.size()) return;
        ASSERT_EQ(std::memcmp(buffer, bin.data() + std::size_t{hunk} * 2352, 2352), 0) << "hunk " << hunk;
    }

    // Sorted because slot order need not be hunk order. Duplicates are kept, so a hunk held in two
    // slots breaks a comparison with range().
    static std::vector<std::uint32_t> held(const HunkCache& cache, State state) {
        std::vector<std::uint32_t> hunks;
        for (const HunkCache::Slot& slot : cache.slotsSnapshot())
            if (slot.state == state) hunks.push_back(slot.hunk);
        std::sort(hunks.begin(), hunks.end());
        return hunks;
    }

    // Both ends are included: range(1, 12) holds twelve hunks.
    static std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last) {
        std::vector<std::uint32_t> hunks;
        for (std::uint32_t h = first; h <= last; ++h) hunks.push_back(h);
        return hunks;
    }

    chd_file* chd = nullptr;
    int descriptor = -1;  // the same disc, for the workers
    // Source image at 2352 bytes per sector, so hunk h starts at h * 2352.
    std::vector<std::uint8_t> bin;
};

TEST_F(HunkCacheTest, ColdLookupDecodesOnTheCallerAndRequestsTheNextTwelve) {
    // Workers without a file to open decode nothing, so the requests stay as made.
    HunkCache cache(chd, -1);
    ASSERT_GE(cache.totalHunks(), 100u);
    const HunkCache::Result cold = cache.lookup(0);
    EXPECT_FALSE(cold.hit);
    expectHunk(cold.buffer, 0);
    EXPECT_EQ(held(cache, State::Ready), std::vector<std::uint32_t>{0});
    EXPECT_EQ(held(cache, State::Requested), range(1, 12));

    const HunkCache::Result next = cache.lookup(1);  // takes the requested slot over
    EXPECT_FALSE(next.hit);
    expectHunk(next.buffer, 1);
    EXPECT_EQ(held(cache, State::Ready), (std::vector<std::uint32_t>{0, 1}));
    // Hunks 2 to 12 were already requested by the first lookup; only 13 is new.
    EXPECT_EQ(held(cache, State::Requested), range(2, 13));
    EXPECT_TRUE(cache.lookup(0).hit);
}

TEST_F(HunkCacheTest, ReadAheadStopsAtTheLastHunk) {
    HunkCache cache(chd, -1);
    const std::uint32_t last = cache.totalHunks() - 1;
    expectHunk(cache.lookup(last).buffer, last);
    EXPECT_TRUE(held(cache, State::Requested).empty());
    // The window is cut at the end and skips what is already held. With 100 hunks, this lookup of
    // 95 could request 96 to 99, but 99 is Ready from the lookup above, which leaves 96 to 98.
    expectHunk(cache.lookup(cache.totalHunks() - 5).buffer, cache.totalHunks() - 5);
    EXPECT_EQ(held(cache, State::Requested), range(last - 3, last - 1));
}

TEST_F(HunkCacheTest, LookupsEvictTheOldestAndNeverTheirOwnHunks) {
    HunkCache cache(chd, -1);
    // Steps of 13 keep the windows from overlapping: 0-12, 13-25, 26-38, 39-51 and 52-64.
    for (std::uint32_t h = 0; h < 60; h += 13) expectHunk(cache.lookup(h).buffer, h);
    // Five lookups of 13 hunks each overflow the 32 slots: the newest lookup's hunks all stay.
    const std::vector<std::uint32_t> ready = held(cache, State::Ready);
    EXPECT_NE(std::find(ready.begin(), ready.end(), 52u), ready.end());
    EXPECT_EQ(held(cache, State::Requested).size() + ready.size(), 32u);
    const std::vector<std::uint32_t> requested = held(cache, State::Requested);
    for (std::uint32_t h = 53; h <= 64; ++h)
        EXPECT_NE(std::find(requested.begin(), requested.end(), h), requested.end()) << h;
    EXPECT_FALSE(cache.lookup(0).hit);  // the oldest went first
}

TEST_F(HunkCacheTest, FailedDecodeOnTheCallerReturnsNullAndRequestsNothing) {
    HunkCache cache(chd, descriptor);
    // Three past the end, so no such hunk exists. The workers have a usable descriptor here, and a
    // stray request would occupy a slot.
    const HunkCache::Result failed = cache.lookup(cache.totalHunks() + 3);
    EXPECT_EQ(failed.buffer, nullptr);
    EXPECT_FALSE(failed.hit);
    for (const HunkCache::Slot& slot : cache.slotsSnapshot()) EXPECT_EQ(slot.state, State::Free);
}

TEST_F(HunkCacheTest, WithoutWorkersEveryHunkStillReadsRight) {
    HunkCache cache(chd, -1);
    for (std::uint32_t h = 0; h < cache.totalHunks(); ++h) expectHunk(cache.lookup(h).buffer, h);
    // The decrement happens after the test, so the body sees the last hunk down to 0 and the
    // unsigned counter ends the loop without being used wrapped.
    for (std::uint32_t h = cache.totalHunks(); h-- > 0;) expectHunk(cache.lookup(h).buffer, h);
}

TEST_F(HunkCacheTest, ConcurrentReadAheadServesSequentialAndScatteredReaders) {
    HunkCache cache(chd, descriptor);
    const std::uint32_t count = cache.totalHunks();
    for (int pass = 0; pass < 3; ++pass)
        for (std::uint32_t h = 0; h < count; ++h) expectHunk(cache.lookup(h).buffer, h);
    std::uint32_t seed = 7;
    for (int i = 0; i < 2000; ++i) {
        // A fixed seed repeats the same order on each run; the arithmetic wraps modulo 2^32. The
        // shift drops the low bits, which cycle quickly in such a generator.
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t h = (seed >> 8) % count;
        expectHunk(cache.lookup(h).buffer, h);
        // A failed ASSERT in expectHunk returns only from the helper, so the loop has to stop
        // itself.
        if (HasFatalFailure()) return;
    }
}

TEST_F(HunkCacheTest, WorkerDecodeFailureFreesTheSlotAndTheHunkIsDecodedAgain) {
    // The workers open a smaller disc, so their reads of this one's later hunks fail; the
    // caller's own handle is on the whole disc.
    testing::DiscSpec smallSpec;
    smallSpec.hunkBytes = kFrame;
    const DiscFixture small = testing::makeDiscFixture(smallSpec);
    ASSERT_TRUE(small.ok);
    const OpenFile smallFile(small.chd);
    ASSERT_GE(smallFile.descriptor, 0);
    HunkCache cache(chd, smallFile.descriptor);
    // The margin puts the whole window past the small disc: hunk - 1 is at least small.sectors +
    // 10, and the read-ahead runs on from there to hunk + 11, still inside the large disc.
    ASSERT_GT(cache.totalHunks(), small.sectors + 30);
    const std::uint32_t hunk = cache.totalHunks() - 20;
    expectHunk(cache.lookup(hunk - 1).buffer, hunk - 1);
    // True once no slot is waiting for a worker or being decoded by one. The deadline below turns
    // a stuck worker into a failure instead of a hang.
    auto settled = [&] {
        for (const HunkCache::Slot& slot : cache.slotsSnapshot())
            if (slot.state == State::Requested || slot.state == State::Decoding) return false;
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!settled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(settled());
    // A freed slot may still carry its old hunk number, so the state is what counts.
    for (const HunkCache::Slot& slot : cache.slotsSnapshot())
        if (slot.hunk == hunk) EXPECT_EQ(slot.state, State::Free);
    // A miss shows that the failed read left no Ready slot behind; the caller then decodes through
    // its own handle.
    const HunkCache::Result again = cache.lookup(hunk);
    EXPECT_FALSE(again.hit);
    expectHunk(again.buffer, hunk);
}

// A download renamed over the image while the disc opens must not reach the workers: they read
// the file their descriptor was opened on, never what the path names by then.
TEST_F(HunkCacheTest, WorkersDecodeTheOpenFileEvenWhenAnotherIsRenamedOverItsPath) {
    testing::DiscSpec otherSpec = discSpec();
    // Only the contents change, not the file's size, so workers reading the wrong image would
    // still decode successfully and only the bytes would tell.
    std::fill(otherSpec.files[0].bytes.begin(), otherSpec.files[0].bytes.end(), std::uint8_t{0xC3});
    const DiscFixture other = testing::makeDiscFixture(otherSpec);
    ASSERT_TRUE(other.ok);
    const std::filesystem::path image = fixture->dir / "renamed-over.chd";
    // A copy is replaced, because the other tests open fixture->chd itself.
    std::filesystem::copy_file(fixture->chd, image, std::filesystem::copy_options::overwrite_existing);
    // Must come before the rename: the handle and descriptor then stay on the old file, while the
    // path leads to the other one.
    open(image.string());
    std::filesystem::rename(other.chd, image);

    // Hunks 40 to 52 lie in the filler file, where the two discs differ.
    HunkCache cache(chd, descriptor);
    expectHunk(cache.lookup(40).buffer, 40);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (held(cache, State::Ready).size() < 13 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(held(cache, State::Ready), range(40, 52)) << "the workers decoded the read-ahead";
    // These lookups request no further than hunk 64. Hunks 40 to 64 need 25 of the 32 slots, so
    // the hits do not depend on eviction order.
    for (std::uint32_t h = 41; h <= 52; ++h) {
        const HunkCache::Result ahead = cache.lookup(h);
        EXPECT_TRUE(ahead.hit) << h;
        expectHunk(ahead.buffer, h);
    }
}

TEST_F(HunkCacheTest, DestroyingWhileWorkersDecodeWaitsForThem) {
    for (int round = 0; round < 20; ++round) {
        // The cache goes out of scope right after a lookup has queued read-ahead, so destruction
        // can meet workers at different stages over the 20 rounds.
        HunkCache cache(chd, descriptor);
        expectHunk(cache.lookup(std::uint32_t(round * 3)).buffer, std::uint32_t(round * 3));
    }
}

}  // namespace
}  // namespace psx::cd
