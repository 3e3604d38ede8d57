#pragma once
// What the capture and audio commands reach of the session around a machine.

namespace psx::cd {
struct Cdc;
struct Disc;
}  // namespace psx::cd
namespace psx::host {
class PresentSinkFace;
class SpuFieldService;
}  // namespace psx::host
namespace psx::spu {
struct Spu;
}

namespace psx::debug {

class CaptureCommandHost {
public:
    virtual ~CaptureCommandHost() = default;
    // The session's own present sink: in the title selector the selector's.
    virtual host::PresentSinkFace& presentSink() = 0;
    virtual host::SpuFieldService& spuField() = 0;
    // The machine's SPU record, as its state section saves it.
    virtual spu::Spu& spuRecord() = 0;
    virtual cd::Disc& disc() = 0;
    virtual cd::Cdc& cdController() = 0;
};

}  // namespace psx::debug
