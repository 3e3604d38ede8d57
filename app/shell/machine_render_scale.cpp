#include "app/shell/machine_render_scale.hpp"

#include "app/host/window/device_renderer.hpp"
#include "app/shell/game.hpp"

namespace psx::present {

namespace {

// The present sink of this build is the renderer's: the window's size once there is one, else
// the size the sink asks for. A renderer without a window side draws nowhere and answers the
// sink's default size.
constexpr host::WindowSize kHeadlessSink{.width = 960, .height = 720};

host::WindowSize sinkSizeOf(const Game* game) {
    if (game == nullptr) return kHeadlessSink;
    if (auto* device = dynamic_cast<host::DeviceRenderer*>(game->renderer)) return device->sinkSize();
    return kHeadlessSink;
}

}  // namespace

RenderScaleInputs renderScaleInputs(Core& core) {
    const Game* game = dynamic_cast<const Game*>(core.game);
    const host::WindowSize sink = sinkSizeOf(game);
    RenderScaleInputs inputs;
    inputs.sinkWidth = sink.width;
    inputs.sinkHeight = sink.height;
    // No title of this build has a widescreen projection, so the picture is never widened.
    inputs.widescreenActive = false;
    if (GpuPort* gpu = core.gpu()) inputs.displayWidth = static_cast<std::int32_t>(gpu->displayInfo().width);
    if (game != nullptr) inputs.ires = game->video.ires;
    return inputs;
}

RenderScale renderScale(Core& core) { return renderScale(renderScaleInputs(core)); }

}  // namespace psx::present
