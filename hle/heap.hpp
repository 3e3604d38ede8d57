#pragma once
// The kernel heap: ranges of guest RAM that the guest handed over with its heap initialisation,
// handed out first-fit. The block table lives on the host, never in guest memory.

#include <cstdint>
#include <utility>
#include <vector>

namespace psx::hle {

struct HeapBlock {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::uint32_t used = 0;
};

class BiosHeap {
public:
    static constexpr std::size_t kMaxBlocks = 4096;

    // Forgets every block; the refusal count carries on.
    void init(std::uint32_t base, std::uint32_t size);
    // 0 when refused. The count is 64-bit so that a product or a rounding near 4 GiB cannot wrap
    // into a small request.
    std::uint32_t allocate(std::uint64_t bytes);
    void release(std::uint32_t address);
    // The size of the in-use block that starts exactly there, else 0.
    std::uint32_t blockSize(std::uint32_t address) const;
    void coalesce();

    const std::vector<HeapBlock>& blocks() const { return blocks_; }
    std::uint32_t base() const { return base_; }
    std::uint32_t size() const { return size_; }
    bool initialised() const { return initialised_; }
    // A machine state's heap, as saved; the refusal count carries on.
    void restore(std::uint32_t base, std::uint32_t size, bool initialised, std::vector<HeapBlock> blocks) {
        base_ = base;
        size_ = size;
        initialised_ = initialised;
        blocks_ = std::move(blocks);
    }
    std::int32_t refusals() const { return refusals_; }

private:
    std::vector<HeapBlock> blocks_;
    std::uint32_t base_ = 0;
    std::uint32_t size_ = 0;
    bool initialised_ = false;
    std::int32_t refusals_ = 0;
};

}  // namespace psx::hle
