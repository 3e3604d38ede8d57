#pragma once
// The machine bus and DMA's view of the SPU, over the current record. The owner of the
// machine clock brings the SPU up to date through `catchUp` before every access.

#include <cstdint>
#include <functional>
#include <utility>

#include "machine/device_ports.hpp"

namespace psx::spu {

class CurrentSpuPort final : public SpuPort {
public:
    // Called before every register access and DMA transfer; may be empty.
    explicit CurrentSpuPort(std::function<void()> catchUp = {}) : catchUp_(std::move(catchUp)) {}

    std::uint16_t readRegister(std::uint32_t offset) override;
    void writeRegister(std::uint32_t offset, std::uint16_t value) override;
    std::uint32_t dmaWrite(const std::uint32_t* words, std::uint32_t count) override;
    std::uint32_t dmaRead(std::uint32_t* words, std::uint32_t count) override;

private:
    void sync() {
        if (catchUp_) catchUp_();
    }
    std::function<void()> catchUp_;
};

}  // namespace psx::spu
