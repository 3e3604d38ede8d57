#pragma once
// What a GPU device hands to the frame record's tap after each of its accesses. The tap is
// built elsewhere, in a library above this one; a device without a tap hands nothing on.

#include <cstddef>
#include <cstdint>
#include <span>

#include "gpu/device_snapshot.hpp"
#include "machine/device_ports.hpp"

namespace psx::gpu {

struct FrameRecord;

class RecordTapPort {
public:
    virtual ~RecordTapPort() = default;
    // The device is built (or the tap attached to it).
    virtual void reset() = 0;
    // Every GP0 word, after the GPU took it.
    virtual void onGp0(std::uint32_t word, const Gp0Origin& origin, const DeviceSnapshot& snapshot) = 0;
    // The words of one whole command that the GPU took at once, idle and with its FIFO empty:
    // waiting is the snapshot after the first word, with the command still collecting, and
    // after the snapshot after the last. By default the words go to onGp0 one by one, each with
    // the snapshot the device would have handed over after it.
    virtual void onGp0Command(std::span<const std::uint32_t> words, std::span<const Gp0Origin> origins,
                              const DeviceSnapshot& waiting, const DeviceSnapshot& after) {
        DeviceSnapshot collecting = waiting;
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            collecting.fifoWords = static_cast<std::int32_t>(i + 1);
            onGp0(words[i], origins[i], collecting);
        }
        onGp0(words.back(), origins.back(), after);
    }
    // GP1 commands 0x02 and above, every GPUREAD and GPUSTAT read.
    virtual void onGp1(const DeviceSnapshot& snapshot) = 0;
    // GP1 0x00, before resetCommand.
    virtual void verifyDrawState(const DeviceSnapshot& snapshot) = 0;
    // GP1 0x00 and 0x01: the command being collected is dropped.
    virtual void resetCommand(const DeviceSnapshot& snapshot) = 0;
    // The device's GPU state was loaded.
    virtual void resyncAfterLoad(const DeviceSnapshot& snapshot) = 0;
    // Keeps only the first value per frame record.
    virtual void noteRecordStartLine(std::uint64_t fieldCount) = 0;
    // Overwrites whatever was noted.
    virtual void setRecordFieldStamp(std::uint32_t field) = 0;
    // An ordering-table walk starts at the guest address / ends.
    virtual void openTableWalk(std::uint32_t guestAddress, const DeviceDrawState& drawState) = 0;
    virtual void closeTableWalk() = 0;
    // The walk entered a node of this ordering-table slot (null: no slot); counted is the walk's
    // flag for the slot's table.
    virtual void setBucket(const BucketRef* bucket, bool counted, const DeviceDrawState& drawState) = 0;
    // Hands the record of the frame into a presenter slot and starts the next record.
    virtual void takeRecord(FrameRecord& slot) = 0;
    // False only while the tap records and its record holds no entry.
    virtual bool recordHasContent() const = 0;
};

}  // namespace psx::gpu
