#pragma once
// The "preseq" capture: the next N built pictures, each written as a GPU shot "p%04d.ppm" into
// one directory, then one line.

#include <cstdint>
#include <functional>
#include <string>

namespace psx::present {

class PresentSequence {
public:
    // The directory is kept whole, however long. A parent directory that cannot be made leaves
    // the capture unarmed.
    void arm(std::int32_t count, std::string directory);
    // After each build: writes the next picture through `shot` (path -> written); the last one
    // logs how many were written.
    void capture(const std::function<bool(const std::string&)>& shot);

    std::int32_t remaining() const { return remaining_; }

private:
    std::string pathOf(std::int32_t index) const;

    std::int32_t remaining_ = 0;
    std::int32_t next_ = 0;
    std::int32_t written_ = 0;
    std::string directory_;
};

}  // namespace psx::present
