#pragma once
// The CD side of one machine as the host-side CD services reach it from the machine's Core: the
// disc in the drive, the controller, the CD-XA stream, the BIOS kernel and the stock CD
// library's state. The application's Game provides it beside its GameHardware, as its first
// base: behind the multi-megabyte GameHardware its vtable offset would exceed what the
// sanitizers' type checks accept.

#include "hle/cd/stock_cd_state.hpp"

namespace psx {
class Core;
}

namespace psx::cd {
struct Cdc;
struct Disc;
struct XaStream;
}  // namespace psx::cd

namespace psx::hle {

class BiosHle;

class CdMachine {
public:
    virtual ~CdMachine() = default;

    cd::Disc* disc = nullptr;
    cd::Cdc* cdc = nullptr;
    cd::XaStream* xa = nullptr;
    BiosHle* kernel = nullptr;  // the emulated BIOS of the machine
    cd::StockCdState stock;
    cd::StockReadObserver* titleRuntime = nullptr;  // none: no title is told about landed reads
};

// Null when the Core has no machine, or its machine has no CD side.
CdMachine* cdMachineOf(Core& core);

}  // namespace psx::hle
