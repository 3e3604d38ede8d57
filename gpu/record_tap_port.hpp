#pragma once
// What a GPU device hands to the frame record's tap after each of its accesses. The tap is
// built elsewhere, in a library above this one; a device without a tap hands nothing on.

#include <cstdint>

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
