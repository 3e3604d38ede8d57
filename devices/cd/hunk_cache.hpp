#pragma once
// Decoded CHD hunks of one open disc in 32 slots, with four worker threads that decode the hunks
// after each requested one ahead of need. Lookups come from one thread (the main thread) and
// decode misses themselves; each worker decodes through a libchdr handle of its own on the disc's
// open file (never its path, which may name another file by then), so no handle is ever used by
// two threads.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

typedef struct _chd_file chd_file;  // libchdr's handle

namespace psx::cd {

class HunkCache {
public:
    static constexpr int kSlotCount = 32;
    static constexpr int kWorkerCount = 4;
    static constexpr std::uint32_t kReadAhead = 12;

    enum class SlotState : std::uint8_t {
        Free = 0,       // no valid data
        Requested = 1,  // read-ahead wants the hunk; nobody decodes it yet
        Decoding = 2,   // one thread writes the buffer without the mutex
        Ready = 3,
    };

    struct Slot {
        std::uint32_t hunk = 0;
        std::uint64_t stamp = 0;
        SlotState state = SlotState::Free;
        std::uint8_t* buffer = nullptr;
    };

    struct Result {
        const std::uint8_t* buffer;  // valid until the next lookup; null when the decode failed
        bool hit;                    // ready at the first look
    };

    // `chd` stays the caller's and is used only by lookups. The workers open handles of their own
    // on the file open as `descriptor`, which stays the caller's and open while the cache lives;
    // -1 (or any descriptor that is not a CHD) leaves every decode to the lookups.
    static std::unique_ptr<HunkCache> create(chd_file* chd, int descriptor);
    HunkCache(chd_file* chd, int descriptor);
    ~HunkCache();
    HunkCache(const HunkCache&) = delete;
    HunkCache& operator=(const HunkCache&) = delete;

    Result lookup(std::uint32_t hunk);

    std::uint32_t hunkSize() const { return hunkBytes; }
    std::uint32_t totalHunks() const { return hunkCount; }
    // A consistent copy of the slot table, for tests and diagnostics.
    std::array<Slot, kSlotCount> slotsSnapshot() const;

private:
    void workerMain(int index);
    // The three below are called with the mutex held.
    Slot* findSlot(std::uint32_t hunk);
    Slot* pickVictim(std::uint64_t current);
    void requestReadAhead(std::uint32_t hunk);

    chd_file* chd;
    int descriptor;
    std::uint32_t hunkBytes = 0;
    std::uint32_t hunkCount = 0;
    std::unique_ptr<std::uint8_t[]> buffers;
    std::array<Slot, kSlotCount> slots{};
    mutable std::mutex mutex;
    std::condition_variable workCondition;
    std::condition_variable readyCondition;
    std::uint64_t stampCounter = 0;
    bool stopping = false;
    std::array<std::thread, kWorkerCount> workers;
};

}  // namespace psx::cd
